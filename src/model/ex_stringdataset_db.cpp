// The dataset's database side: field map rows and the one-transaction insert of all rows.
#include <QDate>
#include <algorithm>
#include <cmath>
#include <optional>

#include "db/fw_db.h"
#include "db/fw_fastsql.h"
#include "model/ex_stringdataset.h"
#include "util/amount.h"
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

// The general date reader splits the text; a write of a large table spent much of its own
// time there. The common shape of the database notation is read directly; it is a subset of
// what the general reader accepts, with the same result, and everything else still goes
// through it.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool IsIsoDateFormat(const TFW_FormatInfo& f) {
  return f.ShortDateFormat.compare(QLatin1String("yyyy-mm-dd"), Qt::CaseInsensitive) == 0 &&
         f.DateSeparator == QLatin1Char('-');
}

bool ReadDate(const QString& s, const TFW_FormatInfo& f, bool iso, QDate& out) {
  if (iso && s.size() == 10 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-')) {
    int v[8];
    int k = 0;
    for (qsizetype i = 0; i < 10 && k < 8; ++i)
      if (i != 4 && i != 7) v[k++] = IsDigit(s[i]) ? s[i].unicode() - '0' : -1;
    bool digits = true;
    for (int x : v) digits = digits && x >= 0;
    if (digits) {
      const QDate d(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5],
                    v[6] * 10 + v[7]);
      if (d.isValid() && d.year() >= 1) {
        out = d;
        return true;
      }
      return false;
    }
  }
  return TryTextToDate(s, f, out);
}

QString Quoted(const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); }

