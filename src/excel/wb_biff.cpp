// The BIFF walker: formula results, sheet visibility and hidden rows of an .xls workbook.
#include "excel/wb_biff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "excel/wb_cfb.h"

namespace {

using namespace kavrel::cfb;

// ---------------------------------------------------------------------------------------
// The BIFF records.

constexpr unsigned kFormula = 0x0006;
constexpr unsigned kEof = 0x000A;
constexpr unsigned kDateMode = 0x0022;
constexpr unsigned kContinue = 0x003C;
constexpr unsigned kBoundSheet = 0x0085;
constexpr unsigned kXf = 0x00E0;
constexpr unsigned kString = 0x0207;
constexpr unsigned kRow = 0x0208;
constexpr unsigned kArray = 0x0221;
constexpr unsigned kTable = 0x0236;
constexpr unsigned kFormat = 0x041E;
constexpr unsigned kSharedFormula = 0x04BC;
constexpr unsigned kBof = 0x0809;

// A record is described by position alone and its bytes stay in the stream. Size leaves out the
// 4-byte header, so a header at 100 with a length of 20 gives At 104 and the next header at 124.
struct TRecord {
  unsigned Type = 0;
  qint64 At = 0;  // of the body
  qint64 Size = 0;
};

// The records of a stream from a position; false at the end or at a record whose length runs
// past the stream.
class TRecords {
 public:
  TRecords(const QByteArray& s, qint64 from) : s_(s), at_(from) {}
  bool Next(TRecord* r) {
    // Fewer than 4 bytes left counts as a plain end, without setting truncated_. Callers accept
    // that end but refuse a body that runs past the stream.
    if (at_ < 0 || s_.size() - at_ < 4) return false;
    r->Type = Le16(s_, at_);
    r->Size = Le16(s_, at_ + 2);
    r->At = at_ + 4;
    if (s_.size() - r->At < r->Size) {
      truncated_ = true;
      return false;
    }
    at_ = r->At + r->Size;
    return true;
  }
  // Stepping a copy leaves this walker's position and truncated_ as they were, so a record that
  // turns out not to be wanted is still there for the next caller.
  bool Peek(TRecord* r) const {
    TRecords copy(s_, at_);
    return copy.Next(r);
  }
  bool Truncated() const { return truncated_; }
  qint64 Position() const { return at_; }

 private:
  const QByteArray& s_;
  qint64 at_;
  bool truncated_ = false;
};

enum class TDateKind { None, Date, DateTime, Time };

// What a number format makes of a number, as freexl decides it for a NUMBER cell: the
// built-in date and time formats by their number, any other by the letters of its code.
TDateKind KindOfCode(const QString& code) {
  bool y = false, m = false, d = false, h = false, s = false;
  for (const QChar c : code) {
    switch (c.toLower().unicode()) {
      case 'y':
        y = true;
        break;
      case 'm':
        m = true;
        break;
      case 'd':
        d = true;
        break;
      case 'h':
        h = true;
        break;
      case 's':
        s = true;
        break;
      default:
        break;
    }
  }
  // The fullest match comes first: yyyy-mm-dd hh:mm also satisfies the date test and would lose
  // its DateTime kind if the order were changed. The letter m may mean months or minutes, so it
  // counts only together with a neighbour.
  if (y && m && d && h) return TDateKind::DateTime;
  if ((y && m) || (m && d)) return TDateKind::Date;
  if ((h && m) || (m && s)) return TDateKind::Time;
  return TDateKind::None;
}

TDateKind BuiltInKind(unsigned format) {
  if (format >= 14 && format <= 17) return TDateKind::Date;
  if ((format >= 18 && format <= 21) || (format >= 45 && format <= 47)) return TDateKind::Time;
  if (format == 22) return TDateKind::DateTime;
  return TDateKind::None;
}

// An unknown code gives an empty text, which Formula takes as a result it cannot read.
QString ErrorCode(unsigned code) {
  switch (code) {
    case 0x00:
      return QStringLiteral("#NULL!");
    case 0x07:
      return QStringLiteral("#DIV/0!");
    case 0x0F:
      return QStringLiteral("#VALUE!");
    case 0x17:
      return QStringLiteral("#REF!");
    case 0x1D:
      return QStringLiteral("#NAME?");
    case 0x24:
      return QStringLiteral("#NUM!");
    case 0x2A:
      return QStringLiteral("#N/A");
    default:
      return QString();
  }
}

// Serves one Read: the sheets are moved out at the end. The stream is held by reference and must
// outlive the reader.
class TBiffReader {
 public:
  TBiffReader(const QByteArray& s, qint64 maxFormulas, qint64 maxText)
      : s_(s), maxFormulas_(maxFormulas), maxText_(maxText) {}

