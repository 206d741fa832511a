#include "model/ex_stringdataset.h"

#include <algorithm>
#include <limits>
#include <new>

#include "util/amount.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

const QChar kTab(9);
const QChar kCr(13);
const QChar kLf(10);
const QString kCrLf = QStringLiteral("\r\n");

QString RowOutOfRange(const QString& dataset, const QString& field, int recNo, int count) {
  return QStringLiteral("%1 %2: row index %3 out of bounds (%4 rows)")
      .arg(dataset, field)
      .arg(recNo)
      .arg(count);
}

}  // namespace

// An empty cell has no place in the buffer (offset 0), so no cell ever points past its end.
void TEX_StringColumn::set(qsizetype row, QStringView value) {
  TCell& c = cells_.at(static_cast<size_t>(row));
  const auto n = static_cast<quint32>(value.size());
  if (c.Length > 0 && c.Offset + c.Length == chars_.size()) {
    // The newest text of the buffer (a load fills the last row): rewritten where it is.
    chars_.resize(c.Offset);
    c.Offset = Place(value);
  } else if (n <= c.Length) {
    std::copy(value.utf16(), value.utf16() + n, chars_.begin() + c.Offset);
    garbage_ += c.Length - n;
  } else {
    garbage_ += c.Length;
    c.Offset = Place(value);
  }
  c.Length = n;
  if (n == 0) c.Offset = 0;
  if (garbage_ > 1024 && garbage_ > static_cast<qsizetype>(chars_.size() / 2)) Compact();
}

void TEX_StringColumn::append(QStringView value) {
  const quint32 offset = value.isEmpty() ? 0 : Place(value);
  cells_.push_back({offset, static_cast<quint32>(value.size())});
}

void TEX_StringColumn::resize(qsizetype rows) {
  while (size() > rows) removeLast();
  cells_.resize(static_cast<size_t>(rows), TCell{0, 0});
}

void TEX_StringColumn::removeLast() {
  if (cells_.empty()) return;
  const TCell c = cells_.back();
  cells_.pop_back();
  if (c.Length > 0 && c.Offset + c.Length == chars_.size())
    chars_.resize(c.Offset);
  else
    garbage_ += c.Length;
}

void TEX_StringColumn::clear() {
  chars_.clear();
  chars_.shrink_to_fit();
  cells_.clear();
  cells_.shrink_to_fit();
  garbage_ = 0;
}

QStringList TEX_StringColumn::toList() const {
  QStringList out;
  out.reserve(size());
  for (qsizetype r = 0; r < size(); ++r) out.append(at(r));
  return out;
}

quint32 TEX_StringColumn::Place(QStringView value) {
  const size_t at = chars_.size();
  // Offsets are 32-bit: a column of more than 4G characters is more than memory holds.
  if (at + static_cast<size_t>(value.size()) > std::numeric_limits<quint32>::max())
    throw std::bad_alloc();
  chars_.insert(chars_.end(), value.utf16(), value.utf16() + value.size());
  return static_cast<quint32>(at);
}

void TEX_StringColumn::Compact() {
  std::vector<char16_t> chars;
  chars.reserve(chars_.size() - static_cast<size_t>(garbage_));
  for (TCell& c : cells_) {
    if (c.Length == 0) continue;
    const auto from = chars_.begin() + c.Offset;
    c.Offset = static_cast<quint32>(chars.size());
    chars.insert(chars.end(), from, from + c.Length);
  }
  chars_ = std::move(chars);
  garbage_ = 0;
}

int TEX_StringDatasetFieldList::IndexOfName(const QString& name) const {
  // Called for every value a load stores: the names are short, compared here in place.
  const qsizetype n = name.size();
  const QChar* chars = name.constData();
  for (int i = Count() - 1; i >= 0; --i) {
    const QString& s = items_[i]->Name;
    if (s.size() != n) continue;
    const QChar* other = s.constData();
    qsizetype k = 0;
    while (k < n && other[k] == chars[k]) ++k;
    if (k == n) return items_[i]->Index;
  }
  return -1;
}

TEX_StringDataset::TEX_StringDataset(const QString& name)
    : Name(name), TableName(UpperText(name)) {}

