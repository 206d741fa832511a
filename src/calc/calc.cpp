#include "calc/calc.h"

#include <QDate>
#include <QVariant>
#include <array>

#include "db/fw_db.h"
#include "db/fw_fastsql.h"
#include "model/core.h"
#include "util/fw_utils.h"

namespace {

// The database compares text under UNICODE_CI_AI, which takes "R-1a" for "R-1A" and
// "Č-5" for "C-5". Two invoices or two tax numbers that differ in one letter are two, so
// every grouping, match and order below is on the exact text ("collate UTF8"): the numbers
// K1 and R1 never depend on the plan. (The readable order would need an ICU sort key per
// row and value; tax and invoice numbers are digits and capitals, which order the same
// either way.)
//
// An empty amount counts as 0 everywhere, so that a customer's totals, its invoices and
// the form's totals add up whatever the input left empty. A line whose R8 and R10 are right
// already (every line, when the same report is calculated again before it is written) is
// not rewritten: every rewritten row costs a record version.
const QString kUpdateRacun = QStringLiteral(
    "update RACUN set R8 = coalesce(R6, 0) + coalesce(R7, 0), "
    "R10 = coalesce(R6, 0) + coalesce(R7, 0) - coalesce(R9, 0) "
    "where R8 is distinct from coalesce(R6, 0) + coalesce(R7, 0) "
    "or R10 is distinct from coalesce(R6, 0) + coalesce(R7, 0) - coalesce(R9, 0)");

// Lines of a customer (K2, K3) that share an invoice number become one invoice: latest
// dates, summed amounts. A line without a kind or a tax number still belongs to the report,
// under a customer of its own (NULL groups with NULL). K1 numbers the customers by K2, K3
// (dense_rank gives every invoice of a customer the customer's place), R1 the invoices of a
// customer by R2.
// %1 is the clause that makes a comparison exact (see ExactCollation).
// R8, R10 and the days of delay (R5, from the due date to the cut-off date :D1) are
// computed here too: an update of every copy afterwards costs a record version per row.
// R6, R7 and R9 of a copy are never NULL.
const QString kInsertCopy = QStringLiteral(
    "insert into RACUN_COPY (K1, K2, K3, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10) "
    "select dense_rank() over (order by K2, K3), K2, K3, "
    "row_number() over (partition by K2, K3 order by R2), R2, R3, R4, "
    "datediff(day, R4, cast(:D1 as date)), R6, R7, R6 + R7, R9, R6 + R7 - R9 "
    "from (select K2, K3%1 as K3, R2%1 as R2, max(R3) as R3, "
    "max(R4) as R4, coalesce(max(R5), 0) as R5, coalesce(sum(R6), 0) as R6, "
    "coalesce(sum(R7), 0) as R7, coalesce(sum(R9), 0) as R9 "
    "from RACUN group by 1, 2, 3) i");

// One row per customer, its totals the sums of its filed invoices. The name is that of the
// customer's first line as loaded: the K3 index finds the customer's lines and reads them
// in the order they were stored. "K2 + 0" keeps the optimiser off the K2 index: it holds
// one kind of tax number on nine lines in ten, and walking it for every customer is what
// once made the calculation quadratic.
const QString kInsertKupac = QStringLiteral(
    "insert into KUPAC (K1, K2, K3, K4, K5, K6, K7, K8, K9) "
    "select K1, K2, K3, "
    "(select first 1 r.K4 from RACUN r where r.K3 is not distinct from c.K3 "
    "and (r.K3%1 = c.K3%1 or r.K3 is null) "
    "and r.K2 + 0 is not distinct from c.K2), "
    "R6, R7, R6 + R7, R9, R6 + R7 - R9 "
    "from (select K1, K2, K3, sum(R6) as R6, sum(R7) as R7, sum(R9) as R9 "
    "from RACUN_COPY group by K1, K2, K3) c");

// Only a UTF8 database compares text case- and accent-blind (its UNICODE_CI_AI); there the
// exact comparison names the set's binary collation. The single-byte sets of the settings
// compare by code already, and know no collation called UTF8.
QString ExactCollation(const TFW_Framework& fw) {
  const QString set = fw.Info.DefaultCharacterSet.trimmed();
  return set.isEmpty() || set.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0
             ? QStringLiteral(" collate UTF8")
             : QString();
}

const QString kSelectFormSums = QStringLiteral(
    "select sum(R6) as R6, sum(R7) as R7, sum(R8) as R8, sum(R9) as R9, sum(R10) as R10 "
    "from RACUN_COPY");
// TIJELO holds one row; only its first row gets the totals, OP1 and OP2 stay as loaded.
const QString kCountTijelo = QStringLiteral("select count(*) from tijelo");
const QString kUpdateTijelo =
    QStringLiteral("update TIJELO set R6 = :R6, R7 = :R7, R8 = :R8, R9 = :R9, R10 = :R10 rows 1");
const QString kInsertTijelo =
    QStringLiteral("insert into TIJELO (R6, R7, R8, R9, R10) values (:R6, :R7, :R8, :R9, :R10)");

// Keeping the indexes of KUPAC and RACUN_COPY up to date row by row costs more than
// building them once from the finished rows.
QStringList PausedIndexes() {
  return {QStringLiteral("IX_KUPAC_K1"),      QStringLiteral("IX_KUPAC_K2"),
          QStringLiteral("IX_KUPAC_K3"),      QStringLiteral("IX_RACUN_COPY_R1"),
          QStringLiteral("IX_RACUN_COPY_R2"), QStringLiteral("IX_RACUN_COPY_K1"),
          QStringLiteral("IX_RACUN_COPY_K2"), QStringLiteral("IX_RACUN_COPY_K3")};
}

double NumberOrZero(const QVariant& v) {
  double d = 0;
  return !v.isNull() && VariantToNumber(v, d) ? d : 0.0;
}

bool Run(TFW_FastTransaction& t, const QString& sql, QString* err) {
  return t.ExecDirect(sql, err);
}

// The cut-off date; an invalid date when the header has none.
bool ReadCutOff(TFW_FastTransaction& t, QDate* cutOff, QString* err) {
  TFW_FastQuery q(t);
  if (!q.Prepare(QStringLiteral("select nisunaplacenido from zaglavlje"), err) || !q.Exec(err))
    return false;
  if (!q.Eof()) *cutOff = q.Value(0).toDate();
  return true;
}

// The customers' invoices, numbered, with their R8, R10 and days of delay. Without a
// cut-off date DATEDIFF gives NULL: the days of delay stay empty, which is what the
// bookkeeper should see.
bool InsertCopies(TFW_FastTransaction& t, const QString& exact, const QDate& cutOff, QString* err) {
  TFW_FastQuery q(t);
  if (!q.Prepare(kInsertCopy.arg(exact), err)) return false;
  q.SetDate(0, cutOff);  // an invalid date goes as NULL
  return q.Exec(err);
}

// The form totals into the first TIJELO row (created when there is none).
bool WriteFormTotals(TFW_FastTransaction& t, QString* err) {
  std::array<double, 5> sums{};
  {
    TFW_FastQuery q(t);
    if (!q.Prepare(kSelectFormSums, err) || !q.Exec(err)) return false;
    if (!q.Eof())
      for (int i = 0; i < 5; ++i) sums[i] = NumberOrZero(q.Value(i));
  }
  bool hasRow = false;
  {
    TFW_FastQuery q(t);
    if (!q.Prepare(kCountTijelo, err) || !q.Exec(err)) return false;
    hasRow = !q.Eof() && q.Value(0).toLongLong() > 0;
  }
  TFW_FastQuery q(t);
  if (!q.Prepare(hasRow ? kUpdateTijelo : kInsertTijelo, err)) return false;
  for (int i = 0; i < 5; ++i) {
    if (!q.SetDouble(i, sums[i])) {
      *err = QStringLiteral("Iznos %1 je prevelik za bazu podataka.")
                 .arg(QString::number(sums[i], 'f', 2));
      return false;
    }
  }
  return q.Exec(err);
}

// STOP gets through only while events are processed: here, between two statements.
// The calculation's statements, for its progress: each one done moves the bar a step.
constexpr int kStatements = 5;

bool StopBetweenStatements(TKavrelCore& core, int done) {
  core.Progress(done, kStatements);
  core.Prompts.ProcessEvents();
  return core.StopRequested;
}

}  // namespace

