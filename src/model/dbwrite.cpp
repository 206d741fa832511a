#include "model/dbwrite.h"

#include <QCryptographicHash>
#include <optional>

#include "db/fw_engine.h"
#include "db/fw_fastsql.h"
#include "db/fw_sql.h"
#include "db/fw_tables.h"
#include "model/core.h"
#include "model/loadfindings.h"
#include "util/fw_error.h"

namespace {

struct TIndexDef {
  const char* Index;
  const char* Table;
  const char* Column;
};

const TIndexDef kKupacIndexes[] = {
    {"IX_KUPAC_K1", "KUPAC", "K1"},
    {"IX_KUPAC_K2", "KUPAC", "K2"},
    {"IX_KUPAC_K3", "KUPAC", "K3"},
};

const TIndexDef kRacunIndexes[] = {
    {"IX_RACUN_R1", "RACUN", "R1"},           {"IX_RACUN_R2", "RACUN", "R2"},
    {"IX_RACUN_K1", "RACUN", "K1"},           {"IX_RACUN_K2", "RACUN", "K2"},
    {"IX_RACUN_K3", "RACUN", "K3"},           {"IX_RACUN_COPY_R1", "RACUN_COPY", "R1"},
    {"IX_RACUN_COPY_R2", "RACUN_COPY", "R2"}, {"IX_RACUN_COPY_K1", "RACUN_COPY", "K1"},
    {"IX_RACUN_COPY_K2", "RACUN_COPY", "K2"}, {"IX_RACUN_COPY_K3", "RACUN_COPY", "K3"},
};

QString IndexSql(const TIndexDef& d) {
  return QStringLiteral("CREATE INDEX \"%1\" on \"%2\" (\"%3\")")
      .arg(QLatin1String(d.Index), QLatin1String(d.Table), QLatin1String(d.Column));
}

// The statements that make the report tables and their indexes, in order: the contents of
// every new project database (made once in the ready database, then copied).
QStringList ReportTableStatements(const TCatalogue& cat) {
  QStringList out;
  TFW_FieldMap map;
  auto indexes = [&out](const auto& defs) {
    for (const TIndexDef& d : defs) out << IndexSql(d);
  };
  for (int i = 0; i < cat.Count(); ++i) {
    const TXInfo& e = cat[i];
    const TEX_StringDataset& data = *e.Data;
    data.FillFieldMap(map);
    out << CreateTableSql(map, data.TableName, false);
    if (e.HasCopy) out << CreateTableSql(map, data.TableName + QStringLiteral("_COPY"), false);
    if (data.Name == QLatin1String("Kupac")) indexes(kKupacIndexes);
    if (data.Name == QLatin1String("Racun")) indexes(kRacunIndexes);
  }
  return out;
}

kavrel::DatabaseContents ReportTables(const TCatalogue& cat) {
  const QStringList statements = ReportTableStatements(cat);
  kavrel::DatabaseContents c;
  c.Version = QString::fromLatin1(
      QCryptographicHash::hash(statements.join(QChar('\n')).toUtf8(), QCryptographicHash::Sha1)
          .toHex());
  c.Fill = [statements](TFW_Connection& conn, QString* error) {
    for (const QString& sql : statements)
      if (!ExecSqlOn(conn, sql, error)) return false;
    return true;
  };
  return c;
}

// The indexes of the table a dataset fills. Kept up to date row by row, the five of RACUN
// cost more than the insert itself; they are built once after it instead.
QStringList IndexesOf(const TIndexDef* defs, size_t count, const char* table) {
  QStringList out;
  for (size_t i = 0; i < count; ++i)
    if (qstrcmp(defs[i].Table, table) == 0) out << QLatin1String(defs[i].Index);
  return out;
}

void LogRaw(TKavrelCore& core, const QString& text) {
  // Dataset messages hold one complaint per CR LF line; the run log keeps one per line.
  for (const QString& line : text.split(QStringLiteral("\r\n"))) core.LogLine(line, true);
}

// The datasets' findings after the write, behind those the load made about its sources.
void CollectFindings(TKavrelCore& core) { CollectLoadFindings(core.Catalogue, core.LoadFindings); }

}  // namespace