TEX_StringDatasetField* TEX_StringDataset::AddField(const QString& name, const QString& caption,
                                                    const QString& dataType, int size,
                                                    int decimals) {
  if (FieldExists(name)) return nullptr;
  Columns.emplace_back();
  Columns.back().resize(RecordCount);

  auto f = std::make_unique<TEX_StringDatasetField>();
  f->Index = static_cast<int>(Columns.size()) - 1;
  f->Name = name;
  f->Caption = caption.isEmpty() ? name : caption;
  f->ColumnName = LeftText(UpperText(name), 27);
  f->DataType = dataType;
  f->Size = size;
  f->Decimals = decimals;
  f->IsNumeric = dataType == QLatin1String("CURRENCY") || dataType == QLatin1String("DECIMAL") ||
                 dataType == QLatin1String("NUMERIC");
  TEX_StringDatasetField* raw = f.get();
  Fields.Add(std::move(f));
  return raw;
}

bool TEX_StringDataset::FieldExists(const QString& name) const {
  return Fields.IndexOfName(name) >= 0;
}

TEX_StringDatasetField* TEX_StringDataset::FieldByName(const QString& name) const {
  const int i = Fields.IndexOfName(name);
  return i < 0 ? nullptr : Fields[i];
}

void TEX_StringDataset::SetMode(int mode) {
  Mode = mode;
  for (const auto& f : Fields) f->Flags = (mode >= 1 && mode <= 4) ? f->ModeFlags[mode - 1] : 0;
}

void TEX_StringDataset::AppendRow() {
  if (Fields.Count() == 0) return;
  for (TEX_StringColumn& c : Columns) c.append();
  RecordCount = static_cast<int>(Columns.front().size());
  RecNo = RecordCount - 1;
  RowLines.resize(RecordCount, 0);
  RowLines[RecNo] = SourceLine;
}

void TEX_StringDataset::First() {
  RecNo = 0;
  Eof = RecordCount == 0;
}

void TEX_StringDataset::Next() {
  if (RecNo < RecordCount - 1)
    ++RecNo;
  else
    Eof = true;
}

void TEX_StringDataset::ClearRows() {
  if (Fields.Count() == 0) return;
  for (TEX_StringColumn& c : Columns) c.clear();
  RecordCount = 0;
  RecNo = -1;
  RowLines.clear();
  FieldLines.clear();
  Issues.clear();
}

void TEX_StringDataset::AddLog(int row, const QString& text) {
  if (!Log.isEmpty()) Log += kCrLf;
  Log += QStringLiteral("  #") + QString::number(row) + QLatin1Char(' ') + text;
}

void TEX_StringDataset::SetValue(const QString& fieldName, const QString& value, bool log) {
  int idx = Fields.IndexOfName(fieldName);
  if (idx < 0) {
    ConvError.clear();
    if (!AutoAddFields) return;
    AddField(fieldName, QString(), QStringLiteral("CHAR"), 10, 0);
    idx = Fields.IndexOfName(fieldName);
  }
  SetValueAt(idx, value, log);
}

void TEX_StringDataset::SetValueAt(int idx, const QString& value, bool log) {
  ConvError.clear();
  if (idx < 0 || idx >= Fields.Count())
    throw TKavrelError(QStringLiteral("%1: no field %2").arg(Name).arg(idx));
  if (RecordCount == 0) AppendRow();
  // A row outside the table would write past the column; refuse it with a clear error.
  if (RecNo < 0 || RecNo >= RecordCount)
    throw TKavrelError(RowOutOfRange(Name, Fields[idx]->Name, RecNo, RecordCount));
  Columns[idx].set(RecNo, Convert(*Fields[idx], value));
  if (LastIssue) {
    LastIssue->Row = RecNo;
    LastIssue->Field = idx;
    if (LastIssue->Line == 0) LastIssue->Line = SourceLine;
    Issues.push_back(std::move(*LastIssue));
    LastIssue.reset();
  }
  if (!ConvError.isEmpty() && log) AddLog(RecNo + 1, ConvError);
}

void TEX_StringDataset::AddIssue(int field, TIssueKind kind, const QString& value,
                                 const QString& read, int line) {
  TValueIssue i;
  i.Row = RecNo;
  i.Field = field;
  i.Kind = kind;
  i.Value = value;
  i.Read = read;
  i.Line = line;
  Issues.push_back(std::move(i));
}

