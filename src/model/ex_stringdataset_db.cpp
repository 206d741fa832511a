// The dataset's database side: field map rows and the one-transaction insert of all rows.
#include <QDate>
#include <QMetaType>

#include "db/fw_db.h"
#include "model/ex_stringdataset.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

// Applies the system format when the write ends, whichever way it ends.
class TSystemFormatOnExit {
 public:
  explicit TSystemFormatOnExit(const TFW_Info& info) : info_(info) {}
  ~TSystemFormatOnExit() { ApplyFormat(info_.SystemFormat); }
  TSystemFormatOnExit(const TSystemFormatOnExit&) = delete;
  TSystemFormatOnExit& operator=(const TSystemFormatOnExit&) = delete;

 private:
  const TFW_Info& info_;
};

enum class TBindKind { Null, Char, Date, Float, Integer };

TBindKind KindOf(const TEX_StringDatasetField& f) {
  if (f.Flags & cfNotInDatabase) return TBindKind::Null;
  if (f.DataType == QLatin1String("CHAR")) return TBindKind::Char;
  if (f.DataType == QLatin1String("DATE")) return TBindKind::Date;
  if (f.DataType == QLatin1String("CURRENCY") || f.DataType == QLatin1String("DECIMAL"))
    return TBindKind::Float;
  if (f.DataType == QLatin1String("INTEGER")) return TBindKind::Integer;
  return TBindKind::Null;
}

QVariant NullOf(TBindKind k) {
  switch (k) {
    case TBindKind::Char:
      return QVariant(QMetaType::fromType<QString>());
    case TBindKind::Date:
      return QVariant(QMetaType::fromType<QDate>());
    case TBindKind::Float:
      return QVariant(QMetaType::fromType<double>());
    case TBindKind::Integer:
      return QVariant(QMetaType::fromType<int>());
    case TBindKind::Null:
      break;
  }
  return QVariant();
}

const QString kEmptyText = QStringLiteral("");

QString Quoted(const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); }

}  // namespace

void TEX_StringDataset::FillFieldMap(TFW_FieldMap& map) const {
  map.Clear();
  for (const auto& f : Fields)
    AddMapField(map, f->ColumnName, f->DataType, f->Size, f->Decimals, QString(), QString());
}

QString TEX_StringDataset::GetInsertSql(const QString& tableName) const {
  const QString table = tableName.isEmpty() ? TableName : tableName;
  QString columns;
  QString params;
  for (int i = 0; i < Fields.Count(); ++i) {
    if (i > 0) {
      columns += QLatin1Char(',');
      params += QLatin1Char(',');
    }
    columns += QLatin1Char('"') + Fields[i]->ColumnName + QLatin1Char('"');
    params += QStringLiteral(":F") + QString::number(i);
  }
  return QStringLiteral("insert into \"") + table + QStringLiteral("\" (") + columns +
         QStringLiteral(") values (") + params + QLatin1Char(')');
}

bool TEX_StringDataset::WriteToDatabase(TFW_Framework& fw, const QString& tableName) {
  ErrorText.clear();
  Log.clear();
  WrittenCount = 0;
  FailedCount = 0;
  const QString sql = GetInsertSql(tableName);

  // A connection of its own, so the shared one keeps whatever transaction state it has.
  std::unique_ptr<TFW_Connection> conn = fw.NewConnection();
  conn->Database = fw.Connection.Database;
  QString error;
  if (!conn->Connect(&error))
    throw TKavrelError(
        QStringLiteral("Cannot connect to the database %1: %2").arg(conn->Database, error));
  if (!conn->StartTransaction(&error))
    throw TKavrelError(QStringLiteral("Cannot start a transaction on the database %1: %2")
                           .arg(conn->Database, error));

  bool ok = true;
  {
    TSystemFormatOnExit restore(fw.Info);
    TFW_Query q(*conn);  // forward-only: no row cache behind the insert
    if (!q.Prepare(sql, &error)) {
      // Without a statement (the table is missing, for one) no row can be written.
      ErrorText = error;
      conn->Rollback();
      conn->Disconnect();
      return false;
    }

    const TFW_FormatInfo dbFormat = fw.Info.DatabaseFormat;
    ApplyFormat(dbFormat);

    const int fieldCount = Fields.Count();
    std::vector<TBindKind> kinds(fieldCount);
    std::vector<QVariant> nulls(fieldCount);
    for (int i = 0; i < fieldCount; ++i) {
      kinds[i] = KindOf(*Fields[i]);
      nulls[i] = NullOf(kinds[i]);
    }

    int n = 0;
    First();
    while (!Eof) {
      for (int i = 0; i < fieldCount; ++i) {
        const TEX_StringDatasetField& f = *Fields[i];
        const TBindKind kind = kinds[i];
        if (kind == TBindKind::Null) {
          q.BindAt(i, nulls[i]);
          continue;
        }
        const QString cell = TrimControl(Columns[i][RecNo]);
        QVariant v;
        QString complaint;
        switch (kind) {
          case TBindKind::Char:
            // The driver binds a null string as NULL; an empty cell is an empty text.
            v = cell.isEmpty() ? kEmptyText : LeftText(cell, f.Size);
            break;
          case TBindKind::Date: {
            // The driver would store an unparsable date as its base date (1858-11-17) and
            // Firebird would reject "0000-00-00": bind NULL and say so, the row still goes in.
            QDate d;
            if (TryTextToDate(cell, dbFormat, d))
              v = d;
            else
              complaint = Quoted(cell) + QStringLiteral(" is not a valid date");
            break;
          }
          case TBindKind::Float: {
            double d = 0;
            if (TryTextToFloat(cell, dbFormat, d))
              v = d;
            else
              complaint = Quoted(cell) + QStringLiteral(" is not a valid floating point value");
            break;
          }
          case TBindKind::Integer: {
            int k = 0;
            if (TryTextToInt(cell, k))
              v = k;
            else
              complaint = Quoted(cell) + QStringLiteral(" is not a valid integer value");
            break;
          }
          case TBindKind::Null:
            break;
        }
        if (!complaint.isEmpty()) {
          AddLog(n, f.Name + QLatin1Char(' ') + complaint);
          q.BindAt(i, nulls[i]);
        } else {
          q.BindAt(i, v);
        }
      }

      if (!q.Exec(&error)) {
        // Keep what went in before the failing row.
        AddLog(n, QStringLiteral("COMMIT ") + error);
        conn->Commit();
        FailedCount = 1;
        ok = false;
        break;
      }
      ++WrittenCount;
      Status = QStringLiteral("Writing ") + Name + QLatin1Char(':') + QString::number(RecNo);
      ++n;
      Next();
      if (OnProgress) OnProgress();
    }
    q.Close();
  }

  if (ok && !conn->Commit(&error)) {
    conn->Rollback();
    // Nothing of this write stayed in the database.
    ErrorText = QStringLiteral("COMMIT ") + error;
    WrittenCount = 0;
    ok = false;
  }
  conn->Disconnect();
  return ok;
}