kavrel::StepResult WriteProjectDatabase(TKavrelCore& core) {
  TFW_Framework& fw = core.Fw;
  core.StepName = QStringLiteral("DB write");
  // A click before the write belongs to the step before it.
  const bool stopBefore = core.StopRequested;
  QStringList failedTables;
  QString stopAt;
  try {
    // The new database comes with every report table and index made (a copy of the ready
    // database); without it the step has nothing to write to, its one message has been shown.
    fw.NewDatabaseContents = ReportTables(core.Catalogue);
    const kavrel::StepResult opened = NewProjectDatabase(fw, core.DbFileName);
    if (!opened.IsDone()) {
      core.LogLine(QStringLiteral("-------------"));
      return opened;
    }

    TCatalogue& cat = core.Catalogue;
    kavrel::TakeEngineDiskFull();  // a full disk of an earlier step is not this one's
    for (int i = 0; i < cat.Count(); ++i) {
      // A full disk fails every statement after it, each only after the engine's wait.
      if (const QString full = kavrel::TakeEngineDiskFull(); !full.isEmpty()) {
        core.LogLine(QStringLiteral("-------------"));
        CollectLoadFindings(core.Catalogue, core.LoadFindings);
        return kavrel::StepResult::Failed(
            QStringLiteral("Disk s mapom podataka %1 je pun: podaci nisu zapisani u bazu. "
                           "Oslobodite prostor pa pokrenite obradu ponovo.")
                .arg(full));
      }
      TXInfo& e = cat[i];
      TEX_StringDataset& data = *e.Data;
      core.LogLine(data.Name);

      const TCurrentTable current(core, i);
      cat.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
      // After STOP every table is still created (the calculation needs them all), but
      // none is filled any more.
      if (stopAt.isEmpty() && !stopBefore && core.StopRequested) {
        stopAt = data.Name;
        core.LogLine(QStringLiteral("STOP: the write ended early, the tables after it are empty"));
      }
      if (e.WriteToDb && stopAt.isEmpty()) {
        ExecSql(fw, QStringLiteral("delete from ") + data.TableName);
        // Said after the row count, which belongs on the table's own line. Declared before
        // the pause, whose end (also when the write throws) reports into it.
        QStringList indexErrors;
        std::optional<TFW_IndexPause> pause;
        if (data.Name == QLatin1String("Racun"))
          pause.emplace(fw, IndexesOf(kRacunIndexes, std::size(kRacunIndexes), "RACUN"),
                        [&indexErrors](const QString& err) { indexErrors << err; });
        if (!data.WriteToDatabase(fw, QString())) failedTables << data.Name;
        pause.reset();
        core.LogAppend(QStringLiteral("  ") + QString::number(data.WrittenCount));
        for (const QString& err : indexErrors) core.LogLine(err);
        if (!data.ErrorText.isEmpty()) LogRaw(core, data.ErrorText);
        if (!data.Log.isEmpty()) LogRaw(core, data.Log);
      }
    }
    core.LogLine(QStringLiteral("-------------"));
  } catch (const TKavrelError& e) {
    CollectFindings(core);
    return kavrel::StepResult::Failed(
        QStringLiteral("Podaci nisu zapisani u bazu: %1").arg(e.Message()));
  }
  CollectFindings(core);
  if (!stopAt.isEmpty())
    return kavrel::StepResult::Stopped(
        QStringLiteral("Zapis u bazu prekinut je kod tablice %1.").arg(stopAt));
  if (!failedTables.isEmpty())
    return kavrel::StepResult::Failed(
        QStringLiteral("Podaci tablice %1 nisu zapisani u bazu (vidi zapisnik).")
            .arg(failedTables.join(QStringLiteral(", "))));
  return kavrel::StepResult::Done();
}