QString TEX_StringDataset::GetValue(const QString& fieldName) const {
  const int idx = Fields.IndexOfName(fieldName);
  if (idx < 0) return QString();
  if (RecNo < 0 || RecNo >= RecordCount)
    throw TKavrelError(RowOutOfRange(Name, fieldName, RecNo, RecordCount));
  return Columns[idx].at(RecNo);
}

QString TEX_StringDataset::Cell(int field, int row) const {
  if (field < 0 || field >= static_cast<int>(Columns.size()))
    throw TKavrelError(QStringLiteral("%1: no field %2").arg(Name).arg(field));
  if (row < 0 || row >= Columns[field].size())
    throw TKavrelError(RowOutOfRange(Name, Fields[field]->Name, row, RecordCount));
  return Columns[field].at(row);
}

void TEX_StringDataset::SetCell(int field, int row, const QString& value) {
  if (field < 0 || field >= static_cast<int>(Columns.size()))
    throw TKavrelError(QStringLiteral("%1: no field %2").arg(Name).arg(field));
  if (row < 0 || row >= Columns[field].size())
    throw TKavrelError(RowOutOfRange(Name, Fields[field]->Name, row, RecordCount));
  Columns[field].set(row, value);
}

QString TEX_StringDataset::Convert(const TEX_StringDatasetField& f, const QString& value) {
  LastIssue.reset();
  const TConvFlags fl = f.Flags;
  // The fast path: most fields carry no conversion at all in most modes.
  if ((fl & 0x3FFF) == 0) return value;
  QString t = value;
  auto complain = [&](const char* what) { ConvError = f.Name + QLatin1String(what) + value; };
  // A value that no reading fits goes on empty (NULL in the database) and is named to the
  // user; one read in a notation the field does not use goes on as read and is named too.
  auto issue = [&](TIssueKind kind, const QString& read = QString()) {
    TValueIssue i;
    i.Kind = kind;
    i.Value = value;
    i.Read = read;
    LastIssue = std::move(i);
  };

  if (fl & cfAddApostrophe) t = QLatin1Char('\'') + t;
  if ((fl & cfStripApostrophe) && t.startsWith(QLatin1Char('\''))) t.remove(0, 1);

  if ((fl & cfCheckSqlInteger) && !IsSqlInteger(value)) complain(" Invalid SQL integer: ");
  if ((fl & cfCheckLocalInteger) && !IsLocalInteger(value)) complain(" Invalid local integer: ");
  if (fl & cfSqlIntegerToLocal) t = SqlIntegerToLocal(t);
  if (fl & cfLocalIntegerToSql) {
    QString sql;
    if (ReadInteger(t, &sql) == TValueRead::Refused) {
      issue(TIssueKind::NotInteger);
      t.clear();
    } else {
      t = sql;
    }
  }

  if ((fl & cfCheckSqlNumeric) && !IsSqlNumeric(value)) complain(" Invalid SQL numeric: ");
  if ((fl & cfCheckLocalNumeric) && !IsLocalNumeric(value)) complain(" Invalid local numeric: ");
  if (fl & cfSqlNumericToLocal) t = SqlNumericToLocal(t);
  // The form holds cents: an amount with more decimals is rounded on its digits rather than
  // by the double the database binding would round (19091.975 would go down). A file's
  // rounding is said; a cell's formula result (4772,9925) shows the cents it is rounded to.
  auto roundToCents = [&](bool say) {
    QString cents;
    if (f.DataType != QLatin1String("CURRENCY") || !RoundedToCents(t, &cents)) return;
    if (say) issue(TIssueKind::RoundedToCents, cents);
    t = cents;
  };
  // Both sources read an amount by the one rule (util/amount.h): a workbook in local
  // notation, an XML file in SQL notation. A value the form cannot hold (more than 15 digits)
  // goes on empty and is named, never rounded or cut.
  // True when a value was read (and fits): only then is it rounded to cents. A refused one goes
  // on empty from a workbook; from an XML file it stays as typed, and the database write,
  // which reads amounts by the same rule, refuses it (NULL).
  auto readAmount = [&](kavrel::TAmountNotation source) {
    const kavrel::TAmountRead r = kavrel::ReadAmount(t, source);
    switch (r.How) {
      case TValueRead::Empty:
        return false;
      case TValueRead::Exact:
        t = r.Sql;
        break;
      case TValueRead::Reread:
        issue(source == kavrel::TAmountNotation::Local ? TIssueKind::DecimalPointRead
                                                       : TIssueKind::DecimalCommaRead,
              r.Sql);
        t = r.Sql;
        break;
      case TValueRead::Refused:
        issue(r.Problem == kavrel::TAmountProblem::Ambiguous ||
                      r.Problem == kavrel::TAmountProblem::EnglishGrouping
                  ? TIssueKind::AmbiguousNumber
                  : TIssueKind::NotNumber);
        if (source == kavrel::TAmountNotation::Local) t.clear();
        return false;
    }
    if (f.DataType != QLatin1String("CURRENCY")) return true;
    const std::optional<qint64> cents = kavrel::CentsOfText(t);
    if (!cents || !kavrel::AmountFitsForm(*cents)) {
      issue(TIssueKind::OutOfRange);
      t.clear();
      return false;
    }
    return true;
  };
  if (fl & cfLocalNumericToSql) {
    if (readAmount(kavrel::TAmountNotation::Local)) roundToCents(/*say=*/false);
    // A reread value is named with what it went on as, its cents.
    if (LastIssue && LastIssue->Kind == TIssueKind::DecimalPointRead) LastIssue->Read = t;
  } else if ((fl & cfCheckSqlNumeric) && f.IsNumeric && !(fl & cfSqlNumericToLocal)) {
    if (readAmount(kavrel::TAmountNotation::Sql)) roundToCents(/*say=*/true);
  }

  if ((fl & cfCheckSqlDate) && !IsSqlDate(value)) {
    complain(" Invalid SQL date: ");
    // A date of an XML file that is none (the database write refuses it); not when the
    // value is only shown (mode 2).
    if (!(fl & cfSqlDateToLocal) && !TrimControl(value).isEmpty()) issue(TIssueKind::NotDate);
  }
  if ((fl & cfCheckLocalDate) && !IsLocalDate(value)) complain(" Invalid local date: ");
  if (fl & cfSqlDateToLocal) t = SqlDateToLocal(t);
  if (fl & cfLocalDateToSql) {
    QString sql;
    const TValueRead r = ReadLocalDate(t, &sql);
    if (r == TValueRead::Refused) issue(TIssueKind::NotDate);
    // An empty or refused date goes on empty: the database gets NULL.
    t = sql;
  }
  return t;
}

