#include "calc/calc.h"

#include <QDate>
#include <QVariant>
#include <array>

#include "db/fw_db.h"
#include "db/fw_fastsql.h"
#include "model/core.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

// The customer list and the merged invoices are asked for in a fixed order so that the
// numbering K1 (customer) and R1 (invoice within its customer) is the same on every run.
const QString kSelectCustomers =
    QStringLiteral("select distinct K2, K3 from racun order by K2, K3");
const QString kSelectName = QStringLiteral("select K4 from RACUN where K2=:K2 and K3=:K3");
const QString kSelectCustomerSums = QStringLiteral(
    "select sum(R6) as R6, sum(R7) as R7, sum(R8) as R8, sum(R9) as R9, sum(R10) as R10 "
    "from RACUN where K2=:K2 and K3=:K3");
const QString kSelectInvoices = QStringLiteral(
    "select K2, K3, R2, max(R3) as R3, max(R4) as R4, max(R5) as R5, sum(R6) as R6, "
    "sum(R7) as R7, sum(R9) as R9 from RACUN where K2=:K2 and K3=:K3 group by 1,2,3 "
    "order by R2");
// The window's table components appended these rows; here they are plain inserts.
const QString kInsertKupac = QStringLiteral(
    "insert into KUPAC (K1, K2, K3, K4, K5, K6, K7, K8, K9) "
    "values (:K1, :K2, :K3, :K4, :K5, :K6, :K7, :K8, :K9)");
const QString kInsertCopy = QStringLiteral(
    "insert into RACUN_COPY (K1, K2, K3, R1, R2, R3, R4, R5, R6, R7, R9) "
    "values (:K1, :K2, :K3, :R1, :R2, :R3, :R4, :R5, :R6, :R7, :R9)");
const QString kSelectFormSums = QStringLiteral(
    "select sum(R6) as R6, sum(R7) as R7, sum(R8) as R8, sum(R9) as R9, sum(R10) as R10 "
    "from RACUN_COPY");
// TIJELO holds one row; only its first row gets the totals, OP1 and OP2 stay as loaded.
const QString kSelectTijelo = QStringLiteral("select * from tijelo");
const QString kUpdateTijelo =
    QStringLiteral("update TIJELO set R6 = :R6, R7 = :R7, R8 = :R8, R9 = :R9, R10 = :R10 rows 1");
const QString kInsertTijelo =
    QStringLiteral("insert into TIJELO (R6, R7, R8, R9, R10) values (:R6, :R7, :R8, :R9, :R10)");

double NumberOrZero(const QVariant& v) {
  double d = 0;
  return !v.isNull() && VariantToNumber(v, d) ? d : 0.0;
}

int IntegerOrZero(const QVariant& v) {
  if (v.isNull()) return 0;
  bool ok = false;
  const int i = v.toInt(&ok);
  return ok ? i : 0;
}

// Empty text travels as text: the driver would bind a null QString as NULL, and NULL never
// matches "K3=:K3".
QString Text(const QVariant& v) {
  QString s = v.toString();
  if (s.isNull()) s = QLatin1String("");
  return s;
}

// An empty date travels as NULL, never as some made-up day.
QVariant DateOrNull(const QVariant& v) {
  if (v.isNull()) return QVariant();
  const QDate d = v.toDate();
  return d.isValid() ? QVariant(d) : QVariant();
}

// For statements through the driver and straight on the client alike: a failure ends the
// step with the database's error.
template <typename TQuery>
void Prepare(TQuery& q, const QString& sql) {
  QString err;
  if (!q.Prepare(sql, &err)) throw TKavrelError(DbErrorText(err));
}

template <typename TQuery>
void Exec(TQuery& q) {
  QString err;
  if (!q.Exec(&err)) throw TKavrelError(DbErrorText(err));
}

void Open(TFW_Query& q, const QString& sql) {
  QString err;
  if (!q.Open(sql, &err)) throw TKavrelError(DbErrorText(err));
}

// OpenSql's message box, and then the error ends the step.
void OpenOrEnd(TFW_Framework& fw, TFW_Query& q, const QString& sql) {
  QString err;
  if (q.Open(sql, &err)) return;
  fw.ShowError(DbErrorText(err));
  throw TKavrelError(DbErrorText(err));
}

