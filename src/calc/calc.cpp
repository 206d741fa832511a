#include "calc/calc.h"

#include <QDate>
#include <QVariant>
#include <array>

#include "db/fw_db.h"
#include "model/core.h"
#include "util/fw_error.h"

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
  if (v.isNull()) return 0.0;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : 0.0;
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

void Prepare(TFW_Query& q, const QString& sql) {
  QString err;
  if (!q.Prepare(sql, &err)) throw TKavrelError(DbErrorText(err));
}

void Exec(TFW_Query& q) {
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

// The three per-customer selects and the two appends, prepared once inside the loop's
// transaction (a statement prepared outside it would run in a transaction of its own)
// and re-executed with each customer's values.
struct TCustomerStatements {
  explicit TCustomerStatements(TFW_Connection& c)
      : Name(c), Sums(c), Invoices(c), AddKupac(c), AddCopy(c) {
    Prepare(Name, kSelectName);
    Prepare(Sums, kSelectCustomerSums);
    Prepare(Invoices, kSelectInvoices);
    Prepare(AddKupac, kInsertKupac);
    Prepare(AddCopy, kInsertCopy);
  }
  TFW_Query Name;
  TFW_Query Sums;
  TFW_Query Invoices;
  TFW_Query AddKupac;
  TFW_Query AddCopy;
};

void BindCustomer(TFW_Query& q, int k2, const QString& k3) {
  q.Bind(QStringLiteral(":K2"), k2);
  q.Bind(QStringLiteral(":K3"), k3);
}

void CalculateCustomer(TKavrelCore& core, TCustomerStatements& st, int counter, int k2,
                       const QString& k3) {
  BindCustomer(st.Name, k2, k3);
  Exec(st.Name);
  const QString name = Text(st.Name.Value(0));  // no row: empty

  BindCustomer(st.Sums, k2, k3);
  Exec(st.Sums);
  std::array<double, 5> sums{};
  if (!st.Sums.Eof())
    for (int i = 0; i < 5; ++i) sums[i] = NumberOrZero(st.Sums.Value(i));

  if (counter % 100 == 0) {
    core.SetStatus(QStringLiteral("Kupac ") + QString::number(counter));
    // Not throttled: this is where a STOP click gets through, at every hundredth customer.
    core.Prompts.ProcessEvents();
  }

  st.AddKupac.Bind(QStringLiteral(":K1"), counter);
  st.AddKupac.Bind(QStringLiteral(":K2"), k2);
  st.AddKupac.Bind(QStringLiteral(":K3"), k3);
  st.AddKupac.Bind(QStringLiteral(":K4"), name);
  static const char* const kTotals[5] = {":K5", ":K6", ":K7", ":K8", ":K9"};
  for (int i = 0; i < 5; ++i) st.AddKupac.Bind(QLatin1String(kTotals[i]), sums[i]);
  Exec(st.AddKupac);

  BindCustomer(st.Invoices, k2, k3);
  Exec(st.Invoices);
  int invoice = 0;
  while (!st.Invoices.Eof()) {
    ++invoice;
    TFW_Query& row = st.Invoices;
    TFW_Query& add = st.AddCopy;
    add.Bind(QStringLiteral(":K1"), counter);
    add.Bind(QStringLiteral(":K2"), row.Value(0));
    add.Bind(QStringLiteral(":K3"), Text(row.Value(1)));
    add.Bind(QStringLiteral(":R1"), invoice);
    add.Bind(QStringLiteral(":R2"), Text(row.Value(2)));
    add.Bind(QStringLiteral(":R3"), DateOrNull(row.Value(3)));
    add.Bind(QStringLiteral(":R4"), DateOrNull(row.Value(4)));
    add.Bind(QStringLiteral(":R5"), IntegerOrZero(row.Value(5)));
    add.Bind(QStringLiteral(":R6"), NumberOrZero(row.Value(6)));
    add.Bind(QStringLiteral(":R7"), NumberOrZero(row.Value(7)));
    add.Bind(QStringLiteral(":R9"), NumberOrZero(row.Value(8)));
    Exec(add);
    row.Next();
  }
}

// One transaction for the whole customer loop. An error rolls it back and ends the step.
// Returns the number of customers done; stopped tells whether STOP left some undone.
int RunCustomerLoop(TKavrelCore& core, TFW_Query& customers, bool* stopped) {
  TFW_Connection& c = core.Fw.Connection;
  QString err;
  if (!c.StartTransaction(&err)) throw TKavrelError(DbErrorText(err));
  int counter = 0;
  try {
    {
      TCustomerStatements st(c);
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
    }  // the prepared statements go before the transaction ends
    if (!c.Commit(&err)) throw TKavrelError(DbErrorText(err));
    return counter;
  } catch (...) {
    c.Rollback();
    throw;
  }
}

// The DB write creates the indexes on empty tables, so their statistics say every key is
// unique. Believing that, Firebird walks IX_RACUN_K2 (one kind of tax number on nearly every
// row) for each customer and the loop turns quadratic: 20,000 customers took minutes.
void RefreshCustomerIndexStatistics(TFW_Framework& fw) {
  for (const char* ix : {"IX_RACUN_K2", "IX_RACUN_K3"})
    ExecSql(fw, QStringLiteral("SET STATISTICS INDEX ") + QLatin1String(ix), nullptr, true);
}

// Keeping the indexes of KUPAC and RACUN_COPY up to date row by row costs as much as the
// appends themselves; they are switched off for the loop and rebuilt once afterwards (the
// rebuild also gives the later steps true statistics). Whatever ends the loop, they come
// back; an index that could not be switched off is simply kept up to date as before.
class TIndexPause {
 public:
  explicit TIndexPause(TKavrelCore& core) : core_(core) {
    static const char* const kIndexes[] = {
        "IX_KUPAC_K1",      "IX_KUPAC_K2",      "IX_KUPAC_K3",      "IX_RACUN_COPY_R1",
        "IX_RACUN_COPY_R2", "IX_RACUN_COPY_K1", "IX_RACUN_COPY_K2", "IX_RACUN_COPY_K3"};
    for (const char* ix : kIndexes)
      if (ExecSql(core_.Fw, Alter(QLatin1String(ix), "INACTIVE"), nullptr, true))
        paused_ << QLatin1String(ix);
  }
  ~TIndexPause() {
    for (const QString& ix : paused_) {
      QString err;
      if (!ExecSql(core_.Fw, Alter(ix, "ACTIVE"), &err, true)) core_.LogLine(err);
    }
  }
  TIndexPause(const TIndexPause&) = delete;
  TIndexPause& operator=(const TIndexPause&) = delete;

 private:
  static QString Alter(const QString& ix, const char* state) {
    return QStringLiteral("ALTER INDEX ") + ix + QLatin1Char(' ') + QLatin1String(state);
  }
  TKavrelCore& core_;
  QStringList paused_;
};

// The days from the due date to the cut-off date replace whatever was loaded.
void UpdateDaysOfDelay(TKavrelCore& core) {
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

  TFW_Query q(fw.Connection);
  QString err;
  bool ok = q.Prepare(QStringLiteral("update racun_copy set R5 = datediff(day,R4,:D1)"), &err);
  if (ok) {
    q.Bind(QStringLiteral(":D1"), cutOff.isValid() ? QVariant(cutOff) : QVariant());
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
  ExecSql(fw, QStringLiteral("update RACUN set R8 = R6 + R7"));
  ExecSql(fw, QStringLiteral("update RACUN set R10 = R8 - R9"));

  core.LogLine(QStringLiteral("Selecting customers"));
  RefreshCustomerIndexStatistics(fw);
  bool stopped = false;
  int done = 0;
  {
    TIndexPause pause(core);
    TFW_Query customers(fw.Connection);
    OpenOrEnd(fw, customers, kSelectCustomers);
    core.LogLine(QStringLiteral("Main calc"));
    done = RunCustomerLoop(core, customers, &stopped);
  }
  // The totals below cover the customers done; without this line a stopped calculation
  // would look like a whole one.
  if (stopped)
    core.LogLine(QStringLiteral("STOP: customers after %1 were not calculated").arg(done));

  core.LogLine(QStringLiteral("R8, R10"));
  ExecSql(fw, QStringLiteral("update RACUN_COPY set R8 = R6 + R7"));
  ExecSql(fw, QStringLiteral("update RACUN_COPY set R10 = R8 - R9"));

  core.LogLine(QStringLiteral("R5"));
  UpdateDaysOfDelay(core);

  core.LogLine(QStringLiteral("Summary"));
  WriteFormTotals(core);

  core.LogLine(QStringLiteral("-------------"));
}