QString TEX_StringDataset::GetText(bool fieldPerLine, bool raw, QString (*quote)(const QString&)) {
  std::vector<TEX_StringDatasetField*> shown;
  for (const auto& f : Fields)
    if (!(f->Flags & cfNotInText)) shown.push_back(f.get());
  auto text = [quote](const QString& s) { return quote ? quote(s) : s; };
  auto cell = [&](const TEX_StringDatasetField* f, int row) {
    const QString v = Columns[f->Index].at(row);
    return text(raw ? v : Convert(*f, v));
  };

  QString out;
  if (TextOptions & kavrel::TextTitle)
    out += text(QLatin1Char('[') + Name + QLatin1Char(']')) + kCr;
  if (!fieldPerLine) {
    auto headerLine = [&](bool captions) {
      for (size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) out += kTab;
        out += text(captions ? shown[i]->Caption : shown[i]->Name);
      }
      out += kCr;
    };
    if (TextOptions & kavrel::TextCaptions) headerLine(true);
    if (TextOptions & kavrel::TextNames) headerLine(false);
    for (int r = 0; r < RecordCount; ++r) {
      for (size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) out += kTab;
        out += cell(shown[i], r);
      }
      out += kCr;
    }
  } else {
    for (const TEX_StringDatasetField* f : shown) {
      if (TextOptions & kavrel::TextCaptions) out += text(f->Caption) + kTab;
      if (TextOptions & kavrel::TextNames) out += text(f->Name) + kTab;
      for (int r = 0; r < RecordCount; ++r) {
        if (r > 0) out += kTab;
        out += cell(f, r);
      }
      out += kCr;
    }
  }
  return out;
}

QStringList TEX_StringDataset::SplitLines(const QString& text) {
  QStringList lines;
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c != kCr && c != kLf) continue;
    lines.append(text.mid(start, i - start));
    if (c == kCr && i + 1 < n && text[i + 1] == kLf) ++i;
    start = i + 1;
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