// An amount too large for its column ends the calculation instead of going in as NULL.
void SetAmount(TFW_FastQuery& q, int i, double v) {
  if (!q.SetDouble(i, v))
    throw TKavrelError(
        QStringLiteral("Iznos %1 je prevelik za bazu podataka.").arg(QString::number(v, 'f', 2)));
}

void Next(TFW_FastQuery& q) {
  QString err;
  if (!q.Next(&err)) throw TKavrelError(DbErrorText(err));
}

// The positions of a statement's named parameters, in the order the names are given.
template <size_t N>
std::array<int, N> Params(const TFW_FastQuery& q, const char* const (&names)[N]) {
  std::array<int, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = q.ParamIndex(QLatin1String(names[i]));
    if (out[i] < 0)
      throw TKavrelError(QStringLiteral("Parameter %1 not found").arg(QLatin1String(names[i])));
  }
  return out;
}

const char* const kCustomerParams[] = {":K2", ":K3"};
const char* const kKupacParams[] = {":K1", ":K2", ":K3", ":K4", ":K5", ":K6", ":K7", ":K8", ":K9"};
const char* const kCopyParams[] = {":K1", ":K2", ":K3", ":R1", ":R2", ":R3",
                                   ":R4", ":R5", ":R6", ":R7", ":R9"};

// The three per-customer selects and the two appends, prepared once in the loop's
// transaction and re-executed with each customer's values. They run straight on the client:
// through the Qt driver the loop cost several times the database's own work.
struct TCustomerStatements {
  explicit TCustomerStatements(TFW_FastTransaction& t)
      : Name(t), Sums(t), Invoices(t), AddKupac(t), AddCopy(t) {
    Prepare(Name, kSelectName);
    Prepare(Sums, kSelectCustomerSums);
    Prepare(Invoices, kSelectInvoices);
    Prepare(AddKupac, kInsertKupac);
    Prepare(AddCopy, kInsertCopy);
    NameAt = Params(Name, kCustomerParams);
    SumsAt = Params(Sums, kCustomerParams);
    InvoicesAt = Params(Invoices, kCustomerParams);
    KupacAt = Params(AddKupac, kKupacParams);
    CopyAt = Params(AddCopy, kCopyParams);
  }
  TFW_FastQuery Name;
  TFW_FastQuery Sums;
  TFW_FastQuery Invoices;
  TFW_FastQuery AddKupac;
  TFW_FastQuery AddCopy;
  std::array<int, 2> NameAt{};
  std::array<int, 2> SumsAt{};
  std::array<int, 2> InvoicesAt{};
  std::array<int, 9> KupacAt{};
  std::array<int, 11> CopyAt{};
};

void BindCustomer(TFW_FastQuery& q, const std::array<int, 2>& at, int k2, const QString& k3) {
  q.SetInt(at[0], k2);
  q.SetText(at[1], k3);
}

void CalculateCustomer(TKavrelCore& core, TCustomerStatements& st, int counter, int k2,
                       const QString& k3) {
  BindCustomer(st.Name, st.NameAt, k2, k3);
  Exec(st.Name);
  const QString name = Text(st.Name.Value(0));  // no row: empty

  BindCustomer(st.Sums, st.SumsAt, k2, k3);
  Exec(st.Sums);
  std::array<double, 5> sums{};
  if (!st.Sums.Eof())
    for (int i = 0; i < 5; ++i) sums[i] = NumberOrZero(st.Sums.Value(i));

  if (counter % 100 == 0) {
    core.SetStatus(QStringLiteral("Kupac ") + QString::number(counter));
    // Not throttled: this is where a STOP click gets through, at every hundredth customer.
    core.Prompts.ProcessEvents();
  }

  TFW_FastQuery& kupac = st.AddKupac;
  kupac.SetInt(st.KupacAt[0], counter);
  kupac.SetInt(st.KupacAt[1], k2);
  kupac.SetText(st.KupacAt[2], k3);
  kupac.SetText(st.KupacAt[3], name);
  for (int i = 0; i < 5; ++i) SetAmount(kupac, st.KupacAt[4 + i], sums[i]);
  Exec(kupac);

  BindCustomer(st.Invoices, st.InvoicesAt, k2, k3);
  Exec(st.Invoices);
  int invoice = 0;
  const std::array<int, 11>& at = st.CopyAt;
  while (!st.Invoices.Eof()) {
    ++invoice;
    TFW_FastQuery& row = st.Invoices;
    TFW_FastQuery& add = st.AddCopy;
    add.SetInt(at[0], counter);
    add.SetValue(at[1], row.Value(0));
    add.SetText(at[2], Text(row.Value(1)));
    add.SetInt(at[3], invoice);
    add.SetText(at[4], Text(row.Value(2)));
    add.SetValue(at[5], DateOrNull(row.Value(3)));
    add.SetValue(at[6], DateOrNull(row.Value(4)));
    add.SetInt(at[7], IntegerOrZero(row.Value(5)));
    SetAmount(add, at[8], NumberOrZero(row.Value(6)));
    SetAmount(add, at[9], NumberOrZero(row.Value(7)));
    SetAmount(add, at[10], NumberOrZero(row.Value(8)));
    Exec(add);
    Next(row);
  }
}

