#include "xml/writer/xmlfill.h"

#include <cmath>
#include <cstdlib>

#include "db/fw_db.h"
#include "model/checkdata.h"
#include "model/exactnumerics.h"
#include "util/amount.h"
#include "util/fw_utils.h"
#include "xml/writer/xmlwriter.h"

namespace kavrel::xmlfill {

// Elements the schema lets a report leave out, and whose empty text it refuses (a phone
// number or an e-mail address must match a pattern). A line holding nothing but such an
// element is dropped when its value is empty, so that a report without a fax number
// still validates; the reader then finds the field empty, as it was. The taxpayer is named
// either by a name (a company) or by a first and last name (a natural person): the one left
// empty is left out.
const QSet<QByteArray>& OptionalWhenEmpty() {
  static const QSet<QByteArray> keys = {"POREZNIOBVEZNIK-EMAIL", "IZVJESCESASTAVIO-TELEFON",
                                        "IZVJESCESASTAVIO-FAX",  "IZVJESCESASTAVIO-EMAIL",
                                        "POREZNIOBVEZNIK-IME",   "POREZNIOBVEZNIK-PREZIME",
                                        "POREZNIOBVEZNIK-NAZIV"};
  return keys;
}

namespace {

// Digits of n before p, right to left, at least `width` of them; the new start.
char* PutDigits(char* p, unsigned long long n, int width) {
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
    --width;
  } while (n > 0 || width > 0);
  return p;
}

// Whole cents below this many units are written here; larger amounts (none the form takes)
// go to the general formatter.
constexpr long long kMaxCentsUnits = 10'000'000'000'000LL;

// "0.00" of whole cents at the end of out.
void PutCents(long long cents, QByteArray* out) {
  const unsigned long long c = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents)
                                         : static_cast<unsigned long long>(cents);
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = PutDigits(end, c % 100, 2);
  *--p = '.';
  p = PutDigits(p, c / 100, 1);
  if (cents < 0) *--p = '-';
  Put(*out, p, end - p);
}

// "0.00" of an amount the database holds in whole cents, without the general formatter:
// a large report has a million of them. Anything else goes to FormatFloat.
bool CentsText(double v, QByteArray* out) {
  if (!std::isfinite(v) || std::fabs(v) >= static_cast<double>(kMaxCentsUnits)) return false;
  const double scaled = v * 100.0;
  const double cents = std::round(scaled);
  if (std::fabs(scaled - cents) > 1e-6) return false;
  out->clear();
  PutCents(static_cast<long long>(cents), out);
  return true;
}

QByteArray AmountText(double v) {
  QByteArray r;
  if (CentsText(v, &r)) return r;
  return FormatFloat(QStringLiteral("0.00"), v, UtilsInfo().SqlFormat).toUtf8();
}

// yyyy-mm-dd of a date at the end of out; false (nothing written) for a year outside 1..9999.
bool PutDate(const QDate& d, QByteArray* out) {
  int year = 0, month = 0, day = 0;
  d.getDate(&year, &month, &day);
  if (year < 1 || year > 9999) return false;
  char buf[10];
  char* const end = buf + sizeof buf;
  char* p = PutDigits(end, static_cast<unsigned>(day), 2);
  *--p = '-';
  p = PutDigits(p, static_cast<unsigned>(month), 2);
  *--p = '-';
  p = PutDigits(p, static_cast<unsigned>(year), 4);
  Put(*out, p, end - p);
  return true;
}

QByteArray DateText(const QDate& d) {
  if (!d.isValid()) return QByteArray();
  QByteArray out;
  if (!PutDate(d, &out)) return d.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
  return out;
}

// True when the text goes into the document as it is: nothing to escape, nothing XML
// forbids. Most values are so, and skip the copies of the general path.
bool PlainXmlText(const QString& s) {
  for (const QChar ch : s) {
    const char16_t c = ch.unicode();
    if (c < 0x20) {
      if (c != 0x09 && c != 0x0A && c != 0x0D) return false;
    } else if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
      return false;
    } else if (c >= 0xD800 && (c < 0xE000 || c >= 0xFFFE)) {
      return false;  // surrogates (pairs included) and U+FFFE, U+FFFF: the general path
    }
  }
  return true;
}

}  // namespace