QStringList TEX_StringDataset::SplitCells(const QString& line) {
  // One leading TAB is dropped and so is one empty part after a final TAB: that is how the
  // spreadsheet's copied blocks come.
  const QStringView rest = QStringView(line).mid(line.startsWith(kTab) ? 1 : 0);
  QStringList cells;
  qsizetype start = 0;
  for (qsizetype i = 0; i < rest.size(); ++i) {
    if (rest[i] != kTab) continue;
    cells.append(rest.mid(start, i - start).toString());
    start = i + 1;
  }
  if (start < rest.size()) cells.append(rest.mid(start).toString());
  return cells;
}

bool TEX_StringDataset::LoadText(const QString& text, bool fieldPerLine, bool quotedLineBreaks,
                                 bool sheetBlock) {
  ClearRows();
  ErrorText.clear();
  Log.clear();
  auto fail = [this](const char* message) {
    ErrorText = QLatin1String(message);
    return false;
  };
  if (text.isEmpty()) return fail("ERROR Loading - empty (1)");
  // Every row and value remembers its sheet row: line i of the text is sheet row
  // SourceFirstLine + i. SourceLine is left at 0 however the load ends.
  struct TLineReset {
    int& line;
    ~TLineReset() { line = 0; }
  } reset{SourceLine};
  auto lineOf = [this](int i) { return SourceFirstLine > 0 ? SourceFirstLine + i : 0; };

  if (!fieldPerLine) {
    const QStringList lines = SplitLines(text);
    if (lines.size() < 2) return fail("ERROR Loading - empty (2)");
    QStringList names = SplitCells(lines[0]);
    if (names.isEmpty()) return fail("ERROR Loading - empty (3)");
    for (QString& n : names) {
      n = TrimControl(n);
      if (n.isEmpty() && !sheetBlock) return fail("ERROR Loading - empty field names (4)");
    }
    for (int r = 1; r < lines.size(); ++r) {
      if (OnProgress) OnProgress();
      Status = QStringLiteral("Loading ") + QString::number(r);
      const QStringList cells = SplitCells(lines[r]);
      if (sheetBlock && std::all_of(cells.begin(), cells.end(),
                                    [](const QString& c) { return TrimControl(c).isEmpty(); }))
        continue;
      SourceLine = lineOf(r);
      AppendRow();
      for (int c = 0; c < cells.size(); ++c) {
        if (c >= names.size()) break;      // cells beyond the last name have nowhere to go
        if (names[c].isEmpty()) continue;  // a sheet's column without a name (sheetBlock)
        try {
          SetValue(names[c], cells[c], false);
          if (!ConvError.isEmpty()) AddLog(r, ConvError);
        } catch (const TKavrelError&) {
          // One bad cell never stops the load.
        }
      }
    }
    return true;
  }

  const QStringList lines = SplitLines(quotedLineBreaks ? FlattenQuotedLineBreaks(text) : text);
  if (lines.isEmpty()) return fail("ERROR Loading - empty (2)");
  for (int i = 0; i < lines.size(); ++i) {
    const QStringList cells = SplitCells(lines[i]);
    if (cells.isEmpty()) return fail("ERROR Loading - empty (3)");
    const QString name = TrimControl(cells[0]);
    if (name.isEmpty()) return fail("ERROR Loading - empty field name (4)");
    SourceLine = lineOf(i);
    const int field = Fields.IndexOfName(name);
    if (field >= 0 && SourceLine > 0) {
      if (static_cast<int>(FieldLines.size()) < Fields.Count())
        FieldLines.resize(Fields.Count(), 0);
      FieldLines[field] = SourceLine;
    }
    for (int c = 1; c < cells.size(); ++c) {
      if (i == 0) {
        AppendRow();
        if (OnProgress) OnProgress();
        Status = QStringLiteral("Loading ") + QString::number(RecNo);
      }
      RecNo = c - 1;
      try {
        SetValue(name, cells[c], false);
      } catch (const TKavrelError& e) {
        // The first line fixes the number of rows; a longer later line ends the load.
        ErrorText = e.Message();
        return false;
      }
      if (!ConvError.isEmpty()) AddLog(RecNo, ConvError);
    }
  }
  return true;
}