// The customer loop in the transaction t. Returns the number of customers done; stopped
// tells whether STOP left some undone.
int RunCustomerLoop(TKavrelCore& core, TFW_FastTransaction& t, TFW_Query& customers,
                    bool* stopped) {
  TCustomerStatements st(t);
  int counter = 0;
  while (!customers.Eof() && !core.StopRequested) {
    // An empty K2 is passed as 0 and an empty K3 as empty text: such a customer keeps
    // its KUPAC row, but "K2=:K2" never matches a NULL, so it gets no invoices.
    const int k2 = IntegerOrZero(customers.Value(0));
    const QString k3 = Text(customers.Value(1));
    ++counter;
    CalculateCustomer(core, st, counter, k2, k3);
    customers.Next();
  }
  *stopped = !customers.Eof();
  return counter;
}

// The DB write creates the indexes on empty tables, so their statistics say every key is
// unique. Believing that, Firebird walks IX_RACUN_K2 (one kind of tax number on nearly every
// row) for each customer and the loop turns quadratic: 20,000 customers took minutes.
void RefreshCustomerIndexStatistics(TFW_Framework& fw) {
  for (const char* ix : {"IX_RACUN_K2", "IX_RACUN_K3"})
    ExecSql(fw, QStringLiteral("SET STATISTICS INDEX ") + QLatin1String(ix), nullptr, true);
}

// Keeping the indexes of KUPAC and RACUN_COPY up to date row by row costs as much as the
// appends themselves; they are switched off for the loop and the updates of RACUN_COPY and
// rebuilt once afterwards (the rebuild also gives the later steps true statistics).
QStringList PausedIndexes() {
  return {QStringLiteral("IX_KUPAC_K1"),      QStringLiteral("IX_KUPAC_K2"),
          QStringLiteral("IX_KUPAC_K3"),      QStringLiteral("IX_RACUN_COPY_R1"),
          QStringLiteral("IX_RACUN_COPY_R2"), QStringLiteral("IX_RACUN_COPY_K1"),
          QStringLiteral("IX_RACUN_COPY_K2"), QStringLiteral("IX_RACUN_COPY_K3")};
}

// ExecSql's message box for a statement of the transaction t; the step goes on. A failed
// statement leaves nothing behind, the rest of the transaction stays.
void ExecOrShow(TFW_Framework& fw, TFW_FastTransaction& t, const QString& sql) {
  QString err;
  if (!t.ExecDirect(sql, &err)) fw.ShowError(DbErrorText(err));
}

// The days from the due date to the cut-off date replace whatever was loaded.
void UpdateDaysOfDelay(TKavrelCore& core, TFW_FastTransaction& t) {
  TFW_Framework& fw = core.Fw;
  QDate cutOff;
  {
    TFW_Query q(fw.Connection);
    OpenOrEnd(fw, q, QStringLiteral("select nisunaplacenido from zaglavlje"));
    if (!q.Eof()) cutOff = q.Value(0).toDate();
  }
  // Without a cut-off date DATEDIFF gives NULL: the days of delay become empty, which is
  // what the bookkeeper should see; the log says why.
  if (!cutOff.isValid()) core.LogLine(QStringLiteral("NisuNaplaceniDo is empty: no days of delay"));

  TFW_FastQuery q(t);
  QString err;
  bool ok = q.Prepare(QStringLiteral("update racun_copy set R5 = datediff(day,R4,:D1)"), &err);
  if (ok) {
    q.SetDate(0, cutOff);  // an invalid date goes as NULL
    ok = q.Exec(&err);
  }
  if (!ok) core.LogLine(err);
}

