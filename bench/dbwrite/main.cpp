// Rates of the dataset's database write against a bare prepared insert of the same rows.
//
//   bench_dbwrite [rows]   (default 100000)
//
// Works in a temporary folder of its own (localappdata points there). Prints rows per
// second of: a bare prepared insert on one connection with values converted beforehand,
// through the Qt driver and straight through the client (db/fw_fastsql.h), and
// WriteToDatabase of a Racun dataset whose 19 fields are all filled, once in the DB write's
// mode 3 (eight computed columns go in as NULL) and once with every field bound.
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <algorithm>
#include <cstdio>

#include "benchsupport.h"
#include "db/fw_db.h"
#include "db/fw_fastsql.h"
#include "model/catalogue.h"
#include "model/ex_stringdataset.h"
#include "util/fw_clock.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

// Wall time and the process's CPU time (all threads, the embedded engine's included): on
// a shared, busy machine the CPU figure is the steadier comparison.
struct TTimes {
  // Starts far above any real time, so the first KeepBest replaces it.
  double Wall = 1e30;
  double Cpu = 1e30;
  // Wall and CPU minima are taken separately, so the two figures kept may come from different
  // rounds.
  void KeepBest(const TTimes& t) {
    Wall = std::min(Wall, t.Wall);
    Cpu = std::min(Cpu, t.Cpu);
  }
};

// Starts on construction and is never stopped: Elapsed reads the time so far and may be called
// again. Where it is declared decides what a measurement includes.
class TStopwatch {
 public:
  TStopwatch() {
    wall_.start();
    cpu0_ = CpuNow();
  }
  TTimes Elapsed() const { return {wall_.nsecsElapsed() / 1e9, CpuNow() - cpu0_}; }

 private:
  static double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
  }
  QElapsedTimer wall_;
  double cpu0_ = 0;
};

// Replaces all rows with generated ones. Amounts have a decimal point and dates are in ISO form,
// since Converted later parses the cells by the database format. The values depend on the row
// number alone, so two runs of the same size write the same data.
void Fill(TEX_StringDataset& ds, int rows) {
  ds.ClearRows();
  for (int r = 0; r < rows; ++r) {
    ds.AppendRow();
    auto put = [&](const char* field, const QString& v) {
      // Writes straight into the column storage, so the row must have been appended first.
      ds.Columns[ds.FieldByName(QLatin1String(field))->Index][r] = v;
    };
    // Seven rows in a run share a customer: rows 0 to 6 belong to customer 1, row 7 starts
    // customer 2. The K fields are derived from this number and therefore repeat within the group.
    const int kupac = r / 7 + 1;
    put("K1", QString::number(kupac));
    put("K2", QStringLiteral("1"));
    // The large base keeps the number at 11 digits: customer 1 gets 10000000001.
    put("K3", QStringLiteral("%1").arg(10000000000LL + kupac));
    put("K4", QStringLiteral("Kupac d.o.o. broj %1, Zagreb").arg(kupac));
    put("K5", QStringLiteral("%1.25").arg(kupac * 10));
    put("K6", QStringLiteral("%1.50").arg(kupac * 2));
    put("K7", QStringLiteral("%1.75").arg(kupac * 12));
    put("K8", QStringLiteral("0.00"));
    put("K9", QStringLiteral("%1.75").arg(kupac * 12));
    put("R1", QString::number(r + 1));
    put("R2", QStringLiteral("%1-1-1/2024").arg(r + 1));
    // Row 13 gives 2024-02-14. The day stays within 1 to 28, so the date exists in every month.
    put("R3", QStringLiteral("2024-%1-%2")
                  .arg(r % 12 + 1, 2, 10, QChar('0'))
                  .arg(r % 28 + 1, 2, 10, QChar('0')));
    put("R4", QStringLiteral("2024-12-%1").arg(r % 28 + 1, 2, 10, QChar('0')));
    put("R5", QString::number(r % 365));
    // The remainder bounds the whole part, and the cents come from the row number too: row 100123
    // gives "123.23".
    put("R6", QStringLiteral("%1.%2").arg(r % 100000).arg(r % 100, 2, 10, QChar('0')));
    put("R7", QStringLiteral("%1.%2").arg(r % 25000).arg(r % 100, 2, 10, QChar('0')));
    put("R8", QStringLiteral("%1.%2").arg(r % 125000).arg(r % 100, 2, 10, QChar('0')));
    put("R9", QStringLiteral("0"));
    put("R10", QStringLiteral("%1.%2").arg(r % 125000).arg(r % 100, 2, 10, QChar('0')));
  }
}