  bool Read(TBiffBook* book, QString* why) {
    // The globals come first because the sheets depend on them: the BIFF version decides how texts
    // are read, and the date system and formats decide what a number becomes.
    if (!ReadGlobals(why)) return false;
    std::set<qint64> starts;
    for (const qint64 at : sheetStarts_) starts.insert(at);
    for (size_t i = 0; i < sheetStarts_.size(); ++i) {
      TBiffSheet& sheet = sheets_[i];
      // Charts and modules are not walked but keep their place in the list, because ReadXls
      // matches these sheets to freexl's by index.
      if (!sheet.Worksheet) continue;
      if (!ReadSheet(sheetStarts_[i], starts, sheet, why)) return false;
    }
    book->Sheets = std::move(sheets_);
    return true;
  }

 private:
  static bool Fail(QString* why, const QString& text) {
    *why = text;
    return false;
  }

  bool ReadGlobals(QString* why) {
    TRecords in(s_, 0);
    TRecord r;
    if (!in.Next(&r) || r.Type != kBof || r.Size < 4)
      return Fail(why, QStringLiteral("its workbook stream does not begin as BIFF does"));
    biff8_ = Le16(s_, r.At) == 0x0600;
    // The loop also stops when the stream ends without an EOF record, so the cut-short check has
    // to follow it.
    while (in.Next(&r) && r.Type != kEof) {
      if (r.Type == kDateMode && r.Size >= 2) {
        date1904_ = Le16(s_, r.At) == 1;
      } else if (r.Type == kXf && r.Size >= 4) {
        // A cell names its XF by position, so the order of this vector is the lookup key.
        xfFormats_.push_back(Le16(s_, r.At + 2));
      } else if (r.Type == kFormat && r.Size >= 3) {
        const unsigned index = Le16(s_, r.At);
        QString code;
        // BIFF8 stores a 2-byte character count, a flag byte and then the text from byte 5; older
        // versions store a 1-byte count and the text from byte 3. Both counts are capped by what
        // the record holds.
        if (biff8_) {
          if (r.Size >= 5)
            code = Text(r.At + 5, r.At + r.Size, Le16(s_, r.At + 2), s_[r.At + 4] & 1);
        } else {
          code = QString::fromLatin1(
              s_.constData() + r.At + 3,
              std::min<qint64>(static_cast<unsigned char>(s_[r.At + 2]), r.Size - 3));
        }
        formats_[index] = KindOfCode(code);
      } else if (r.Type == kBoundSheet && r.Size >= 6) {
        TBiffSheet sheet;
        sheet.Visibility = static_cast<unsigned char>(s_[r.At + 4]) & 0x03;
        // Worksheets and macro sheets hold cells; charts and modules do not.
        sheet.Worksheet = static_cast<unsigned char>(s_[r.At + 5]) <= 1;
        sheets_.push_back(std::move(sheet));
        // Pushed together with the sheet, so both vectors share one index. The offset is that of
        // the sheet's BOF within the workbook stream.
        sheetStarts_.push_back(Le32(s_, r.At));
      }
    }
    if (in.Truncated()) return Fail(why, QStringLiteral("a record of its workbook is cut short"));
    return true;
  }

  // Characters of a BIFF text from at (not past end), compressed (one byte each) or not.
  QString Text(qint64 at, qint64 end, qint64 count, bool wide) const {
    // Cuts the count to what fits before end, and to 0 when at lies beyond it. With 10 wide
    // characters announced and 9 bytes left, 4 are read.
    count = std::min(count, std::max<qint64>(0, (end - at) / (wide ? 2 : 1)));
    if (!wide) return QString::fromLatin1(s_.constData() + at, count);
    QString text(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) text[i] = QChar(char16_t(Le16(s_, at + 2 * i)));
    return text;
  }

