#include "excel/workbook.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "util/fw_utils.h"

// ---------------------------------------------------------------------------------------
// Rows and sheets

const TCell* TRow::Find(int col) const {
  auto it = std::lower_bound(Cells.begin(), Cells.end(), col,
                             [](const std::pair<int, TCell>& p, int c) { return p.first < c; });
  return it != Cells.end() && it->first == col ? &it->second : nullptr;
}

TCell& TRow::At(int col) {
  // Files and pastes fill rows left to right, so the common case is an append.
  if (Cells.empty() || Cells.back().first < col) {
    Cells.emplace_back(col, TCell());
    return Cells.back().second;
  }
  auto it = std::lower_bound(Cells.begin(), Cells.end(), col,
                             [](const std::pair<int, TCell>& p, int c) { return p.first < c; });
  if (it != Cells.end() && it->first == col) return it->second;
  return Cells.emplace(it, col, TCell())->second;
}

void TRow::Erase(int col) {
  auto it = std::lower_bound(Cells.begin(), Cells.end(), col,
                             [](const std::pair<int, TCell>& p, int c) { return p.first < c; });
  if (it != Cells.end() && it->first == col) Cells.erase(it);
}

const TCell* TSheet::Find(int row, int col) const {
  auto it = Rows.find(row);
  return it == Rows.end() ? nullptr : it->second.Find(col);
}

TCell& TSheet::At(int row, int col) { return Rows[row].At(col); }

void TSheet::Erase(int row, int col) {
  auto it = Rows.find(row);
  if (it == Rows.end()) return;
  it->second.Erase(col);
  if (it->second.Cells.empty()) Rows.erase(it);
}

int TSheet::LastRow() const {
  for (auto it = Rows.rbegin(); it != Rows.rend(); ++it)
    for (const auto& [col, cell] : it->second.Cells)
      if (cell.Filled()) return it->first;
  return -1;
}

int TSheet::LastCol() const {
  int last = -1;
  for (const auto& [r, row] : Rows)
    for (auto it = row.Cells.rbegin(); it != row.Cells.rend(); ++it)
      if (it->second.Filled()) {
        last = std::max(last, it->first);
        break;
      }
  return last;
}

int TSheet::NextFilledRight(int row, int col) const {
  auto it = Rows.find(row);
  if (it == Rows.end()) return -1;
  for (const auto& [c, cell] : it->second.Cells)
    if (c > col && cell.Filled()) return c;
  return -1;
}

int TSheet::NextFilledDown(int row, int col) const {
  for (auto it = Rows.upper_bound(row); it != Rows.end(); ++it) {
    const TCell* c = it->second.Find(col);
    if (c && c->Filled()) return it->first;
  }
  return -1;
}

size_t TSheet::CellCount() const {
  size_t n = 0;
  for (const auto& [r, row] : Rows) n += row.Cells.size();
  return n;
}

// ---------------------------------------------------------------------------------------
// Dates

namespace {
const QDate kSerialBase(1899, 12, 30);
constexpr double kMaxSerial = 2958465;  // 9999-12-31
}  // namespace

double DateToSerial(const QDate& d) {
  if (!d.isValid() || d < QDate(1900, 1, 1) || d > QDate(9999, 12, 31)) return -1;
  const qint64 days = kSerialBase.daysTo(d);
  // The spreadsheet counts a 29 February 1900 that never was.
  return static_cast<double>(days < 61 ? days - 1 : days);
}

QDate SerialToDate(double serial) {
  if (!std::isfinite(serial) || serial < 1 || serial >= kMaxSerial + 1) return QDate();
  const qint64 s = static_cast<qint64>(std::floor(serial));
  if (s == 60) return QDate(1900, 2, 28);
  return kSerialBase.addDays(s < 60 ? s + 1 : s);
}

// ---------------------------------------------------------------------------------------
// Shown text