// The values the write binds, converted before the clock starts.
std::vector<std::vector<QVariant>> Converted(const TEX_StringDataset& ds,
                                             const TFW_FormatInfo& dbFormat) {
  // Turns the column-wise cells into one list of values per row, in field order, because the bare
  // inserts bind by position. It must run after SetMode, as the field flags it reads belong to the
  // mode being measured.
  std::vector<std::vector<QVariant>> rows(ds.RecordCount);
  for (int r = 0; r < ds.RecordCount; ++r) {
    for (const auto& f : ds.Fields) {
      const QString cell = ds.Columns[f->Index][r];
      QVariant v;
      // A field kept out of the database still takes its place as a null value; leaving it out
      // would shift the values after it to the wrong parameters.
      if (f->Flags & cfNotInDatabase) {
        v = QVariant();
      } else if (f->DataType == QLatin1String("CHAR")) {
        // Cut to the field's size, so that a longer text cannot make the bare insert fail.
        v = LeftText(cell, f->Size);
      } else if (f->DataType == QLatin1String("DATE")) {
        QDate d;
        TryTextToDate(cell, dbFormat, d);
        v = d;
      } else if (f->DataType == QLatin1String("INTEGER")) {
        int i = 0;
        TryTextToInt(cell, i);
        v = i;
      } else {
        // Types not named above are bound as floating-point numbers.
        double d = 0;
        TryTextToFloat(cell, dbFormat, d);
        v = d;
      }
      rows[r].push_back(v);
    }
  }
  return rows;
}

// Inserts the prepared values through the Qt driver, on a second connection to the same database.
// Connecting and starting the transaction happen before the clock starts; preparing, the inserts
// and the commit are timed. An error at any of these steps throws.
TTimes BareInsert(TFW_Framework& fw, const QString& sql,
                  const std::vector<std::vector<QVariant>>& rows) {
  auto conn = fw.NewConnection();
  conn->Database = fw.Connection.Database;
  QString error;
  if (!conn->Connect(&error) || !conn->StartTransaction(&error))
    throw TKavrelError(QStringLiteral("bare insert: ") + error);
  TStopwatch t;
  {
    // The inner block ends the query's life before the commit and before the connection it uses is
    // closed.
    QSqlQuery q(conn->Db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw TKavrelError(q.lastError().text());
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) q.bindValue(static_cast<int>(i), row[i]);
      if (!q.exec()) throw TKavrelError(q.lastError().text());
    }
  }
  if (!conn->Commit(&error)) throw TKavrelError(error);
  const TTimes times = t.Elapsed();
  conn->Disconnect();
  return times;
}

// Does the same insert through the client interface, with the same SQL form and values as
// BareInsert. The timed part runs from the start of the transaction to after its commit, and only
// connecting is left out.
TTimes BareClientInsert(TFW_Framework& fw, const QString& sql,
                        const std::vector<std::vector<QVariant>>& rows) {
  auto conn = fw.NewConnection();
  conn->Database = fw.Connection.Database;
  QString error;
  if (!conn->Connect(&error)) throw TKavrelError(QStringLiteral("bare client insert: ") + error);
  TStopwatch t;
  {
    // The query is declared after the transaction it works in, so it is destroyed first, and both
    // are gone before Disconnect.
    TFW_FastTransaction tr(*conn);
    if (!tr.Start(&error)) throw TKavrelError(error);
    TFW_FastQuery q(tr);
    if (!q.Prepare(sql, &error)) throw TKavrelError(error);
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) q.SetValue(static_cast<int>(i), row[i]);
      if (!q.Exec(&error)) throw TKavrelError(error);
    }
    if (!tr.Commit(&error)) throw TKavrelError(error);
  }
  const TTimes times = t.Elapsed();
  conn->Disconnect();
  return times;
}

// Times the dataset's own write, which converts the text cells as it goes; the bare inserts got
// their values converted beforehand. The difference between them therefore includes that
// conversion.
TTimes DatasetWrite(TFW_Framework& fw, TEX_StringDataset& ds, const QString& table) {
  // The core's throttled pump: a clock check per row, events at most every 50 ms.
  int pumped = 0;
  TEventPump pump([&] { ++pumped; });
  // A progress handler is set so that its cost per call is part of the measurement, as it is in
  // the program.
  ds.OnProgress = [&] { pump.Tick(); };
  TStopwatch t;
  if (!ds.WriteToDatabase(fw, table))
    throw TKavrelError(QStringLiteral("write failed: ") + ds.ErrorText + ds.Log);
  const TTimes times = t.Elapsed();
  // The handler refers to the local pump, which ends with this function, so it must not stay on
  // the dataset.
  ds.OnProgress = nullptr;
  return times;
}