  // Built-in numbers win over the workbook's own FORMAT records. An XF or format that is not known
  // gives None, and the value stays a plain number.
  TDateKind KindOfXf(unsigned xf) const {
    if (xf >= xfFormats_.size()) return TDateKind::None;
    const unsigned format = xfFormats_[xf];
    const TDateKind builtIn = BuiltInKind(format);
    if (builtIn != TDateKind::None) return builtIn;
    const auto it = formats_.find(format);
    return it == formats_.end() ? TDateKind::None : it->second;
  }

  bool ReadSheet(qint64 start, const std::set<qint64>& starts, TBiffSheet& sheet, QString* why) {
    TRecords in(s_, start);
    TRecord r;
    if (start >= s_.size() || !in.Next(&r) || r.Type != kBof)
      return Fail(why, QStringLiteral("a sheet's records are not where the workbook says"));
    int depth = 1;  // a chart's records inside the sheet have a BOF and EOF of their own
    while (depth > 0) {
      // A sheet without its end must not run into the next one.
      if (starts.count(in.Position()) && in.Position() != start) break;
      if (!in.Next(&r)) {
        if (in.Truncated()) return Fail(why, QStringLiteral("a record of a sheet is cut short"));
        break;
      }
      if (r.Type == kBof) {
        ++depth;
      } else if (r.Type == kEof) {
        --depth;
      } else if (depth == 1 && r.Type == kRow && r.Size >= 14) {
        // Bit 0x20 of the options at byte 12 marks a hidden row; the row number is in the first
        // two bytes.
        if (Le16(s_, r.At + 12) & 0x0020) sheet.HiddenRows.insert(static_cast<int>(Le16(s_, r.At)));
      } else if (depth == 1 && r.Type == kFormula) {
        // Row and column need 4 bytes. A longer record that still lacks its result is kept as
        // Unreadable, so that the caller can name the cell.
        if (r.Size < 4) return Fail(why, QStringLiteral("a formula record is cut short"));
        if (qint64(sheet.Formulas.size()) >= maxFormulas_)
          return Fail(why, QStringLiteral("more formulas than a report can have"));
        // Formula gets the walker too, since a text result lies in later records. It may move the
        // walker past them before this loop goes on.
        sheet.Formulas.push_back(Formula(r, in));
      }
    }
    return true;
  }

  TBiffFormula Formula(const TRecord& r, TRecords& in) const {
    TBiffFormula f;
    f.Row = static_cast<int>(Le16(s_, r.At));
    f.Col = static_cast<int>(Le16(s_, r.At + 2));
    // Set before anything is decoded, so each early return below reports an unreadable result at a
    // known cell.
    f.Got = TBiffFormula::Result::Unreadable;
    if (r.Size < 20) return f;
    const qint64 v = r.At + 6;
    // The 8 result bytes are a double unless the last two are 0xFFFF. A double with those top bits
    // is a NaN, so the marker cannot hide a finite number.
    if (Le16(s_, v + 6) != 0xFFFF) {
      double number = 0;
      std::memcpy(&number, s_.constData() + v, sizeof number);
      if (!std::isfinite(number)) return f;
      f.Cell = NumberCell(number, Le16(s_, r.At + 4));
      f.Got = TBiffFormula::Result::Value;
      return f;
    }
    const unsigned char type = static_cast<unsigned char>(s_[v]);
    const unsigned char value = static_cast<unsigned char>(s_[v + 2]);
    switch (type) {
      case 0:  // a text: in the STRING record after the formula's own
        return StringResult(f, in);
      case 1:
        f.Cell.Kind = TCellKind::Bool;
        f.Cell.Number = value ? 1 : 0;
        f.Got = TBiffFormula::Result::Value;
        return f;
      case 2:
        f.Cell.Text = ErrorCode(value);
        // The kind is set only after this test, so an unknown error code stays Unreadable.
        if (f.Cell.Text.isEmpty()) return f;
        f.Cell.Kind = TCellKind::Error;
        f.Got = TBiffFormula::Result::Value;
        return f;
      case 3:
        f.Got = TBiffFormula::Result::Empty;
        return f;
      default:
        return f;
    }
  }