namespace {

// Plain decimal digits of a >= 0 kept to 15 significant digits, as the spreadsheet keeps
// a value ("2.67500000000000" for 2.675, whose binary value lies just below).
std::string FifteenDigits(double a) {
  char buf[400];
  if (a == 0) return "0";
  const int before = static_cast<int>(std::floor(std::log10(a))) + 1;
  const int prec = std::clamp(15 - before, 0, 340);
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, prec);
  return std::string(buf, r.ptr);
}

// Rounds plain decimal digits half up to dec decimals (dec >= 0).
std::string RoundDecimal(const std::string& text, int dec) {
  const size_t dot = text.find('.');
  std::string intPart = dot == std::string::npos ? text : text.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  if (static_cast<int>(frac.size()) <= dec) {
    frac.resize(static_cast<size_t>(dec), '0');
    return dec > 0 ? intPart + '.' + frac : intPart;
  }
  const bool up = frac[static_cast<size_t>(dec)] >= '5';
  std::string digits = intPart + frac.substr(0, static_cast<size_t>(dec));
  size_t intLen = intPart.size();
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++intLen;
    }
  }
  return dec > 0 ? digits.substr(0, intLen) + '.' + digits.substr(intLen)
                 : digits.substr(0, intLen);
}

std::string TrimZeros(std::string s) {
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

QString FormatNumber(const TCell& c) {
  const char decimal = static_cast<char>(UtilsInfo().LocalFormat.DecimalSeparator.toLatin1());
  const double v = c.Percent ? c.Number * 100 : c.Number;
  if (!std::isfinite(v)) return QStringLiteral("#NUM!");
  const bool negative = v < 0;
  const double a = std::fabs(v);
  std::string s;
  if (c.Decimals < 0 && a != 0 && (a >= 1e15 || a < 1e-9)) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
    std::string m(buf, r.ptr);
    const size_t e = m.find('e');
    std::string exp = m.substr(e + 1);  // "+20", "-12"
    const char sign = exp[0];
    exp = exp.substr(1);
    while (exp.size() > 2 && exp[0] == '0') exp.erase(0, 1);
    s = TrimZeros(m.substr(0, e)) + 'E' + sign + exp;
  } else if (c.Decimals < 0) {
    s = TrimZeros(FifteenDigits(a));
  } else {
    s = RoundDecimal(FifteenDigits(a), c.Decimals);
  }
  const size_t dot = s.find('.');
  std::string intPart = dot == std::string::npos ? s : s.substr(0, dot);
  const std::string rest = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  if (intPart.find('E') == std::string::npos && static_cast<int>(intPart.size()) < c.IntDigits)
    intPart.insert(0, static_cast<size_t>(c.IntDigits) - intPart.size(), '0');
  if (c.IntDigits == 0 && intPart == "0" && !rest.empty()) intPart.clear();
  std::string r = intPart;
  if (!rest.empty()) r += decimal + rest;
  const bool allZero = r.find_first_of("123456789") == std::string::npos;
  if (negative && !allZero) r.insert(r.begin(), '-');
  if (c.Percent) r += '%';
  return QString::fromLatin1(r.data(), static_cast<qsizetype>(r.size()));
}

}  // namespace

QString ShownText(const TCell& c) {
  switch (c.Kind) {
    case TCellKind::Empty:
      return QString();
    case TCellKind::Text:
    case TCellKind::Error:
      return c.Text;
    case TCellKind::Bool:
      return c.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TCellKind::Date: {
      const QDate d = SerialToDate(c.Number);
      if (!d.isValid()) return QStringLiteral("#######");
      return DateToText(d, UtilsInfo().LocalFormat);
    }
    case TCellKind::Number:
      return FormatNumber(c);
  }
  return QString();
}

// ---------------------------------------------------------------------------------------
// Typing