// The text of a database value in the written form: "0.00" amounts, yyyy-mm-dd dates,
// decimal integers, stored text; XML-escaped and without the characters XML forbids, so
// that no value can break the document. *dropped tells whether any were left out.
QByteArray ValueBytes(const TEX_StringDatasetField& f, const QVariant& v, bool* dropped) {
  QString s;
  if (f.IsNumeric) {
    if (v.isNull()) return QByteArrayLiteral("0.00");
    // Exact decimal text (a driver that keeps the decimals) is written to the cent as it is.
    if (v.typeId() == QMetaType::QString) {
      if (const std::optional<qint64> cents = kavrel::CentsOfText(v.toString().trimmed())) {
        QByteArray r;
        PutCents(*cents, &r);
        return r;
      }
    }
    double d = 0;
    if (VariantToNumber(v, d)) return AmountText(d);
    s = v.toString();
  } else if (v.isNull()) {
    return QByteArray();
  } else {
    switch (v.typeId()) {
      case QMetaType::QDate:
        return DateText(v.toDate());
      case QMetaType::QDateTime:
        return DateText(v.toDateTime().date());
      case QMetaType::Int:
      case QMetaType::LongLong:
        // An invoice due after the cut-off date is not late: the form's days of delay are
        // never negative (the tax authority's schema refuses them), while the database
        // keeps the signed difference for the printed report.
        if (f.Name == QLatin1String("R5") && v.toLongLong() < 0) return QByteArrayLiteral("0");
        return QByteArray::number(v.toLongLong());
      case QMetaType::QByteArray:
        s = QString::fromUtf8(v.toByteArray());
        break;
      default:
        s = v.toString();
    }
  }
  if (PlainXmlText(s)) return s.toUtf8();
  int n = 0;
  const QString allowed = XmlAllowedChars(s, &n);
  *dropped = n > 0;
  return XmlEscape(allowed).toUtf8();
}

using TRawType = TFW_FastQuery::TRaw::TType;

