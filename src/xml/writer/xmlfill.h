// The writer's filling machinery: template fragments split into lines and placeholders,
// the written form of database values, and the filler that puts the rows of the report's
// tables into a fragment. Only the XML writer includes it.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "db/fw_fastsql.h"
#include "db/fw_query.h"
#include "model/catalogue.h"
#include "model/core.h"
#include "util/fw_error.h"

namespace kavrel::xmlfill {

// Elements the schema lets a report leave out, and whose empty text it refuses: a line
// holding nothing but such an element is dropped when its value is empty.
const QSet<QByteArray>& OptionalWhenEmpty();

// Bytes at the end of out, the buffer grown by doubling: the appends of a large document
// (tens of millions, most of a few bytes) cost more through QByteArray's general insert.
inline void Put(QByteArray& out, const char* p, qsizetype n) {
  const qsizetype at = out.size();
  if (out.capacity() - at < n) out.reserve(std::max<qsizetype>(2 * out.capacity(), at + n));
  out.resize(at + n);
  std::memcpy(out.data() + at, p, static_cast<size_t>(n));
}
inline void Put(QByteArray& out, const QByteArray& v) { Put(out, v.constData(), v.size()); }

// Line breaks inside a value become CR LF like every other line end of the file.
inline void AppendNormalized(const QByteArray& v, QByteArray& out) {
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

// The text of a database value in the written form ("0.00" amounts, yyyy-mm-dd dates,
// decimal integers, stored text), XML-escaped; *dropped tells whether characters XML
// forbids were left out.
QByteArray ValueBytes(const TEX_StringDatasetField& f, const QVariant& v, bool* dropped);
// The same straight from a fast query's row buffer where the type allows; false, with
// nothing written, where ValueBytes must decide.
bool PutRawValue(const TEX_StringDatasetField& f, const TFW_FastQuery::TRaw& v, QByteArray& out);
// A column of a fast query's row as the check's rows take it.
std::optional<qint64> RawInt(const TFW_FastQuery& q, int c);
std::optional<qint64> RawNumber(const TFW_FastQuery& q, int c);
QDate RawDate(const TFW_FastQuery& q, int c);
QString RawText(const TFW_FastQuery& q, int c);
// The columns of a table with the byte length of its UTF8 text columns (else 0).
QHash<QString, int> TableColumns(TFW_FastTransaction& t, const QString& table);
// The select list of a bulk read, UTF8 text columns as their bytes.
QString SelectList(const QHash<QString, int>& table, const QStringList& columns);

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

void OpenOrThrow(TFW_Query& q, const QString& sql);
// Fills text from the first row of each named table, in one pass.
void FillFromTables(TKavrelCore& core, const QByteArray& text, const QStringList& entries,
                    bool lines, QByteArray& out);

}  // namespace kavrel::xmlfill