// Gives a measurement an empty table with the dataset's fields. It refills the framework's shared
// field map, so whatever the map held before is lost.
void Recreate(TFW_Framework& fw, const TEX_StringDataset& ds, const QString& table) {
  ExecSql(fw, QStringLiteral("drop table ") + table, nullptr, true);
  TFW_FieldMap& map = fw.FieldMap;
  ds.FillFieldMap(map);
  QString error;
  if (!CreateTableFromMap(fw.Connection, map, table, false, false, false, false, &error))
    throw TKavrelError(error);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Text that is no number converts to 0 and ends in the usage message. Wrong usage exits with 2,
  // a failed run with 1.
  const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
  if (rows <= 0) {
    std::fprintf(stderr, "usage: bench_dbwrite [rows]\n");
    return 2;
  }
  TBenchProgram program("bench_dbwrite");

  try {
    TFW_Framework& fw = program.StartFramework();
    NewProjectDatabase(fw, QStringLiteral("BENCH.FDB"));
    // The outcome of creating the database is judged by whether the framework's connection is
    // open.
    if (!fw.Connection.Connected()) throw TKavrelError(QStringLiteral("no project database"));

    auto racun = DefineTable(QStringLiteral("Racun"));
    Fill(*racun, rows);
    std::printf("bench_dbwrite: %d Racun rows, 19 fields filled\n", rows);

    struct Case {
      const char* title;
      int mode;
    } cases[] = {{"mode 3 (8 computed columns NULL)", 3}, {"every field bound", 0}};
    // The rows are filled once and serve both cases; only the mode, and the values converted under
    // it, change.
    for (const Case& c : cases) {
      racun->SetMode(c.mode);
      const auto values = Converted(*racun, fw.Info.DatabaseFormat);
      // Two rounds in opposite order on fresh tables; the better time of each counts, so
      // neither the file growing nor a busy machine favours one side.
      TTimes bare;
      TTimes client;
      TTimes mine;
      for (int round = 0; round < 2; ++round) {
        // Mode and round are part of the name, for example BARE_3_0, so no insert lands in a table
        // that an earlier one has filled.
        const QString bareTable = QStringLiteral("BARE_%1_%2").arg(c.mode).arg(round);
        const QString clientTable = QStringLiteral("CLIENT_%1_%2").arg(c.mode).arg(round);
        const QString dsTable = QStringLiteral("DS_%1_%2").arg(c.mode).arg(round);
        Recreate(fw, *racun, bareTable);
        Recreate(fw, *racun, clientTable);
        Recreate(fw, *racun, dsTable);
        auto bares = [&] {
          bare.KeepBest(BareInsert(fw, racun->GetInsertSql(bareTable), values));
          client.KeepBest(BareClientInsert(fw, racun->GetInsertSql(clientTable), values));
        };
        // Round 0 runs the bare inserts first, round 1 the dataset write first.
        if (round == 0) bares();
        mine.KeepBest(DatasetWrite(fw, *racun, dsTable));
        if (round == 1) bares();
        // Counted outside the timed parts. A rate over missing rows would mean nothing, so a wrong
        // count ends the run.
        for (const QString& table : {clientTable, dsTable})
          if (SelectInteger(fw, QStringLiteral("select count(*) from ") + table) != rows)
            throw TKavrelError(QStringLiteral("row count of %1 is wrong").arg(table));
      }
      // 100,000 rows in 2 s print as 50000 rows/s.
      auto line = [rows](const char* what, const TTimes& t) {
        std::printf("  %-29s: %9.0f rows/s wall (%.2f s), %9.0f rows/s CPU (%.2f s)\n", what,
                    rows / t.Wall, t.Wall, rows / t.Cpu, t.Cpu);
      };
      std::printf("%s\n", c.title);
      line("bare prepared insert (Qt)", bare);
      line("bare prepared insert (client)", client);
      line("WriteToDatabase", mine);
      // The bare time is divided by the dataset's: 2.0 s against 2.5 s gives 80 %, meaning the
      // dataset write reaches 80 % of the bare insert's speed. Above 100 % it is the faster one.
      std::printf("  ratio to the Qt insert       : %5.1f %% wall, %5.1f %% CPU\n",
                  100.0 * bare.Wall / mine.Wall, 100.0 * bare.Cpu / mine.Cpu);
      std::printf("  ratio to the client insert   : %5.1f %% wall, %5.1f %% CPU\n",
                  100.0 * client.Wall / mine.Wall, 100.0 * client.Cpu / mine.Cpu);
    }
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "bench_dbwrite: %s\n", e.what());
    return 1;
  }
  return 0;
}
