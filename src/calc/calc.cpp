#include "calc/calc.h"

#include <QDate>
#include <QVariant>
#include <array>
#include <optional>

#include "db/fw_db.h"
#include "db/fw_engine.h"
#include "db/fw_fastsql.h"
#include "model/core.h"
#include "util/amount.h"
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

// One pass over the lines in the order of customer (K2, K3) and invoice number (R2) makes
// the customers and their invoices. Lines of a customer that share an invoice number become
// one invoice: latest dates, summed amounts. A line without a kind or a tax number still
// belongs to the report, under a customer of its own (NULL goes with NULL). K1 numbers the
// customers in that order, R1 the invoices of a customer. R8, R10 and the days of delay (R5,
// from the due date to the cut-off date D1) come with the insert: an update of every copy
// afterwards costs a record version per row. A customer's totals are the sums of its filed
// invoices; its name is that of its first line as loaded (the K3 index finds its lines in
// the order they were stored; "K2 + 0" keeps the optimiser off the K2 index, which holds one
// kind of tax number on nine lines in ten).
// One sort and one walk: window functions over the grouped lines sorted them three times
// with every column, which cost three times as much.
// %1 is the clause that makes a comparison exact (see ExactCollation), %2 the character set
// clause of the variables that hold the text compared, %3 the cut-off date (a date literal
// or null: the block's ":name" variables are no parameters, so it goes as text).
const QString kInsertCopiesAndCustomers = QStringLiteral(R"(execute block as
declare D1 date = %3;
declare K2 integer; declare K3 varchar(30)%2; declare R2 varchar(128)%2;
declare R3 date; declare R4 date; declare R6 numeric(18,2); declare R7 numeric(18,2);
declare R9 numeric(18,2);
declare PK2 integer; declare PK3 varchar(30)%2; declare PR2 varchar(128)%2;
declare LK3 char(30);
declare S3 date; declare S4 date; declare S6 numeric(18,2); declare S7 numeric(18,2);
declare S9 numeric(18,2);
declare C6 numeric(18,2) = 0; declare C7 numeric(18,2) = 0; declare C9 numeric(18,2) = 0;
declare K1 integer = 0; declare R1 integer = 0; declare HAVE smallint = 0;
declare LAST smallint; declare NEWCUST smallint;
declare LINES cursor for (select K2, K3%1 as K3, R2%1 as R2, R3, R4, R6, R7, R9 from RACUN
                          order by 1, 2, 3);
begin
  open LINES;
  while (1 = 1) do
  begin
    fetch LINES into :K2, :K3, :R2, :R3, :R4, :R6, :R7, :R9;
    -- After the last line one more turn closes the last invoice and customer.
    LAST = iif(row_count = 0, 1, 0);
    NEWCUST = iif(LAST = 1 or HAVE = 0 or K2 is distinct from PK2 or K3 is distinct from PK3,
                  1, 0);
    if (NEWCUST = 0 and R2 is not distinct from PR2) then
    begin
      if (S3 is null or R3 > S3) then S3 = R3;
      if (S4 is null or R4 > S4) then S4 = R4;
      S6 = S6 + coalesce(R6, 0); S7 = S7 + coalesce(R7, 0); S9 = S9 + coalesce(R9, 0);
    end
    else
    begin
      if (HAVE = 1) then
      begin
        insert into RACUN_COPY (K1, K2, K3, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10)
        values (:K1, :PK2, :PK3, :R1, :PR2, :S3, :S4, datediff(day, :S4, :D1),
                :S6, :S7, :S6 + :S7, :S9, :S6 + :S7 - :S9);
        C6 = C6 + S6; C7 = C7 + S7; C9 = C9 + S9;
      end
      if (HAVE = 1 and NEWCUST = 1) then
      begin
        LK3 = PK3;
        insert into KUPAC (K1, K2, K3, K4, K5, K6, K7, K8, K9)
        values (:K1, :PK2, :PK3,
                coalesce((select first 1 r.K4 from RACUN r where r.K3 is not distinct from :LK3
                          and (r.K3%1 = :PK3 or r.K3 is null) and r.K2 + 0 is not distinct from :PK2
                          and r.K4 > ''), ''),
                :C6, :C7, :C6 + :C7, :C9, :C6 + :C7 - :C9);
        C6 = 0; C7 = 0; C9 = 0;
      end
      if (LAST = 1) then leave;
      if (NEWCUST = 1) then
      begin
        K1 = K1 + 1; R1 = 0;
      end
      R1 = R1 + 1; HAVE = 1;
      PK2 = K2; PK3 = K3; PR2 = R2;
      S3 = R3; S4 = R4; S6 = coalesce(R6, 0); S7 = coalesce(R7, 0); S9 = coalesce(R9, 0);
    end
  end
  close LINES;
end)");

// Only a UTF8 database compares text case- and accent-blind (its UNICODE_CI_AI); there the
// exact comparison names the set's binary collation. The single-byte sets of the settings
// compare by code already, and know no collation called UTF8.
bool IsUtf8Database(const TFW_Framework& fw) {
  const QString set = fw.Info.DefaultCharacterSet.trimmed();
  return set.isEmpty() || set.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}