// An invoice line's R8 (R6 + R7) and R10 (R8 - R9), an empty amount counting as 0. Written
// with the line, the calculation finds them right and rewrites none of the lines (every
// rewritten row costs a record version); it still recomputes them, so a value that differs
// here (a rounding, an amount out of range) is corrected there.
struct TDerivedAmounts {
  int R6 = -1, R7 = -1, R8 = -1, R9 = -1, R10 = -1;
  bool Active() const { return R6 >= 0 && R7 >= 0 && R8 >= 0 && R9 >= 0 && R10 >= 0; }
};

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
  // What an earlier write found is found again now; the load's own issues stay.
  std::erase_if(Issues, [](const TValueIssue& i) { return i.FromWrite; });
  const QString sql = GetInsertSql(tableName);

  // A connection of its own, so the shared one keeps whatever transaction state it has.
  std::unique_ptr<TFW_Connection> conn = fw.NewConnection();
  conn->Database = fw.Connection.Database;
  QString error;
  if (!conn->Connect(&error))
    throw TKavrelError(
        QStringLiteral("Cannot connect to the database %1: %2").arg(conn->Database, error));
  // The rows go in through the client directly: through the Qt driver a large table cost
  // several times the database's own work (see db/fw_fastsql.h).
  TFW_FastTransaction tr(*conn);
  if (!tr.Start(&error))
    throw TKavrelError(QStringLiteral("Cannot start a transaction on the database %1: %2")
                           .arg(conn->Database, error));

  bool ok = true;
  {
    TSystemFormatOnExit restore(fw.Info);
    TFW_FastQuery q(tr);
    if (!q.Prepare(sql, &error)) {
      // Without a statement (the table is missing, for one) no row can be written.
      ErrorText = error;
      tr.Rollback();
      conn->Disconnect();
      return false;
    }

    const TFW_FormatInfo dbFormat = fw.Info.DatabaseFormat;
    const bool isoDates = IsIsoDateFormat(dbFormat);
    ApplyFormat(dbFormat);
    const QString statusPrefix = QStringLiteral("Writing ") + Name + QLatin1Char(':');

    const int fieldCount = Fields.Count();
    std::vector<TBindKind> kinds(fieldCount);
    for (int i = 0; i < fieldCount; ++i) kinds[i] = KindOf(*Fields[i]);
    TDerivedAmounts derived;
    if (Name == QLatin1String("Racun") && tableName.isEmpty()) {
      // R8 and R10 are not taken from the rows (their kind is Null): only their columns.
      for (int i = 0; i < fieldCount; ++i) {
        const QString& c = Fields[i]->ColumnName;
        const bool source =
            c == QLatin1String("R6") || c == QLatin1String("R7") || c == QLatin1String("R9");
        if (source && kinds[i] != TBindKind::Float) continue;
        int* slot = c == QLatin1String("R6")    ? &derived.R6
                    : c == QLatin1String("R7")  ? &derived.R7
                    : c == QLatin1String("R8")  ? &derived.R8
                    : c == QLatin1String("R9")  ? &derived.R9
                    : c == QLatin1String("R10") ? &derived.R10
                                                : nullptr;
        if (slot) *slot = i;
      }
    }
    // The amount bound for each field of the row in cents; 0 for an empty or refused one.
    std::vector<qint64> amounts(fieldCount, 0);

    int n = 0;
    First();
    while (!Eof) {
      // An event handler changed the rows under the write: the rows written so far may not
      // belong with the rest, so none of them stays.
      if (RecNo < 0 || RecNo >= RecordCount) {
        ErrorText = QStringLiteral("The rows of %1 changed during the write; nothing was written")
                        .arg(Name);
        tr.Rollback();
        WrittenCount = 0;
        ok = false;
        break;
      }
      for (int i = 0; i < fieldCount; ++i) {
        const TEX_StringDatasetField& f = *Fields[i];
        const TBindKind kind = kinds[i];
        if (kind == TBindKind::Null) {
          q.SetNull(i);
          continue;
        }
        const QString cell = TrimControl(Columns[i].at(RecNo));
        QString complaint;
        // What the user is told: nothing for an empty cell (a missing value is the check's
        // to report), otherwise why the value did not go in as typed.
        std::optional<TIssueKind> issue;
        switch (kind) {
          case TBindKind::Char:
            // An empty cell is an empty text, not NULL. A value longer than the report
            // allows is never cut to fit: it goes in empty and is named.
            if (cell.size() <= f.Size || TextLength(cell) <= f.Size) {
              q.SetText(i, cell);
            } else {
              q.SetText(i, QString());
              issue = TIssueKind::TooLong;
              AddLog(n, f.Name + QLatin1Char(' ') + Quoted(cell) +
                            QStringLiteral(" is longer than %1 characters").arg(f.Size));
            }
            break;
          case TBindKind::Date: {
            // The Qt driver stored an unparsable date as its base date (1858-11-17) and
            // Firebird would reject "0000-00-00": bind NULL and say so, the row still goes in.
            QDate d;
            if (ReadDate(cell, dbFormat, isoDates, d)) {
              q.SetDate(i, d);
            } else {
              complaint = Quoted(cell) + QStringLiteral(" is not a valid date");
              issue = TIssueKind::NotDate;
            }
            break;
          }
          case TBindKind::Float: {
            amounts[i] = 0;
            if (f.DataType == QLatin1String("CURRENCY")) {
              // Money goes in as the exact decimal text of its cents: a double of the cents
              // would round an amount of 16 digits and more.
              // By the amount rule: what the load kept as typed (1.234, 5.) is refused here.
              std::optional<qint64> cents =
                  dbFormat.DecimalSeparator == QLatin1Char('.')
                      ? kavrel::SqlAmountCents(cell)
                      : kavrel::CentsOfText(cell, dbFormat.DecimalSeparator);
              if (!cents) {
                // A number the rule reads exactly that does not fit 64 bits of cents, or none.
                const bool number =
                    kavrel::ReadAmount(cell, dbFormat.DecimalSeparator == QLatin1Char('.')
                                                 ? kavrel::TAmountNotation::Sql
                                                 : kavrel::TAmountNotation::Local)
                        .How == TValueRead::Exact;
                complaint = Quoted(cell) +
                            (number ? QStringLiteral(" is out of range for the column")
                                    : QStringLiteral(" is not a valid floating point value"));
                issue = number ? TIssueKind::OutOfRange : TIssueKind::NotNumber;
              } else {
                q.SetText(i, kavrel::CentsText(*cents));
                amounts[i] = *cents;
              }
              break;
            }
            double d = 0;
            if (!TryTextToFloat(cell, dbFormat, d)) {
              complaint = Quoted(cell) + QStringLiteral(" is not a valid floating point value");
              issue = TIssueKind::NotNumber;
            } else if (!q.SetDouble(i, d)) {
              complaint = Quoted(cell) + QStringLiteral(" is out of range for the column");
              issue = TIssueKind::OutOfRange;
            }
            break;
          }
          case TBindKind::Integer: {
            int k = 0;
            if (!TryTextToInt(cell, k)) {
              complaint = Quoted(cell) + QStringLiteral(" is not a valid integer value");
              issue = TIssueKind::NotInteger;
            } else if (!q.SetInt(i, k)) {
              complaint = Quoted(cell) + QStringLiteral(" is out of range for the column");
              issue = TIssueKind::OutOfRange;
            }
            break;
          }
          case TBindKind::Null:
            break;
        }
        if (!complaint.isEmpty()) {
          AddLog(n, f.Name + QLatin1Char(' ') + complaint);
          q.SetNull(i);
        }
        // A value the load named already is not named twice.
        if (issue && !cell.isEmpty() &&
            std::none_of(Issues.begin(), Issues.end(),
                         [&](const TValueIssue& x) { return x.Row == RecNo && x.Field == i; })) {
          AddIssue(i, *issue, Columns[i].at(RecNo));
          Issues.back().FromWrite = true;
        }
      }

      if (derived.Active()) {
        // In cents, exact; a sum beyond 64 bits goes in as NULL and the calculation, which
        // recomputes it, says so.
        qint64 r8 = 0, r10 = 0;
        const bool r8Fits = kavrel::AddCents(amounts[derived.R6], amounts[derived.R7], &r8);
        const bool r10Fits = r8Fits && !__builtin_sub_overflow(r8, amounts[derived.R9], &r10);
        if (r8Fits)
          q.SetText(derived.R8, kavrel::CentsText(r8));
        else
          q.SetNull(derived.R8);
        if (r10Fits)
          q.SetText(derived.R10, kavrel::CentsText(r10));
        else
          q.SetNull(derived.R10);
      }

      if (!q.Exec(&error)) {
        // Keep what went in before the failing row.
        AddLog(n, QStringLiteral("COMMIT ") + error);
        QString commitError;
        if (!tr.Commit(&commitError)) {
          // The rows before the failing one did not stay either: say so, count none.
          tr.Rollback();
          AddLog(n, QStringLiteral("COMMIT ") + commitError);
          WrittenCount = 0;
        }
        FailedCount = 1;
        ok = false;
        break;
      }
      ++WrittenCount;
      Status = statusPrefix + QString::number(RecNo);
      ++n;
      Next();
      if (OnProgress) OnProgress();
    }
  }

  if (ok && !tr.Commit(&error)) {
    tr.Rollback();
    // Nothing of this write stayed in the database.
    ErrorText = QStringLiteral("COMMIT ") + error;
    WrittenCount = 0;
    ok = false;
  }
  conn->Disconnect();
  return ok;
}