kavrel::StepResult CalculateReport(TKavrelCore& core) {
  TFW_Framework& fw = core.Fw;
  core.StopRequested = false;
  core.StepName = QStringLiteral("DB calculate");
  if (!ReconnectProject(fw, core.DbFileName))
    return kavrel::StepResult::Failed(
        QStringLiteral("Baza podataka projekta nije dostupna; izvještaj nije izračunat."));

  // Switched on again (and rebuilt) when the step ends, whichever way.
  TFW_IndexPause pause(fw, PausedIndexes(), [&core](const QString& err) { core.LogLine(err); });
  // Everything in one transaction: a failed statement or STOP rolls it all back, so KUPAC,
  // RACUN_COPY and TIJELO never hold half a calculation.
  TFW_FastTransaction t(fw.Connection);
  QString err;
  // What was being done when a statement failed, for the user.
  QString stage = QStringLiteral("početak");
  auto failed = [&]() {
    fw.ShowError(DbErrorText(err));
    t.Rollback();
    core.LogLine(QStringLiteral("Calculation failed, nothing changed"));
    return kavrel::StepResult::Failed(
        QStringLiteral("Izračun izvještaja nije uspio (%1); podaci nisu promijenjeni.").arg(stage));
  };
  auto stopped = [&]() {
    t.Rollback();
    core.LogLine(QStringLiteral("STOP: calculation ended, nothing changed"));
    core.LogLine(QStringLiteral("-------------"));
    return kavrel::StepResult::Stopped(
        QStringLiteral("Izračun je prekinut (STOP); izvještaj nije izračunat."));
  };
  if (!t.Start(&err)) return failed();

  core.LogLine(QStringLiteral("Delete old data"));
  stage = QStringLiteral("brisanje starih podataka");
  if (!Run(t, QStringLiteral("delete from kupac"), &err) ||
      !Run(t, QStringLiteral("delete from racun_copy"), &err))
    return failed();
  if (StopBetweenStatements(core, 1)) return stopped();

  core.LogLine(QStringLiteral("Calculating R8, R10"));
  stage = QStringLiteral("iznosi sa PDV-om i neplaćeni iznosi");
  if (!Run(t, kUpdateRacun, &err)) return failed();
  if (StopBetweenStatements(core, 2)) return stopped();

  // The customers and their invoices, numbered.
  core.LogLine(QStringLiteral("Selecting customers"));
  stage = QStringLiteral("dani kašnjenja");
  QDate cutOff;
  if (!ReadCutOff(t, &cutOff, &err)) return failed();
  if (StopBetweenStatements(core, 3)) return stopped();
  stage = QStringLiteral("računi kupaca");
  if (!InsertCopies(t, ExactCollation(fw), cutOff, &err)) return failed();
  if (StopBetweenStatements(core, 4)) return stopped();

  core.LogLine(QStringLiteral("Main calc"));
  stage = QStringLiteral("kupci");
  if (!Run(t, kInsertKupac.arg(ExactCollation(fw)), &err)) return failed();
  if (StopBetweenStatements(core, 5)) return stopped();

  // R8, R10 and R5 of the copies came with the insert above.
  core.LogLine(QStringLiteral("R8, R10"));
  core.LogLine(QStringLiteral("R5"));
  if (!cutOff.isValid()) core.LogLine(QStringLiteral("NisuNaplaceniDo is empty: no days of delay"));

  core.LogLine(QStringLiteral("Summary"));
  stage = QStringLiteral("ukupni iznosi obrasca");
  if (!WriteFormTotals(t, &err)) return failed();
  stage = QStringLiteral("spremanje");
  if (!t.Commit(&err)) return failed();

  core.LogLine(QStringLiteral("-------------"));
  return kavrel::StepResult::Done();
}
