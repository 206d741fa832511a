// The small SQL helpers every step uses.
#include "db/fw_sql.h"

#include <QMetaType>
#include <QSqlField>
#include <cmath>
#include <limits>

#include "util/fw_error.h"
#include "util/fw_utils.h"

// The driver's message goes through DbErrorText exactly once, here, so callers take the text they
// get back as finished. A null error drops the message.
bool ExecSqlOn(TFW_Connection& c, const QString& sql, QString* error) {
  TFW_Query q(c);
  QString e;
  if (q.ExecDirect(sql, &e)) return true;
  if (error) *error = DbErrorText(e);
  return false;
}

// ExecSqlOn has already put the text into its final form, so it is passed on and shown unchanged.
// quiet suppresses only the display: error is filled either way.
bool ExecSql(TFW_Framework& fw, const QString& sql, QString* error, bool quiet) {
  QString e;
  if (ExecSqlOn(fw.Connection, sql, &e)) return true;
  if (error) *error = e;
  if (!quiet) fw.ShowError(e);
  return false;
}

// Attaching closes whatever q still had open and moves it to the framework's own connection, so a
// query made for another connection can be handed in.
bool OpenSql(TFW_Framework& fw, TFW_Query& q, const QString& sql) {
  q.Attach(fw.Connection);
  QString e;
  if (q.Open(sql, &e)) return true;
  fw.ShowError(DbErrorText(e));
  return false;
}

QString SelectText(TFW_Framework& fw, const QString& sql) {
  TFW_Query q(fw.Connection);
  if (!OpenSql(fw, q, sql) || q.Eof()) return QString();
  const QVariant v = q.Value(0);
  if (v.isNull()) return QString();
  // Text held in a BLOB column can arrive as raw bytes, which are read as UTF-8; other values use
  // Qt's own conversion.
  const QString s =
      v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
  return TrimControl(s);
}

int SelectInteger(TFW_Framework& fw, const QString& sql) {
  TFW_Query q(fw.Connection);
  if (!OpenSql(fw, q, sql) || q.Eof()) return 0;
  const QVariant v = q.Value(0);
  // A NULL reads as 0, as a field's integer value does; text that is no number is the
  // caller's problem and is raised.
  if (v.isNull()) return 0;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. The range is tested
      // before the cast because converting an out-of-range double to int is undefined.
      const double d = std::trunc(v.toDouble());
      if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw TKavrelError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
      return static_cast<int>(d);
    }
    default:
      break;
  }
  const QString s = TrimControl(
      v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString());
  // Text that is empty after trimming counts as 0, like a NULL, and does not raise.
  if (s.isEmpty()) return 0;
  int out = 0;
  if (!TryTextToInt(s, out))
    throw TKavrelError(QStringLiteral("'%1' is not a valid integer value").arg(s));
  return out;
}

std::vector<std::pair<QString, QString>> SetNumericDisplayFormats(const QSqlRecord& rec) {
  std::vector<std::pair<QString, QString>> out;
  for (int i = 0; i < rec.count(); ++i) {
    const QSqlField f = rec.field(i);
    switch (f.metaType().id()) {
      case QMetaType::Double:
      case QMetaType::Float:
      case QMetaType::LongLong:
      case QMetaType::Int:
        break;
      default:
        continue;
    }
    // The driver reports a NUMERIC column's scale as the field's precision; a negative
    // value means it is not known, and the field keeps its format.
    const int scale = f.precision();
    // A scale of 2 gives "0.00". Whole-number columns have scale 0 and get no entry, so the result
    // can be shorter than the record.
    if (scale <= 0) continue;
    out.emplace_back(f.name(), QStringLiteral("0.") + QString(scale, QChar('0')));
  }
  return out;
}
