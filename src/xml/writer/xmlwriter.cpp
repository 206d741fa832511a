#include "xml/writer/xmlwriter.h"

#include <QHash>
#include <QMetaType>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "check/checkdata.h"
#include "check/schemacheck.h"
#include "db/fw_db.h"
#include "db/fw_fastsql.h"
#include "model/catalogue.h"
#include "model/core.h"
#include "model/exactnumerics.h"
#include "util/amount.h"
#include "util/fw_error.h"
#include "util/fw_files.h"
#include "util/fw_utils.h"
#include "xml/dbf/tpltable.h"

namespace {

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

// Bytes at the end of out, the buffer grown by doubling: the appends of a large document
// (tens of millions, most of a few bytes) cost more through QByteArray's general insert.
void Put(QByteArray& out, const char* p, qsizetype n) {
  const qsizetype at = out.size();
  if (out.capacity() - at < n) out.reserve(std::max<qsizetype>(2 * out.capacity(), at + n));
  out.resize(at + n);
  std::memcpy(out.data() + at, p, static_cast<size_t>(n));
}
void Put(QByteArray& out, const QByteArray& v) { Put(out, v.constData(), v.size()); }

// Line breaks inside a value become CR LF like every other line end of the file.
void AppendNormalized(const QByteArray& v, QByteArray& out) {
  bool breaks = false;
  for (const char c : v)
    if (c == '\r' || c == '\n') breaks = true;
  if (!breaks) {
    Put(out, v);
    return;
  }
  for (qsizetype i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
}

// A fragment split into lines, each line into literal text and placeholders. Values are
// inserted in one pass, so a value that happens to look like a placeholder stays text.
class TFragment {
 public:
  void Compile(const QByteArray& text, const QHash<QByteArray, int>& keys,
               const QSet<int>& optional) {
    lines_.clear();
    qsizetype i = 0;
    while (i < text.size()) {
      qsizetype e = i;
      while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
      Line line;
      line.Parts = Split(text.mid(i, e - i), keys);
      if (e < text.size()) {
        const qsizetype len = text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1;
        line.Break = text.mid(e, len);
        e += len;
      }
      line.DropWhenEmpty = OptionalValue(line.Parts, optional);
      lines_.push_back(std::move(line));
      i = e;
    }
    // Without a line that may be dropped, the filled lines are one run of literals and
    // values: the literal text between two values (a line's end, the next one's start) is
    // copied in one piece.
    run_.clear();
    runs_ = true;
    for (const Line& l : lines_)
      if (l.DropWhenEmpty >= 0) runs_ = false;
    if (!runs_) return;
    auto literal = [this](const QByteArray& text) {
      if (run_.empty() || run_.back().Value >= 0) run_.push_back({QByteArray(), -1});
      run_.back().Literal += text;
    };
    for (const Line& l : lines_) {
      for (const Part& p : l.Parts) {
        if (p.Value < 0)
          literal(p.Literal);
        else
          run_.push_back(p);
      }
      literal(QByteArrayLiteral("\r\n"));
    }
  }

  bool Uses(int value) const {
    for (const Line& l : lines_)
      for (const Part& p : l.Parts)
        if (p.Value == value) return true;
    return false;
  }

  // The filled text, every other byte as it stands.
  void AppendRaw(const std::vector<QByteArray>& values, QByteArray& out) const {
    for (const Line& l : lines_) {
      for (const Part& p : l.Parts) out += p.Value < 0 ? p.Literal : values[p.Value];
      out += l.Break;
    }
  }

  // Whether the lines are one run (no line may be dropped); then AppendRun writes them with
  // value(index, out) putting each value.
  bool Runs() const { return runs_; }
  template <class F>
  void AppendRun(const F& value, QByteArray& out) const {
    for (const Part& p : run_) {
      if (p.Value < 0)
        Put(out, p.Literal);
      else
        value(p.Value, out);
    }
  }

  // The filled lines, each ended by CR LF.
  void AppendLines(const std::vector<QByteArray>& values, QByteArray& out) const {
    if (runs_) {
      for (const Part& p : run_) {
        if (p.Value < 0)
          Put(out, p.Literal);
        else
          AppendNormalized(values[p.Value], out);
      }
      return;
    }
    for (const Line& l : lines_) {
      if (l.DropWhenEmpty >= 0 && values[l.DropWhenEmpty].isEmpty()) continue;
      for (const Part& p : l.Parts) {
        if (p.Value < 0)
          Put(out, p.Literal);
        else
          AppendNormalized(values[p.Value], out);
      }
      Put(out, "\r\n", 2);
    }
  }

 private:
  struct Part {
    QByteArray Literal;
    int Value = -1;
  };
  struct Line {
    std::vector<Part> Parts;
    QByteArray Break;
    int DropWhenEmpty = -1;
  };

  static std::vector<Part> Split(const QByteArray& line, const QHash<QByteArray, int>& keys) {
    std::vector<Part> parts;
    QByteArray literal;
    qsizetype i = 0;
    while (i < line.size()) {
      if (line[i] == '{') {
        const qsizetype close = line.indexOf('}', i + 1);
        if (close > i) {
          const auto it = keys.constFind(line.mid(i + 1, close - i - 1));
          if (it != keys.constEnd()) {
            if (!literal.isEmpty()) parts.push_back({literal, -1});
            literal.clear();
            parts.push_back({QByteArray(), it.value()});
            i = close + 1;
            continue;
          }
        }
      }
      literal += line[i];
      ++i;
    }
    if (!literal.isEmpty()) parts.push_back({literal, -1});
    return parts;
  }

  // The value index when the line is just "<Tag>{placeholder}</Tag>" of an optional field.
  static int OptionalValue(const std::vector<Part>& parts, const QSet<int>& optional) {
    if (parts.size() != 3 || parts[0].Value >= 0 || parts[2].Value >= 0) return -1;
    if (!optional.contains(parts[1].Value)) return -1;
    static const QRegularExpression open(QStringLiteral("^[ \\t]*<([A-Za-z_][A-Za-z0-9_.-]*)>$"));
    const QRegularExpressionMatch m = open.match(QString::fromUtf8(parts[0].Literal));
    if (!m.hasMatch()) return -1;
    const QString close = QStringLiteral("</") + m.captured(1) + QLatin1Char('>');
    return QString::fromUtf8(parts[2].Literal).trimmed() == close ? parts[1].Value : -1;
  }

  std::vector<Line> lines_;
  bool runs_ = false;
  std::vector<Part> run_;  // with runs_: the lines as one sequence of parts
};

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

// Values of a fast query's current row as the check keeps them (check/checkdata.h), from the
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

// The placeholders of one catalogue entry inside a fragment's value list.
struct TTableBinding {
  QString TableName;
  std::vector<const TEX_StringDatasetField*> Fields;
  std::vector<int> Columns;  // per field, its column in the current query
  std::vector<bool> Used;    // per field, whether the fragment holds its placeholder
  int FirstValue = 0;
  // The fields that name a row in the log (K1, R1), where the table has them.
  std::vector<int> RowKeys;
};

// Fills one fragment from the rows of one or several tables.
class TFiller {
 public:
  int AddTable(TKavrelCore& core, const QString& entryName) {
    core_ = &core;
    TXInfo entry;
    core.Catalogue.FindTable(entryName, entry);
    if (!entry.Data)
      throw TKavrelError(QStringLiteral("Nepoznata tablica izvještaja: %1").arg(entryName));
    TTableBinding t;
    t.TableName = entry.Data->TableName;
    t.FirstValue = static_cast<int>(values_.size());
    for (const auto& f : entry.Data->Fields) {
      const QByteArray key = (t.TableName + QLatin1Char('-') + f->ColumnName).toUtf8();
      const int index = static_cast<int>(values_.size());
      // Two fields of one entry with the same column: the first one fills it, as the
      // replacement in field order would.
      if (!keys_.contains(key)) {
        keys_.insert(key, index);
        if (OptionalWhenEmpty().contains(key)) optional_.insert(index);
      }
      if (f->Name == QLatin1String("K1") || f->Name == QLatin1String("R1"))
        t.RowKeys.push_back(static_cast<int>(t.Fields.size()));
      t.Fields.push_back(f.get());
      values_.emplace_back();
    }
    tables_.push_back(std::move(t));
    return static_cast<int>(tables_.size()) - 1;
  }

  void Compile(const QByteArray& text) {
    fragment_.Compile(text, keys_, optional_);
    for (TTableBinding& t : tables_) {
      t.Used.assign(t.Fields.size(), false);
      for (size_t i = 0; i < t.Fields.size(); ++i)
        t.Used[i] = fragment_.Uses(t.FirstValue + static_cast<int>(i));
    }
  }

  const TTableBinding& Table(int t) const { return tables_[t]; }

  // A column the catalogue expects but the table (its columns as TableColumns gives them)
  // lacks ends the command.
  void Require(int t, const QHash<QString, int>& columns, const QString& table) const {
    if (columns.isEmpty())
      throw TKavrelError(QStringLiteral("U bazi projekta nema tablice %1").arg(table));
    for (const TEX_StringDatasetField* f : tables_[t].Fields)
      if (!columns.contains(f->ColumnName.toUpper()))
        throw TKavrelError(QStringLiteral("U tablici %1 nema stupca %2").arg(table, f->ColumnName));
  }

  // Finds the table's columns in the query on source; a column the catalogue expects but
  // the table lacks ends the command.
  void Resolve(int t, const TFW_Query& q, const QString& source) {
    TTableBinding& b = tables_[t];
    const QSqlRecord rec = q.Record();
    b.Columns.assign(b.Fields.size(), -1);
    for (size_t i = 0; i < b.Fields.size(); ++i) {
      b.Columns[i] = rec.indexOf(b.Fields[i]->ColumnName);
      if (b.Columns[i] < 0)
        throw TKavrelError(
            QStringLiteral("U tablici %1 nema stupca %2").arg(source, b.Fields[i]->ColumnName));
    }
  }

  // The columns a query on the table has to select for the fragment, and those named in
  // `also`, each once; every such field gets its position in that list, the others none.
  QStringList SelectColumns(int t, const QStringList& also) {
    TTableBinding& b = tables_[t];
    QStringList columns;
    b.Columns.assign(b.Fields.size(), -1);
    for (size_t i = 0; i < b.Fields.size(); ++i) {
      const QString& name = b.Fields[i]->ColumnName;
      if (!b.Used[i] && !also.contains(name)) continue;
      qsizetype at = columns.indexOf(name);
      if (at < 0) {
        at = columns.size();
        columns << name;
      }
      b.Columns[i] = static_cast<int>(at);
    }
    return columns;
  }

  // Values from the query's current row; a query without rows gives NULL everywhere. A
  // value that lost characters XML forbids gets a log line naming its table and field.
  // Q is TFW_Query (after Resolve), or TFW_FastQuery over the columns of SelectColumns.
  template <class Q>
  void Read(int t, const Q& q) {
    const TTableBinding& b = tables_[t];
    for (size_t i = 0; i < b.Fields.size(); ++i) {
      if (!b.Used[i]) continue;
      QByteArray& value = values_[b.FirstValue + i];
      if constexpr (std::is_same_v<Q, TFW_FastQuery>) {
        value.resize(0);
        if (!q.Eof() && PutRawValue(*b.Fields[i], q.Raw(b.Columns[i]), value)) continue;
      }
      value = GeneralValue(b, i, q);
    }
  }

  // Read and AppendLines in one, each value written straight into out where the row
  // buffer's type allows: the invoices of a large report are a million values.
  void Write(int t, const TFW_FastQuery& q, QByteArray& out) {
    const TTableBinding& b = tables_[t];
    const auto last = b.FirstValue + static_cast<int>(b.Fields.size());
    if (q.Eof() || !fragment_.Runs()) {
      Read(t, q);
      AppendLines(out);
      return;
    }
    fragment_.AppendRun(
        [&](int value, QByteArray& to) {
          if (value < b.FirstValue || value >= last) {  // of another table: as it was read
            AppendNormalized(values_[value], to);
            return;
          }
          const size_t i = static_cast<size_t>(value - b.FirstValue);
          if (!PutRawValue(*b.Fields[i], q.Raw(b.Columns[i]), to))
            AppendNormalized(GeneralValue(b, i, q), to);
        },
        out);
  }

  void AppendRaw(QByteArray& out) const { fragment_.AppendRaw(values_, out); }
  void AppendLines(QByteArray& out) const { fragment_.AppendLines(values_, out); }

 private:
  // ValueBytes of a field of the current row (NULL after the last row).
  template <class Q>
  QByteArray GeneralValue(const TTableBinding& b, size_t i, const Q& q) const {
    const QVariant v = q.Eof() ? QVariant() : q.Value(b.Columns[i]);
    bool dropped = false;
    QByteArray value = ValueBytes(*b.Fields[i], v, &dropped);
    if (dropped) LogDropped(b, i, q);
    return value;
  }

  // "KUPAC.K4 (K1 12): ..." - the row by its ordinal numbers, so that the user finds it.
  template <class Q>
  void LogDropped(const TTableBinding& b, size_t field, const Q& q) const {
    QStringList keys;
    for (int k : b.RowKeys)
      keys << b.Fields[k]->ColumnName + QLatin1Char(' ') + q.Value(b.Columns[k]).toString();
    QString where = b.TableName + QLatin1Char('.') + b.Fields[field]->ColumnName;
    if (!keys.isEmpty()) where += QStringLiteral(" (") + keys.join(QStringLiteral(", ")) + ')';
    core_->LogLine(where + QStringLiteral(": characters not allowed in XML left out"));
  }

  TKavrelCore* core_ = nullptr;
  QHash<QByteArray, int> keys_;
  QSet<int> optional_;
  std::vector<QByteArray> values_;
  std::vector<TTableBinding> tables_;
  TFragment fragment_;
};

void OpenOrThrow(TFW_Query& q, const QString& sql) {
  QString error;
  if (!q.Open(sql, &error)) throw TKavrelError(DbErrorText(error));
}

// Fills text from the first row of each named table, in one pass.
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

// DATUM and IDENTIFIKATOR are made here, but travel as parameters all the same.
void StampMetadata(TKavrelCore& core) {
  const QString datum = NowAsXmlDateTime();
  const QString id = NewIdentifier();
  auto run = [&core](const QString& sql, const std::vector<QString>& values) {
    TFW_Query q(core.Fw.Connection);
    QString error;
    bool ok = q.Prepare(sql, &error);
    if (ok) {
      for (size_t i = 0; i < values.size(); ++i) q.BindAt(static_cast<int>(i), values[i]);
      ok = q.Exec(&error);
    }
    if (!ok) core.ShowMessage(DbErrorText(error));
    return ok;
  };
  run(QStringLiteral("update metapodaci set datum=:DATUM"), {datum});
  run(QStringLiteral("update metapodaci set identifikator=:IDENTIFIKATOR"), {id});
  // A report read without its metadata block has no row to stamp; without one the file
  // would carry no date and no identifier at all.
  TFW_Query count(core.Fw.Connection);
  QString error;
  if (count.Open(QStringLiteral("select count(*) from metapodaci"), &error) && !count.Eof() &&
      count.Value(0).toInt() == 0)
    run(QStringLiteral(
            "insert into metapodaci (datum, identifikator) values (:DATUM, :IDENTIFIKATOR)"),
        {datum, id});
}

// SqlFormat is current while the document is built, and the saved format comes back on
// every path out, errors included.
class TSqlFormatScope {
 public:
  TSqlFormatScope() {
    SaveFormat();
    ApplyFormat(UtilsInfo().SqlFormat);
  }
  ~TSqlFormatScope() { RestoreFormat(); }
  TSqlFormatScope(const TSqlFormatScope&) = delete;
  TSqlFormatScope& operator=(const TSqlFormatScope&) = delete;
};

// The reads of one run share one transaction. Left to itself the driver commits a
// transaction per statement, and with forced writes every commit waits for the disk:
// for 20,000 customers that was minutes instead of seconds.
class TReadTransaction {
 public:
  explicit TReadTransaction(TFW_Connection& c) : c_(c) {
    QString error;
    if (!c_.StartTransaction(&error)) throw TKavrelError(DbErrorText(error));
  }
  ~TReadTransaction() { c_.Rollback(); }
  TReadTransaction(const TReadTransaction&) = delete;
  TReadTransaction& operator=(const TReadTransaction&) = delete;

 private:
  TFW_Connection& c_;
};

}  // namespace

QString XmlAllowedChars(const QString& text, int* dropped) {
  // Most values are clean: nothing is copied until the first character to leave out.
  const QChar* d = text.constData();
  const qsizetype n = text.size();
  QString out;
  int count = 0;
  for (qsizetype i = 0; i < n;) {
    const char16_t c = d[i].unicode();
    qsizetype len = 1;
    bool keep;
    if (QChar::isHighSurrogate(c) && i + 1 < n && d[i + 1].isLowSurrogate()) {
      len = 2;
      keep = true;
    } else if (QChar::isSurrogate(c)) {
      keep = false;
    } else if (c < 0x20) {
      keep = c == 0x09 || c == 0x0A || c == 0x0D;
    } else {
      keep = c != 0xFFFE && c != 0xFFFF;
    }
    if (!keep) {
      if (count == 0) out = text.left(i);
      ++count;
    } else if (count > 0) {
      out.append(d + i, len);
    }
    i += len;
  }
  if (dropped) *dropped = count;
  return count > 0 ? out : text;
}

QString FillTemplate(TKavrelCore& core, const QString& text, const QString& entryName) {
  QByteArray out;
  FillFromTables(core, text.toUtf8(), {entryName}, false, out);
  return QString::fromUtf8(out);
}

QString FillTemplateFromRow(TKavrelCore& core, const QString& text, const QString& entryName,
                            const TFW_Query& query) {
  TFiller filler;
  const int t = filler.AddTable(core, entryName);
  filler.Compile(text.toUtf8());
  filler.Resolve(t, query, filler.Table(t).TableName);
  filler.Read(t, query);
  QByteArray out;
  filler.AppendRaw(out);
  return QString::fromUtf8(out);
}

namespace {

// The document of the whole report into out. With log, the writer's run-log lines.
// A piece of the document goes to the schema check once it is this long.
constexpr qsizetype kCheckPiece = 1 << 20;

kavrel::StepResult BuildDocument(TKavrelCore& core, QByteArray& out, bool log,
                                 kavrel::TCheckData* rows, kavrel::SchemaCheckInBackground* check) {
  auto logLine = [&core, log](const QString& text) {
    if (log) core.LogLine(text);
  };
  core.StopRequested = false;
  core.Catalogue.SetModeAll(kavrel::ConversionMode::WriteXml);
  if (!ReconnectProject(core.Fw, core.DbFileName))
    return kavrel::StepResult::Failed(QStringLiteral("Baza projekta nije dostupna."));

  logLine(QStringLiteral(" Loading template"));
  const QString tplPath = core.Fw.Info.AppFolder + QStringLiteral("settings/TPL_XML.DBF");
  TTemplateFragments tpl;
  QString error;
  if (!ReadTemplateTable(tplPath, tpl, &error)) throw TKavrelError(error);
  // Without one of its fragments the template cannot make a whole report; writing one
  // without, say, the invoices would hand the tax authority a wrong file.
  QStringList missing;
  for (int k = 0; k < kTplKindCount; ++k)
    if (!tpl.Present[k]) missing << TplKindName(k);
  if (!missing.isEmpty())
    throw TKavrelError(QStringLiteral("Predložak %1 nema redak za: %2")
                           .arg(tplPath, missing.join(QStringLiteral(", "))));

  // The fragments without placeholders, split into lines once.
  std::vector<TFragment> plain(kTplKindCount);
  for (int k = 0; k < kTplKindCount; ++k) plain[k].Compile(tpl.Text[k], {}, {});
  auto put = [&plain](int kind, QByteArray& to) { plain[kind].AppendLines({}, to); };

  put(tkRoot, out);
  StampMetadata(core);
  int written = 0;
  bool stopped = false;
  {
    TReadTransaction reads(core.Fw.Connection);
    TSqlFormatScope sqlFormat;
    logLine(QStringLiteral("Metapodaci"));
    FillFromTables(core, tpl.Text[tkMetapodaci], {QStringLiteral("Metapodaci")}, true, out);
    FillFromTables(core, tpl.Text[tkZaglavlje],
                   {QStringLiteral("Zaglavlje"), QStringLiteral("Razdoblje"),
                    QStringLiteral("PorezniObveznik"), QStringLiteral("Adresa"),
                    QStringLiteral("IzvjesceSastavio")},
                   true, out);
    put(tkTijeloStart, out);
    put(tkKupciStart, out);

    logLine(QStringLiteral("Kupci"));
    TFiller kupac;
    const int kt = kupac.AddTable(core, QStringLiteral("Kupac"));
    kupac.Compile(tpl.Text[tkKupacStart]);
    TFiller racun;
    const int rt = racun.AddTable(core, QStringLiteral("Racun"));
    racun.Compile(tpl.Text[tkRacun]);

    // Customers and invoices straight on the Firebird client, each table in one scan, the
    // invoices walked alongside the customers (both in ascending K1): one statement per
    // customer through the Qt driver cost most of the document's time on 100,000
    // invoices. A column the catalogue expects but a table lacks is found first, for its
    // clear message. Only the columns the fragments (and the check) use are read: the
    // engine's cost grows with every wide text column.
    TFW_FastTransaction fastReads(core.Fw.Connection);
    if (!fastReads.Start(&error)) throw TKavrelError(DbErrorText(error));
    const QHash<QString, int> kupacTable = TableColumns(fastReads, QStringLiteral("KUPAC"));
    kupac.Require(kt, kupacTable, QStringLiteral("KUPAC"));
    const QHash<QString, int> racunTable = TableColumns(fastReads, QStringLiteral("RACUN_COPY"));
    racun.Require(rt, racunTable, QStringLiteral("RACUN_COPY"));
    const QStringList kupacColumns = kupac.SelectColumns(
        kt, rows ? QStringList{QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3"),
                               QStringLiteral("K4"), QStringLiteral("K5"), QStringLiteral("K6"),
                               QStringLiteral("K7"), QStringLiteral("K8"), QStringLiteral("K9")}
                 : QStringList{QStringLiteral("K1")});
    QStringList racunAlso{QStringLiteral("K1"), QStringLiteral("R1")};
    if (rows)
      racunAlso << QStringLiteral("R2") << QStringLiteral("R3") << QStringLiteral("R4")
                << QStringLiteral("R6") << QStringLiteral("R7") << QStringLiteral("R8")
                << QStringLiteral("R9");
    const QStringList racunColumns = racun.SelectColumns(rt, racunAlso);
    const auto at = [](const QStringList& columns, const char* name) {
      return static_cast<int>(columns.indexOf(QLatin1String(name)));
    };
    const int k1Column = at(kupacColumns, "K1");
    const int kK2 = at(kupacColumns, "K2"), kK3 = at(kupacColumns, "K3"),
              kK4 = at(kupacColumns, "K4");
    const int kTotals[5] = {at(kupacColumns, "K5"), at(kupacColumns, "K6"), at(kupacColumns, "K7"),
                            at(kupacColumns, "K8"), at(kupacColumns, "K9")};
    const int rK1 = at(racunColumns, "K1");
    const int rR1 = at(racunColumns, "R1");

    TFW_FastQuery kq(fastReads);
    TFW_FastQuery rq(fastReads);
    // The invoices by K1 alone: the engine walks its index then, while "K1, R1" made it
    // sort every row at its full width. The few invoices of a customer are put in R1
    // order here.
    if (!kq.Prepare(QStringLiteral("select ") + SelectList(kupacTable, kupacColumns) +
                        QStringLiteral(" from kupac order by K1"),
                    &error) ||
        !kq.Exec(&error) ||
        !rq.Prepare(QStringLiteral("select ") + SelectList(racunTable, racunColumns) +
                        QStringLiteral(" from racun_copy order by K1"),
                    &error) ||
        !rq.Exec(&error))
      throw TKavrelError(DbErrorText(error));
    // The K1 of the current invoice row; rows without one sort first and belong to nobody.
    auto invoiceK1 = [&rq, rK1](bool* ok) {
      const std::optional<qint64> k1 = RawInt(rq, rK1);
      *ok = k1.has_value();
      return k1.value_or(0);
    };
    // The check's copy of the current invoice row, when it asked for one; its columns found
    // once, not per row.
    int checkColumns[7] = {};
    {
      const char* names[7] = {"R2", "R3", "R4", "R6", "R7", "R8", "R9"};
      for (int i = 0; i < 7; ++i) checkColumns[i] = at(racunColumns, names[i]);
    }
    auto keepInvoice = [&rq, &checkColumns, rows, rK1] {
      if (!rows) return;
      auto number = [&](int i) { return RawNumber(rq, checkColumns[i]); };
      rows->Invoices.push_back({RawInt(rq, rK1).value_or(0), RawText(rq, checkColumns[0]),
                                RawDate(rq, checkColumns[1]), RawDate(rq, checkColumns[2]),
                                number(3), number(4), number(5), number(6)});
    };
    auto nextInvoice = [&rq, &error] {
      if (!rq.Next(&error)) throw TKavrelError(DbErrorText(error));
    };
    // The invoices of one customer as written, in the order read, and where each begins
    // after the customer's start of invoices; put in R1 order (NULL R1 first, as the engine
    // orders) when they were not read so.
    struct TInvoiceText {
      bool HasR1;
      qlonglong R1;
      qsizetype Begin, End;
    };
    std::vector<TInvoiceText> invoices;
    int counter = 0;
    while (!kq.Eof()) {
      ++counter;
      if (counter % 100 == 0) {
        core.SetStatus(QStringLiteral("Kupac ") + QString::number(counter));
        core.ProcessPending();
      }
      if (core.StopRequested) {
        stopped = true;
        break;
      }
      kupac.Write(kt, kq, out);
      put(tkRacuniStart, out);

      bool ok = false;
      const qlonglong k1 = kq.Value(k1Column).toLongLong(&ok);
      if (!ok || kq.IsNull(k1Column))
        throw TKavrelError(QStringLiteral("Kupac %1 nema redni broj (K1)").arg(counter));
      if (rows) {
        rows->Customers.push_back({k1, RawInt(kq, kK2), RawText(kq, kK3), RawText(kq, kK4)});
        for (int i = 0; i < 5; ++i) rows->Customers.back().Totals[i] = RawNumber(kq, kTotals[i]);
      }
      bool rowOk = false;
      while (!rq.Eof() && (invoiceK1(&rowOk) < k1 || !rowOk)) {
        keepInvoice();
        nextInvoice();
      }
      invoices.clear();
      const qsizetype invoicesStart = out.size();
      bool ordered = true;
      while (!rq.Eof() && invoiceK1(&rowOk) == k1 && rowOk) {
        keepInvoice();
        TInvoiceText i{!rq.IsNull(rR1), 0, out.size() - invoicesStart, 0};
        if (i.HasR1) i.R1 = RawInt(rq, rR1).value_or(0);
        racun.Write(rt, rq, out);
        i.End = out.size() - invoicesStart;
        if (!invoices.empty()) {
          const TInvoiceText& last = invoices.back();
          if (last.HasR1 > i.HasR1 || (last.HasR1 == i.HasR1 && last.R1 > i.R1)) ordered = false;
        }
        invoices.push_back(i);
        nextInvoice();
      }
      if (!ordered) {
        const QByteArray invoiceText = out.mid(invoicesStart);
        out.truncate(invoicesStart);
        std::stable_sort(invoices.begin(), invoices.end(),
                         [](const TInvoiceText& a, const TInvoiceText& b) {
                           return a.HasR1 != b.HasR1 ? !a.HasR1 : a.R1 < b.R1;
                         });
        for (const TInvoiceText& i : invoices)
          Put(out, invoiceText.constData() + i.Begin, i.End - i.Begin);
      }
      put(tkRacuniEnd, out);
      put(tkKupacEnd, out);
      ++written;
      if (check && out.size() - check->Fed() >= kCheckPiece)
        check->Feed(out.constData() + check->Fed(), out.size() - check->Fed());
      if (!kq.Next(&error)) throw TKavrelError(DbErrorText(error));
    }
    // Invoices after the last customer's belong to nobody; the check looks at them all.
    if (!stopped && rows)
      while (!rq.Eof()) {
        keepInvoice();
        nextInvoice();
      }
    if (!stopped) {
      put(tkKupciEnd, out);
      logLine(QStringLiteral("Sumarni podaci"));
      FillFromTables(core, tpl.Text[tkTijeloEnd], {QStringLiteral("Tijelo")}, true, out);
      put(tkEnd, out);
    }
  }
  // The form's totals cover every customer: a file with only some of them would look whole
  // and not add up.
  if (stopped) {
    logLine(QStringLiteral("STOP: no XML file written, stopped after %1 customers").arg(written));
    return kavrel::StepResult::Stopped(
        QStringLiteral("Zaustavljeno nakon %1 kupaca: datoteka nije zapisana.").arg(written));
  }
  return kavrel::StepResult::Done();
}

}  // namespace

kavrel::StepResult BuildXmlDocument(TKavrelCore& core, QByteArray& out, kavrel::TCheckData* rows,
                                    kavrel::SchemaCheckInBackground* check) {
  out.clear();
  if (rows) {
    rows->Customers.clear();
    rows->Invoices.clear();
  }
  return BuildDocument(core, out, false, rows, check);
}

kavrel::StepResult GenerateXmlReport(TKavrelCore& core, bool force,
                                     kavrel::Findings* schemaFindings, const QByteArray* prebuilt) {
  core.StepName = QStringLiteral("Gen XML");
  QByteArray out;
  // The tax authority refuses a file that fails its schema; better to say so now, with the
  // customer and the field, than after filing.
  const QString schemaFile = kavrel::SchemaFileIn(core.Fw.Info.AppFolder);
  kavrel::Findings findings;
  if (prebuilt && !prebuilt->isEmpty()) {
    // Building a large report takes seconds; the check has just built this one.
    out = *prebuilt;
    findings = kavrel::CheckDocumentAgainstSchema(out, schemaFile);
  } else {
    // Checked while it is built.
    kavrel::SchemaCheckInBackground check(schemaFile);
    const kavrel::StepResult built = BuildDocument(core, out, true, nullptr, &check);
    if (built.IsStopped()) core.LogLine(QStringLiteral("-------------"));
    if (!built.IsDone()) return built;
    findings = check.Finish(out, false);
  }
  const int errors = kavrel::CountOf(findings, kavrel::Severity::Error);
  kavrel::StepResult result = kavrel::StepResult::Done();
  if (errors > 0) {
    core.LogLine(QStringLiteral("Schema check: %1 errors").arg(errors));
    // The first ones as complaints; the caller has them all.
    for (size_t i = 0; i < findings.size() && i < 20; ++i)
      core.LogLine(QStringLiteral("  ") + kavrel::FindingLine(findings[i]), true);
    result = kavrel::StepResult::Failed(
        QStringLiteral("Dokument ne odgovara shemi obrasca (greške: %1). Prva: %2")
            .arg(errors)
            .arg(kavrel::FindingLine(findings.front())));
    if (!force) {
      core.LogLine(QStringLiteral("no XML file written"));
      core.LogLine(QStringLiteral("-------------"));
      if (schemaFindings) *schemaFindings = std::move(findings);
      return result;
    }
    core.LogLine(QStringLiteral("written all the same (forced)"));
  }
  if (schemaFindings) *schemaFindings = std::move(findings);

  QString error;
  if (!WriteFileAtomic(core.XmlOutPath, out, &error)) throw TKavrelError(error);
  core.LogLine(QStringLiteral("-------------"));
  return result;
}