QString ExactCollation(const TFW_Framework& fw) {
  return IsUtf8Database(fw) ? QStringLiteral(" collate UTF8") : QString();
}
// A variable of the block takes the database's default collation unless told otherwise.
QString ExactVariable(const TFW_Framework& fw) {
  return IsUtf8Database(fw) ? QStringLiteral(" character set UTF8 collate UTF8") : QString();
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

// A sum of NUMERIC(18,2) in whole cents; 0 for NULL. Firebird hands it back as a 64-bit
// integer with its scale: read as it is, never through a double.
std::optional<qint64> CentsOrZero(const TFW_FastQuery& q, int c) {
  const TFW_FastQuery::TRaw v = q.Raw(c);
  if (v.Type == TFW_FastQuery::TRaw::TType::Null) return 0;
  if (v.Type == TFW_FastQuery::TRaw::TType::Integer)
    return kavrel::ScaledToCents(v.Integer, v.Scale);
  return kavrel::CentsOfText(q.Value(c).toString());
}

// Firebird's words for a sum that does not fit its type.
bool IsArithmeticOverflow(const QString& err) {
  return err.contains(QLatin1String("numeric overflow"), Qt::CaseInsensitive) ||
         err.contains(QLatin1String("Integer overflow"), Qt::CaseInsensitive) ||
         err.contains(QLatin1String("out of range"), Qt::CaseInsensitive);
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

// The customers and their invoices, numbered, with R8, R10 and the days of delay. Without
// a cut-off date DATEDIFF gives NULL: the days of delay stay empty, which is what the
// bookkeeper should see.
bool InsertCopiesAndCustomers(TFW_FastTransaction& t, const TFW_Framework& fw, const QDate& cutOff,
                              QString* err) {
  // Made from a QDate, never from text a user typed.
  const QString d1 = cutOff.isValid()
                         ? QStringLiteral("date '%1'").arg(cutOff.toString(Qt::ISODate))
                         : QStringLiteral("null");
  return t.ExecDirect(kInsertCopiesAndCustomers.arg(ExactCollation(fw), ExactVariable(fw), d1),
                      err);
}

// The form totals into the first TIJELO row (created when there is none).
bool WriteFormTotals(TFW_FastTransaction& t, QString* err) {
  std::array<qint64, 5> sums{};
  {
    TFW_FastQuery q(t);
    if (!q.Prepare(kSelectFormSums, err) || !q.Exec(err)) return false;
    if (!q.Eof()) {
      for (int i = 0; i < 5; ++i) {
        const std::optional<qint64> cents = CentsOrZero(q, i);
        if (!cents) {
          *err = QStringLiteral("The sum of %1 is no amount in cents").arg(i);
          return false;
        }
        sums[i] = *cents;
      }
    }
  }
  bool hasRow = false;
  {
    TFW_FastQuery q(t);
    if (!q.Prepare(kCountTijelo, err) || !q.Exec(err)) return false;
    hasRow = !q.Eof() && q.Value(0).toLongLong() > 0;
  }
  TFW_FastQuery q(t);
  if (!q.Prepare(hasRow ? kUpdateTijelo : kInsertTijelo, err)) return false;
  for (int i = 0; i < 5; ++i) q.SetText(i, kavrel::CentsText(sums[i]));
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
    // A sum beyond what the database's amounts hold (NUMERIC(18,2)): the amounts are far
    // beyond what the form takes, which the user is told in words, not the engine's.
    if (IsArithmeticOverflow(err)) {
      t.Rollback();
      core.LogLine(QStringLiteral("Calculation failed (arithmetic overflow), nothing changed"));
      return kavrel::StepResult::Failed(
          QStringLiteral("Izračun izvještaja nije uspio (%1): zbroj iznosa prevelik je i za bazu "
                         "podataka (najviše 18 znamenki), a obrazac prima iznose do 15 "
                         "znamenki. Provjerite iznose računa; podaci nisu promijenjeni.")
              .arg(stage));
    }
    fw.LogError(DbErrorText(err));
    t.Rollback();
    core.LogLine(QStringLiteral("Calculation failed, nothing changed"));
    return kavrel::StepResult::Failed(
        QStringLiteral("Izračun izvještaja nije uspio (%1); podaci nisu promijenjeni.").arg(stage) +
        kavrel::CauseInCroatian(DbErrorText(err)));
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
  core.LogLine(QStringLiteral("Main calc"));
  stage = QStringLiteral("kupci i njihovi računi");
  if (!InsertCopiesAndCustomers(t, fw, cutOff, &err)) return failed();
  if (StopBetweenStatements(core, 4)) return stopped();

  // R8, R10 and R5 of the copies came with the insert above.
  core.LogLine(QStringLiteral("R8, R10"));
  core.LogLine(QStringLiteral("R5"));
  if (!cutOff.isValid()) core.LogLine(QStringLiteral("NisuNaplaceniDo is empty: no days of delay"));

  core.LogLine(QStringLiteral("Summary"));
  stage = QStringLiteral("ukupni iznosi obrasca");
  if (!WriteFormTotals(t, &err)) return failed();
  if (StopBetweenStatements(core, 5)) return stopped();
  stage = QStringLiteral("spremanje");
  if (!t.Commit(&err)) return failed();

  core.LogLine(QStringLiteral("-------------"));
  return kavrel::StepResult::Done();
}