void TypeValue(TCell& c, const QString& value) {
  c.Kind = TCellKind::Empty;
  c.Number = 0;
  c.Text.clear();
  if (value.isEmpty()) return;
  if (value.startsWith('\'')) {
    c.Text = value.mid(1);
    c.Kind = c.Text.isEmpty() ? TCellKind::Empty : TCellKind::Text;
    return;
  }
  // A value of several lines or cells is text, whatever its first line looks like.
  if (value.contains('\n') || value.contains('\r') || value.contains('\t')) {
    c.Kind = TCellKind::Text;
    c.Text = value;
    return;
  }
  const TFW_FormatInfo& local = UtilsInfo().LocalFormat;
  static const QRegularExpression number(
      QStringLiteral("^[+-]?(?:[0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)(?:,([0-9]+))?$"));
  if (const auto m = number.match(value); m.hasMatch()) {
    QString plain = value;
    plain.remove('.');
    plain.replace(',', '.');
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (ok && std::isfinite(v)) {
      c.Kind = TCellKind::Number;
      c.Number = v;
      c.Grouping = value.contains('.');
      c.Percent = false;
      c.IntDigits = 1;
      // The decimals typed stay visible (100,00 shows as 100,00).
      const int dec = static_cast<int>(m.captured(1).size());
      c.Decimals = static_cast<std::int16_t>(dec > 0 ? std::min(dec, 15) : (c.Grouping ? 0 : -1));
      return;
    }
  }
  static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
  QDate d;
  if (const auto m = iso.match(value); m.hasMatch()) {
    d = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  } else if (!TryTextToDate(value, local, d)) {
    d = QDate();
  }
  if (d.isValid()) {
    const double serial = DateToSerial(d);
    if (serial >= 1) {
      c.Kind = TCellKind::Date;
      c.Number = serial;
      return;
    }
  }
  c.Kind = TCellKind::Text;
  c.Text = value;
}

// ---------------------------------------------------------------------------------------
// Addresses

QString ColumnName(int col) {
  QString s;
  int n = col + 1;
  while (n > 0) {
    const int r = (n - 1) % 26;
    s.prepend(QChar('A' + r));
    n = (n - 1) / 26;
  }
  return s;
}

QString CellAddress(int row, int col, bool absolute) {
  return absolute ? QStringLiteral("$%1$%2").arg(ColumnName(col)).arg(row + 1)
                  : ColumnName(col) + QString::number(row + 1);
}

QString RangeAddress(const TRange& r) {
  if (r.Row1 == r.Row2 && r.Col1 == r.Col2) return CellAddress(r.Row1, r.Col1);
  return CellAddress(r.Row1, r.Col1) + ':' + CellAddress(r.Row2, r.Col2);
}

bool ParseCellRef(const QString& ref, int& row, int& col) {
  qsizetype i = 0;
  const qsizetype n = ref.size();
  if (i < n && ref[i] == QChar('$')) ++i;
  qint64 c = 0;
  int letters = 0;
  while (i < n && ref[i].isLetter() && ref[i].unicode() < 128) {
    c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    ++i;
    if (++letters > 3) return false;
  }
  if (letters == 0) return false;
  if (i < n && ref[i] == QChar('$')) ++i;
  qint64 r = 0;
  int digits = 0;
  while (i < n && ref[i] >= QChar('0') && ref[i] <= QChar('9')) {
    r = r * 10 + (ref[i].unicode() - '0');
    ++i;
    if (++digits > 7) return false;
  }
  if (digits == 0 || i != n) return false;
  if (c < 1 || c > kMaxCols || r < 1 || r > kMaxRows) return false;
  row = static_cast<int>(r - 1);
  col = static_cast<int>(c - 1);
  return true;
}

bool ParseRangeRef(const QString& ref, TRange& range) {
  const QString t = ref.trimmed();
  const qsizetype colon = t.indexOf(':');
  int r1, c1, r2, c2;
  if (colon < 0) {
    if (!ParseCellRef(t, r1, c1)) return false;
    range = {r1, c1, r1, c1};
    return true;
  }
  if (!ParseCellRef(t.left(colon), r1, c1) || !ParseCellRef(t.mid(colon + 1), r2, c2)) return false;
  range = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  return true;
}