  TCell NumberCell(double number, unsigned xf) const {
    TCell c;
    c.Kind = TCellKind::Number;
    c.Number = number;
    const TDateKind kind = KindOfXf(xf);
    // The 1904 system counts from a day 1462 later, so serial 10.75 becomes 10 + 1462 = 1472
    // there. The floor drops the time of day.
    if (kind == TDateKind::Date || kind == TDateKind::DateTime) {
      // The day only, as the reader gives a date cell of these formats.
      const double serial = std::floor(number) + (date1904_ ? 1462 : 0);
      // A serial outside the valid dates leaves the cell a number with its original value.
      if (SerialToDate(serial).isValid()) {
        c.Kind = TCellKind::Date;
        c.Number = serial;
      }
    } else if (kind == TDateKind::Time) {
      // Subtracting the floor keeps the fraction positive for negative numbers as well: 0.75 and
      // -0.25 both give 64800 seconds, shown as 18:00:00.
      const long seconds = std::lround((number - std::floor(number)) * 86400);
      c.Kind = TCellKind::Text;
      c.Text = QStringLiteral("%1:%2:%3")
                   .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                   .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return c;
  }

  // f arrives with its place set and Got as Unreadable; returning it unchanged means that no
  // complete text was found.
  TBiffFormula StringResult(TBiffFormula f, TRecords& in) const {
    TRecord r;
    // A shared or array formula's own record, or a data table's, stands between.
    while (in.Peek(&r) && (r.Type == kSharedFormula || r.Type == kArray || r.Type == kTable ||
                           r.Type == kContinue))
      in.Next(&r);
    // Only peeked at, so that a record of another type, such as the next formula, is left for
    // ReadSheet.
    if (!in.Peek(&r) || r.Type != kString) return f;
    in.Next(&r);
    if (r.Size < 2) return f;
    const qint64 count = Le16(s_, r.At);
    if (!biff8_) return f;  // a text in the workbook's code page: not read here
    QString text;
    qint64 at = r.At + 2, end = r.At + r.Size;
    // The characters go on in CONTINUE records, each with its own width flag.
    while (text.size() < count) {
      if (at >= end) {
        if (!in.Peek(&r) || r.Type != kContinue) return f;
        in.Next(&r);
        at = r.At;
        end = r.At + r.Size;
        if (at >= end) return f;
      }
      const bool wide = s_[at] & 1;
      const QString piece = Text(at + 1, end, count - text.size(), wide);
      // A piece without characters would leave the text no longer than before, so it ends the
      // reading as Unreadable.
      if (piece.isEmpty()) return f;
      text += piece;
      at = end;
    }
    f.Got = text.isEmpty() ? TBiffFormula::Result::Empty : TBiffFormula::Result::Value;
    f.Cell.Kind = TCellKind::Text;
    // The cut comes after the whole text is gathered, so a text missing its tail is not mistaken
    // for a long one. The 16-bit count bounds what is built before it.
    f.Cell.Text = text.size() > maxText_ ? text.left(maxText_) : text;
    return f;
  }

  const QByteArray& s_;
  qint64 maxFormulas_;
  qint64 maxText_;
  bool biff8_ = true;
  bool date1904_ = false;
  std::vector<unsigned> xfFormats_;
  // Keyed by the number in the FORMAT record; a later record with the same number replaces the
  // earlier one.
  std::map<unsigned, TDateKind> formats_;
  std::vector<TBiffSheet> sheets_;
  std::vector<qint64> sheetStarts_;
};

}  // namespace

// The book is emptied first and filled only after a full success, so a failure leaves it empty. Of
// the two stream names, the one listed first wins when the file holds both.
bool ReadBiffExtras(const QByteArray& file, qint64 maxFormulas, qint64 maxText, TBiffBook* book,
                    QString* why) {
  *book = TBiffBook();
  static const char* const kNames[] = {"Workbook", "Book", nullptr};
  QByteArray stream;
  if (!TCompoundFile(file).Stream(kNames, &stream, why)) return false;
  return TBiffReader(stream, maxFormulas, maxText).Read(book, why);
}