namespace {

// True when UTF-8 text goes into the document as it is: nothing to escape, nothing XML
// forbids, no line break (which becomes CR LF), every character of one or two bytes (the
// letters of Croatian names). Anything else takes the general path.
bool PlainUtf8(const char* p, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20) {
      if (c != 0x09) return false;
    } else if (c < 0x80) {
      if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
    } else {
      // A lead byte of two (not an overlong C0, C1) and its continuation byte.
      if (c < 0xC2 || c > 0xDF || i + 1 >= n) return false;
      const auto next = static_cast<unsigned char>(p[++i]);
      if ((next & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

}  // namespace

// The written form of a value (ValueBytes, its line breaks as AppendNormalized leaves them)
// at the end of out, straight from a fast query's row buffer, for the types the report
// tables hold: text, whole numbers and amounts in cents, dates. False, with nothing
// written, where ValueBytes must decide.
bool PutRawValue(const TEX_StringDatasetField& f, const TFW_FastQuery::TRaw& v, QByteArray& out) {
  using T = TRawType;
  switch (v.Type) {
    case T::Null:
      if (f.IsNumeric) Put(out, "0.00", 4);
      return true;
    case T::Integer: {
      if (!f.IsNumeric) {
        if (v.Scale != 0) return false;
        // The days of delay: see ValueBytes.
        const bool late = v.Integer >= 0 || f.Name != QLatin1String("R5");
        const unsigned long long n = v.Integer < 0
                                         ? 0ULL - static_cast<unsigned long long>(v.Integer)
                                         : static_cast<unsigned long long>(v.Integer);
        char buf[24];
        char* const end = buf + sizeof buf;
        char* p = PutDigits(end, late ? n : 0, 1);
        if (late && v.Integer < 0) *--p = '-';
        Put(out, p, end - p);
        return true;
      }
      // Every amount the database holds, to the cent: no double on the way.
      const std::optional<qint64> cents = kavrel::ScaledToCents(v.Integer, v.Scale);
      if (!cents) return false;
      PutCents(*cents, &out);
      return true;
    }
    case T::Date:
      return !f.IsNumeric && PutDate(QDate::fromJulianDay(v.JulianDay), &out);
    case T::Text:
      if (f.IsNumeric || !PlainUtf8(v.Text, v.Size)) return false;
      Put(out, v.Text, v.Size);
      return true;
    default:
      return false;
  }
}

// Values of a fast query's current row as the check keeps them (model/checkdata.h), from the
// row buffer where its type allows.
std::optional<qint64> RawInt(const TFW_FastQuery& q, int c) {
  const TFW_FastQuery::TRaw v = q.Raw(c);
  if (v.Type == TRawType::Null) return std::nullopt;
  if (v.Type == TRawType::Integer && v.Scale == 0) return v.Integer;
  return kavrel::CheckInt(q.Value(c));
}
std::optional<qint64> RawNumber(const TFW_FastQuery& q, int c) {
  const TFW_FastQuery::TRaw v = q.Raw(c);
  if (v.Type == TRawType::Null) return std::nullopt;
  if (v.Type == TRawType::Integer) return kavrel::ScaledToCents(v.Integer, v.Scale);
  return kavrel::CheckNumber(q.Value(c));
}
QDate RawDate(const TFW_FastQuery& q, int c) {
  const TFW_FastQuery::TRaw v = q.Raw(c);
  if (v.Type == TRawType::Null) return QDate();
  if (v.Type == TRawType::Date) return QDate::fromJulianDay(v.JulianDay);
  return kavrel::CheckDate(q.Value(c));
}
QString RawText(const TFW_FastQuery& q, int c) {
  const TFW_FastQuery::TRaw v = q.Raw(c);
  if (v.Type == TRawType::Null) return QString();
  if (v.Type == TRawType::Text) return QString::fromUtf8(v.Text, v.Size);
  return q.Value(c).toString();
}

// The columns of a table as the database's catalogue has them, each with its length in
// bytes when it is text of the UTF8 set (else 0); empty when there is no such table. Read on
// the Firebird client: the Qt driver's description of a row asks the catalogue once per
// column.
QHash<QString, int> TableColumns(TFW_FastTransaction& t, const QString& table) {
  QHash<QString, int> columns;
  TFW_FastQuery q(t);
  QString error;
  if (!q.Prepare(
          QStringLiteral("select trim(rf.rdb$field_name), iif(f.rdb$field_type in (14, 37) and "
                         "cs.rdb$character_set_name = 'UTF8', f.rdb$field_length, 0) "
                         "from rdb$relation_fields rf "
                         "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                         "left join rdb$character_sets cs "
                         "on cs.rdb$character_set_id = f.rdb$character_set_id "
                         "where rf.rdb$relation_name = :T"),
          &error) ||
      (q.SetText(0, table), !q.Exec(&error)))
    throw TKavrelError(DbErrorText(error));
  for (; !q.Eof();) {
    columns.insert(q.Value(0).toString().toUpper(), q.Value(1).toInt());
    if (!q.Next(&error)) throw TKavrelError(DbErrorText(error));
  }
  return columns;
}

// The select list of a bulk read: text columns of the UTF8 set come as their bytes (OCTETS),
// which are the UTF-8 text the engine would give, without its counting and padding of every
// character (a tenth of the document's time). A column of another set is selected as it is
// and transliterated by the engine.
QString SelectList(const QHash<QString, int>& table, const QStringList& columns) {
  QStringList list;
  for (const QString& c : columns) {
    const int bytes = table.value(c.toUpper(), 0);
    list << (bytes > 0 && bytes <= 32765 ? QStringLiteral("cast(%1 as varchar(%2) character set "
                                                          "octets) as %1")
                                               .arg(c)
                                               .arg(bytes)
                                         : c);
  }
  return list.join(QLatin1Char(','));
}

void OpenOrThrow(TFW_Query& q, const QString& sql) {
  QString error;
  if (!q.Open(sql, &error)) throw TKavrelError(DbErrorText(error));
}

void FillFromTables(TKavrelCore& core, const QByteArray& text, const QStringList& entries,
                    bool lines, QByteArray& out) {
  TFiller filler;
  std::vector<int> tables;
  for (const QString& e : entries) tables.push_back(filler.AddTable(core, e));
  filler.Compile(text);
  for (int t : tables) {
    // Amounts (the form's totals) as their exact text: ValueBytes writes them to the cent.
    if (!core.Fw.Connection.Connected()) core.Fw.Connection.Connect();
    kavrel::ExactNumerics exact(core.Fw.Connection);
    TFW_Query q(core.Fw.Connection);
    OpenOrThrow(q, QStringLiteral("select * from ") + filler.Table(t).TableName);
    filler.Resolve(t, q, filler.Table(t).TableName);
    filler.Read(t, q);
  }
  if (lines)
    filler.AppendLines(out);
  else
    filler.AppendRaw(out);
}

}  // namespace kavrel::xmlfill