// The form totals into the first TIJELO row (created when there is none).
void WriteFormTotals(TKavrelCore& core) {
  TFW_Connection& c = core.Fw.Connection;
  std::array<double, 5> sums{};
  {
    TFW_Query q(c);
    Open(q, kSelectFormSums);
    if (!q.Eof())
      for (int i = 0; i < 5; ++i) sums[i] = NumberOrZero(q.Value(i));
  }
  bool hasRow = false;
  {
    TFW_Query q(c);
    Open(q, kSelectTijelo);
    hasRow = !q.Eof();
  }
  TFW_Query q(c);
  Prepare(q, hasRow ? kUpdateTijelo : kInsertTijelo);
  static const char* const kNames[5] = {":R6", ":R7", ":R8", ":R9", ":R10"};
  for (int i = 0; i < 5; ++i) q.Bind(QLatin1String(kNames[i]), sums[i]);
  Exec(q);
}

}  // namespace

void CalculateReport(TKavrelCore& core) {
  TFW_Framework& fw = core.Fw;
  core.StopRequested = false;
  core.StepName = QStringLiteral("DB calculate");
  if (!ReconnectProject(fw, core.DbFileName)) return;

  core.LogLine(QStringLiteral("Delete old data"));
  ExecSql(fw, QStringLiteral("delete from kupac"));
  ExecSql(fw, QStringLiteral("delete from racun_copy"));

  core.LogLine(QStringLiteral("Calculating R8, R10"));
  {
    TFW_FastTransaction t(fw.Connection);
    QString err;
    if (!t.Start(&err)) throw TKavrelError(DbErrorText(err));
    ExecOrShow(fw, t, QStringLiteral("update RACUN set R8 = R6 + R7"));
    ExecOrShow(fw, t, QStringLiteral("update RACUN set R10 = R8 - R9"));
    if (!t.Commit(&err)) fw.ShowError(DbErrorText(err));
  }

  core.LogLine(QStringLiteral("Selecting customers"));
  RefreshCustomerIndexStatistics(fw);
  {
    TFW_IndexPause pause(fw, PausedIndexes(), [&core](const QString& err) { core.LogLine(err); });
    TFW_Query customers(fw.Connection);
    OpenOrEnd(fw, customers, kSelectCustomers);
    core.LogLine(QStringLiteral("Main calc"));

    // One transaction for the customer loop and the updates of the rows it appended: rows
    // a transaction updates that it wrote itself are changed in place, while rows of an
    // earlier transaction keep their old versions until the database clears them away,
    // which cost more than the updates. Each statement still succeeds or fails on its own;
    // an error inside the loop rolls everything back and ends the step.
    TFW_FastTransaction t(fw.Connection);
    QString err;
    if (!t.Start(&err)) throw TKavrelError(DbErrorText(err));
    bool stopped = false;
    const int done = RunCustomerLoop(core, t, customers, &stopped);
    // The totals below cover the customers done; without this line a stopped calculation
    // would look like a whole one.
    if (stopped)
      core.LogLine(QStringLiteral("STOP: customers after %1 were not calculated").arg(done));

    core.LogLine(QStringLiteral("R8, R10"));
    ExecOrShow(fw, t, QStringLiteral("update RACUN_COPY set R8 = R6 + R7"));
    ExecOrShow(fw, t, QStringLiteral("update RACUN_COPY set R10 = R8 - R9"));

    core.LogLine(QStringLiteral("R5"));
    try {
      UpdateDaysOfDelay(core, t);
    } catch (...) {
      t.Commit();  // what was done before stays, as when each part was committed on its own
      throw;
    }
    if (!t.Commit(&err)) throw TKavrelError(DbErrorText(err));
  }  // the indexes come back once the rows are in

  core.LogLine(QStringLiteral("Summary"));
  WriteFormTotals(core);

  core.LogLine(QStringLiteral("-------------"));
}
