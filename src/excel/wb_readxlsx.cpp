// The .xlsx reader: libzip for the container, libxml2's streaming reader for the parts.
//
// Safety: parts are streamed out of the zip (wb_xlsxpart.h) and counted as they are decompressed,
// so a zip bomb stops at the size limits; the parser never touches the network, never loads a DTD
// and never substitutes entities, and a part that declares a DOCTYPE is refused (no OOXML part has
// one). Cells are kept sparse, and empty cells are not stored at all, so a million formatted empty
// rows only cost the time to parse them.
//
// Memory: a cell's text is kept up to MaxCellText characters, whatever the file holds, and
// the text of all cells together (a shared string counted at each cell that shows it, as a
// copied block will hold it) and the number of cells have limits of their own. Running out
// of memory all the same ends the read with a message, never with an exception.
#include <libxml/xmlreader.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <cstring>
#include <memory>
#include <new>

#include "excel/wb_io.h"
#include "excel/wb_xlsxpart.h"

namespace {

using kavrel::xlsx::TPart;
using kavrel::xlsx::TReadBudget;

// Compares bytes exactly, so element names, attribute names and values match only in the case
// written here.
bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Makes one pass and never looks again at what it has produced, so an escaped underscore protects
// the text after it. "_x005F_x000D_" turns its first seven characters into "_" and copies "x000D_"
// as it stands, giving the literal "_x000D_".
QString DecodeEscapes(const QString& s) {
  // OOXML writes characters XML cannot hold as _xHHHH_.
  if (!s.contains(QLatin1String("_x"))) return s;
  QString r;
  r.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    // The length test comes before the look at s[i + 6], so an escape cut short at the end of the
    // string is copied as plain text.
    if (s[i] == QChar('_') && i + 6 < s.size() && s[i + 1] == QChar('x') &&
        s[i + 6] == QChar('_')) {
      bool ok = false;
      // Four hex digits reach at most 0xFFFF, so the cast to char16_t below loses nothing. When
      // the four characters are not a number, the underscore is copied and the scan goes on from
      // the next character.
      const uint code = s.mid(i + 2, 4).toUInt(&ok, 16);
      if (ok) {
        r += QChar(static_cast<char16_t>(code));
        // Together with the loop's own ++i this passes all seven characters of the escape.
        i += 6;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

// A cell's text is gathered from text nodes up to what maxChars characters can take (an
// _xHHHH_ escape is seven bytes for one character); the rest is never copied.
void AppendBounded(QByteArray& to, const char* text, qint64 maxChars) {
  // The bound is in bytes: with maxChars = 10 the buffer stops at 70, enough for ten characters
  // even if each is an escape. Later calls for the same cell add only to what is left, and the
  // exact cut to maxChars is made in CellText.
  const qint64 room = maxChars * 7 - to.size();
  if (room <= 0) return;
  const qint64 n = static_cast<qint64>(std::strlen(text));
  to.append(text, static_cast<qsizetype>(std::min(room, n)));
}

// The escapes are decoded before the length is cut, because the limit counts the characters shown:
// "a_x000D_b" is nine characters in the file but three in the cell.
QString CellText(const QByteArray& bytes, qint64 maxChars) {
  QString t = DecodeEscapes(QString::fromUtf8(bytes));
  if (t.size() > maxChars) t.truncate(static_cast<qsizetype>(maxChars));
  return t;
}

// A1 reference from an attribute; false when malformed or beyond the limits.
bool ParseRef(const char* p, int& row, int& col) {
  // Letters are digits of a base 26 number without a zero, and both results are made zero-based.
  // "AB12" gives c = 1, then 1 * 26 + 2 = 28, and r = 12, so row = 11 and col = 27.
  long c = 0, r = 0;
  int letters = 0, digits = 0;
  while (*p == '$') ++p;
  while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so "ab" and "AB" name
    // the same column.
    c = c * 26 + ((*p | 0x20) - 'a' + 1);
    ++p;
    // The caps on letters and digits keep the sums small enough for any long: three letters reach
    // at most 18278 and seven digits 9999999. The real sheet limits are tested after the loops.
    if (++letters > 3) return false;
  }
  while (*p == '$') ++p;
  while (*p >= '0' && *p <= '9') {
    r = r * 10 + (*p - '0');
    ++p;
    if (++digits > 7) return false;
  }
  // A character left over, as in "A1:B2", makes the reference malformed. row and col are written
  // only after this test, so a failed call leaves the caller's values alone.
  if (*p || letters == 0 || digits == 0 || c > kMaxCols || r < 1 || r > kMaxRows) return false;
  row = static_cast<int>(r - 1);
  col = static_cast<int>(c - 1);
  return true;
}

// Takes plain digits only, with no sign, space or "$", and turns the file's count from 1 into an
// index from 0: "7" gives 6. On failure row keeps its value.
bool ParseRowNumber(const char* p, int& row) {
  long r = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    r = r * 10 + (*p - '0');
    ++p;
    if (++digits > 7) return false;
  }
  if (*p || digits == 0 || r < 1 || r > kMaxRows) return false;
  row = static_cast<int>(r - 1);
  return true;
}

// ---------------------------------------------------------------------------------------
// Styles: what a cell format means for the value and its display.

struct TXf {
  bool date = false;
  bool grouping = false;
  bool percent = false;
  // -1 means that the format fixes no number of decimals, as with the general format;
  // AnalyseFormatCode replaces it only when it finds a digit pattern.
  std::int16_t decimals = -1;
  std::int16_t intDigits = 1;
  bool bold = false;
  // 0 stands for no colour recorded, which is why ReadStyles does not take over an index of 0.
  std::uint8_t color = 0;
};

// Strips the code down to its format characters, then classifies it. Each early return leaves the
// remaining fields of xf at their defaults, so xf should come in fresh. For `#,##0.00 "km"` the
// stripped text is "#,##0.00 ", which gives 2 decimals, 1 integer digit and grouping.
void AnalyseFormatCode(const QString& code, TXf& xf) {
  // The first section decides; quoted text, escapes and [..] are not format letters,
  // except elapsed-time brackets such as [h].
  QString plain;
  bool inQuote = false;
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar ch = code[i];
    // Everything between quotes is dropped, including a semicolon or letters such as d and m that
    // would otherwise end the section or make the format a date.
    if (inQuote) {
      if (ch == QChar('"')) inQuote = false;
      continue;
    }
    if (ch == QChar('"')) {
      inQuote = true;
    } else if (ch == QChar('\\') || ch == QChar('_') || ch == QChar('*')) {
      ++i;  // the next character is literal (or padding)
    } else if (ch == QChar('[')) {
      // "[Red]0.00" loses its bracket and stays a number format, while "[hh]:mm" keeps "hh" and so
      // becomes a date. Without a closing bracket the scan stops, and what was gathered before it
      // is judged.
      const qsizetype end = code.indexOf(']', i);
      if (end < 0) break;
      const QString inner = code.mid(i + 1, end - i - 1).toLower();
      if (!inner.isEmpty() &&
          (inner[0] == QChar('h') || inner[0] == QChar('m') || inner[0] == QChar('s')) &&
          inner.count(inner[0]) == inner.size())
        plain += inner;
      i = end;
    } else if (ch == QChar(';')) {
      break;
    } else {
      plain += ch;
    }
  }
  const QString low = plain.toLower();
  if (low == QLatin1String("general") || low == QLatin1String("@") || low.isEmpty()) return;
  // This test has to come before the one for fractions: "d/m/yyyy" contains a slash too, and would
  // otherwise be shown as a general number.
  for (const QChar ch : low)
    if (ch == QChar('d') || ch == QChar('m') || ch == QChar('y') || ch == QChar('h') ||
        ch == QChar('s')) {
      xf.date = true;
      return;
    }
  if (low.contains('e')) return;  // scientific: shown as general
  if (low.contains('/')) return;  // fractions: shown as general
  const qsizetype dot = low.indexOf('.');
  const QString intPart = dot < 0 ? low : low.left(dot);
  // Counts the digit places after the point up to the first character that is neither a place nor
  // a comma: "0.00%" gives 2, with the percent sign ending the count.
  int dec = 0;
  if (dot >= 0)
    for (qsizetype i = dot + 1; i < low.size(); ++i) {
      const QChar ch = low[i];
      if (ch == QChar('0') || ch == QChar('#') || ch == QChar('?'))
        ++dec;
      else if (ch == QChar(','))
        continue;
      else
        break;
    }
  // dec is part of the test so that a code such as ".00", with nothing before the point, still
  // counts as a number format.
  if (!intPart.contains('0') && !intPart.contains('#') && !intPart.contains('?') && dec == 0)
    return;  // no digits at all: text-like, shown as general
  xf.decimals = static_cast<std::int16_t>(std::min(dec, 15));
  // Only zeros force a digit to be shown, so "000" gives 3, "#,##0" gives 1 and "#.00" gives 0.
  xf.intDigits = static_cast<std::int16_t>(std::min<qsizetype>(intPart.count('0'), 15));
  xf.grouping = intPart.contains(',');
  // The whole code is searched, not just intPart, because the percent sign normally stands after
  // the decimals.
  xf.percent = low.contains('%');
}

// Covers the format numbers that a workbook may use without defining them in its styles part. The
// date ranges are marked directly; the others go through AnalyseFormatCode, so both sources of
// formats follow the same rules. A number in neither group, such as 0 or 49, leaves xf as a
// general format.
void BuiltinFormat(int id, TXf& xf) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58)) {
    xf.date = true;
    return;
  }
  // The codes hold only the digit pattern, since that is what the analysis uses. Being static, the
  // table is built once, at the first call that gets this far.
  static const QHash<int, QString> codes = {
      {1, QStringLiteral("0")},         {2, QStringLiteral("0.00")},
      {3, QStringLiteral("#,##0")},     {4, QStringLiteral("#,##0.00")},
      {5, QStringLiteral("#,##0")},     {6, QStringLiteral("#,##0")},
      {7, QStringLiteral("#,##0.00")},  {8, QStringLiteral("#,##0.00")},
      {9, QStringLiteral("0%")},        {10, QStringLiteral("0.00%")},
      {37, QStringLiteral("#,##0")},    {38, QStringLiteral("#,##0")},
      {39, QStringLiteral("#,##0.00")}, {40, QStringLiteral("#,##0.00")},
      {41, QStringLiteral("#,##0")},    {42, QStringLiteral("#,##0")},
      {43, QStringLiteral("#,##0.00")}, {44, QStringLiteral("#,##0.00")},
  };
  const auto it = codes.find(id);
  if (it != codes.end()) AnalyseFormatCode(*it, xf);
}

// ---------------------------------------------------------------------------------------
// The package.

// A part whose name the zip holds twice (parts are named without regard to case): libzip
// finds the first, a spreadsheet program shows the last, so the workbook has no one reading.
// The name, or empty when every name is there once.
QString RepeatedEntry(zip_t* z) {
  // Walks the zip directory only, without decompressing a part. An entry for which libzip gives no
  // name is passed over.
  const zip_int64_t n = zip_get_num_entries(z, 0);
  QSet<QString> seen;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) continue;
    // Lower case here matches the ZIP_FL_NOCASE lookup in Locate: "xl/Workbook.xml" and
    // "xl/workbook.xml" would both answer to the same name there.
    const QString key = QString::fromUtf8(name).toLower();
    if (seen.contains(key)) return QString::fromUtf8(name);
    seen.insert(key);
  }
  return QString();
}

// Reads one workbook from an open archive and is meant for a single Read. Formats and shared
// strings gather in members first, because cells refer to them by index; the sheets are read after
// that. The counters run over the whole workbook and are not reset between sheets, so the limits
// hold for all sheets together.
class TXlsxReader {
 public:
  // Keeps the archive handle and the address of limits without owning either, so both have to
  // outlive the reader.
  TXlsxReader(zip_t* z, const TWorkbookReadLimits& limits) : z_(z) { budget_.limits = &limits; }

  // On false the book may already hold some sheets, and ReadXlsxFile empties it. error is written
  // only on failure and may be null.
  bool Read(TWorkbook& book, QString* error) {
    if (!ReadPackage(book)) {
      if (error) *error = error_;
      return false;
    }
    return true;
  }

 private:
  // Gives a negative index when no entry has this name; each caller decides whether that is an
  // error.
  zip_int64_t Locate(const QString& name) const {
    return zip_name_locate(z_, name.toUtf8().constData(), ZIP_FL_NOCASE);
  }

  // Yields a name as the zip holds it, with no leading slash. With base "xl/",
  // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", while "/xl/styles.xml" ignores the
  // base and gives "xl/styles.xml". cleanPath also folds "..", since an entry is looked up by its
  // plain name.
  static QString Resolve(const QString& base, const QString& encoded) {
    // Targets are URIs: "sheet%201.xml" names "sheet 1.xml".
    const QString target = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (target.startsWith('/')) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(base + target);
  }

  // The first reason given is the one reported, even if a caller further up fails again. It
  // returns false so that a method can report and leave in one statement.
  bool Fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
    return false;
  }

  // Relationships of a part: id -> (type, target resolved against the part's folder).
  struct TRel {
    QString type, target;
  };
  // A missing relationships part counts as success and leaves rels as it was; the callers then
  // fall back on the usual part names.
  bool ReadRels(const QString& relsName, const QString& baseFolder, QHash<QString, TRel>& rels) {
    const zip_int64_t idx = Locate(relsName);
    if (idx < 0) return true;  // optional
    TPart p(z_, idx, relsName, budget_);
    if (!p.Ok()) return Fail(p.Error());
    for (;;) {
      const auto ev = p.Next();
      if (ev == TPart::End) break;
      if (ev == TPart::Failed) return Fail(p.Error());
      if (ev != TPart::StartElement || !Is(p.name, "Relationship")) continue;
      QString id, type, target;
      bool external = false;
      p.Attributes([&](const char* n, const char* v) {
        if (Is(n, "Id"))
          id = QString::fromUtf8(v);
        else if (Is(n, "Type"))
          type = QString::fromUtf8(v);
        else if (Is(n, "Target"))
          target = QString::fromUtf8(v);
        else if (Is(n, "TargetMode"))
          external = Is(v, "External");
      });
      // An external target is a location outside the zip, so it must not be looked up as a part.
      // If an Id occurs twice, the later relationship replaces the earlier one.
      if (!external && !id.isEmpty()) rels.insert(id, {type, Resolve(baseFolder, target)});
    }
    return true;
  }

  // The order matters: the package relationships name the workbook part, its own relationships
  // turn sheet ids into part names, and formats, shared strings and the 1904 flag must be known
  // before the first cell is stored.
  bool ReadPackage(TWorkbook& book) {
    // The workbook part, from the package relationships.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    QHash<QString, TRel> rootRels;
    if (!ReadRels(QStringLiteral("_rels/.rels"), QString(), rootRels)) return false;
    // The type is a URI whose beginning differs between the transitional and the strict form of
    // OOXML, so only its end is compared, here and for the other types below.
    for (const TRel& r : rootRels)
      if (r.type.endsWith(QLatin1String("/officeDocument"))) workbookPart = r.target;
    const zip_int64_t wbIdx = Locate(workbookPart);
    if (wbIdx < 0)
      return Fail(QStringLiteral("it is not a spreadsheet workbook (no workbook part)"));
    // For "xl/workbook.xml" the folder is "xl/" and the relationships are sought in
    // "xl/_rels/workbook.xml.rels". With no slash in the name, lastIndexOf gives -1 and the + 1
    // below makes mid(0), the whole name.
    const QString folder = workbookPart.contains('/')
                               ? workbookPart.left(workbookPart.lastIndexOf('/') + 1)
                               : QString();
    QHash<QString, TRel> wbRels;
    const QString relsName = folder + QStringLiteral("_rels/") +
                             workbookPart.mid(workbookPart.lastIndexOf('/') + 1) +
                             QStringLiteral(".rels");
    if (!ReadRels(relsName, folder, wbRels)) return false;

    struct TSheetRef {
      QString name, rid;
      TSheet::TVisibility state = TSheet::TVisibility::Visible;
    };
    // The sheets are only listed at this point, in workbook order, and read further down once
    // everything they refer to is loaded.
    std::vector<TSheetRef> sheets;
    {
      TPart p(z_, wbIdx, workbookPart, budget_);
      if (!p.Ok()) return Fail(p.Error());
      for (;;) {
        const auto ev = p.Next();
        if (ev == TPart::End) break;
        if (ev == TPart::Failed) return Fail(p.Error());
        if (ev != TPart::StartElement) continue;
        if (Is(p.name, "sheet")) {
          // The sheet starts as visible, and a state other than "hidden" or "veryHidden" leaves it
          // so.
          TSheetRef s;
          p.Attributes([&](const char* n, const char* v) {
            if (Is(n, "name"))
              s.name = QString::fromUtf8(v);
            else if (Is(n, "id"))
              s.rid = QString::fromUtf8(v);
            else if (Is(n, "state"))
              s.state = Is(v, "veryHidden") ? TSheet::TVisibility::VeryHidden
                                            : (Is(v, "hidden") ? TSheet::TVisibility::Hidden
                                                               : TSheet::TVisibility::Visible);
          });
          sheets.push_back(s);
        } else if (Is(p.name, "workbookPr")) {
          p.Attributes([&](const char* n, const char* v) {
            // Kept for StoreCell, which moves the serial numbers of a 1904 workbook onto the 1900
            // count.
            if (Is(n, "date1904")) date1904_ = Is(v, "1") || Is(v, "true");
          });
        }
      }
    }
    if (sheets.empty()) return Fail(QStringLiteral("the workbook has no sheets"));

    // These names serve when the relationships do not mention the part. If no such part exists
    // either, both readers below return true and the workbook simply has no formats or shared
    // strings.
    QString stylesPart = folder + QStringLiteral("styles.xml");
    QString stringsPart = folder + QStringLiteral("sharedStrings.xml");
    for (const TRel& r : wbRels) {
      if (r.type.endsWith(QLatin1String("/styles"))) stylesPart = r.target;
      if (r.type.endsWith(QLatin1String("/sharedStrings"))) stringsPart = r.target;
    }
    if (!ReadStyles(stylesPart) || !ReadSharedStrings(stringsPart)) return false;

    for (const TSheetRef& s : sheets) {
      // The sheet is added before its part is looked at, so one that is skipped below still keeps
      // its place and name in the book.
      book.Sheets.emplace_back(s.name);
      book.Sheets.back().Visibility = s.state;
      const auto it = wbRels.find(s.rid);
      QString target = it != wbRels.end() ? it->target : QString();
      if (target.isEmpty() ||
          (it != wbRels.end() && !it->type.endsWith(QLatin1String("/worksheet"))))
        continue;  // a chart sheet or a dangling reference: an empty sheet
      const zip_int64_t idx = Locate(target);
      // Unlike a dangling id, a worksheet relationship to a part that is not there ends the read,
      // so that lost data does not pass for an empty sheet.
      if (idx < 0)
        return Fail(QStringLiteral("sheet \"%1\": part %2 is missing").arg(s.name, target));
      if (!ReadSheet(idx, target, book.Sheets.back())) return false;
    }
    return true;
  }

  // Collects number formats, fonts and raw format records in one pass and joins them after it, so
  // the order of the sections in the part does not matter. The result is xfs_, where a format's
  // position is the number that a cell's "s" attribute gives.
  bool ReadStyles(const QString& part) {
    const zip_int64_t idx = Locate(part);
    if (idx < 0) return true;
    TPart p(z_, idx, part, budget_);
    if (!p.Ok()) return Fail(p.Error());
    QHash<int, QString> numFmts;
    struct TFont {
      bool bold = false;
      std::uint8_t color = 0;
    };
    std::vector<TFont> fonts;
    std::vector<std::pair<int, int>> xfRaw;  // numFmtId, fontId
    // Elements called "font" and "xf" also occur elsewhere in a styles part, for example "xf"
    // under cellStyleXfs. Counting those would shift the positions that cells refer to, so both
    // are taken only inside their own section.
    enum { None, Fonts, CellXfs } section = None;
    bool inFont = false;
    for (;;) {
      const auto ev = p.Next();
      if (ev == TPart::End) break;
      if (ev == TPart::Failed) return Fail(p.Error());
      if (ev == TPart::EndElement) {
        if (Is(p.name, "fonts") || Is(p.name, "cellXfs")) section = None;
        if (Is(p.name, "font")) inFont = false;
        continue;
      }
      if (ev != TPart::StartElement) continue;
      if (Is(p.name, "numFmt")) {
        int id = -1;
        QString code;
        p.Attributes([&](const char* n, const char* v) {
          if (Is(n, "numFmtId"))
            id = std::atoi(v);
          else if (Is(n, "formatCode"))
            code = QString::fromUtf8(v);
        });
        if (id >= 0) numFmts.insert(id, code);
      } else if (Is(p.name, "fonts")) {
        section = Fonts;
      } else if (Is(p.name, "cellXfs")) {
        section = CellXfs;
      } else if (section == Fonts && Is(p.name, "font")) {
        fonts.emplace_back();
        // An empty element such as <font/> brings no end event, so the flag must not be raised for
        // it. The same test guards the other state flags in this reader.
        inFont = !p.empty;
      } else if (section == Fonts && inFont && Is(p.name, "b")) {
        // The bare element <b/> already means bold; only an explicit "0" or "false" switches it
        // off.
        bool on = true;
        p.Attributes([&](const char* n, const char* v) {
          if (Is(n, "val")) on = !(Is(v, "0") || Is(v, "false"));
        });
        fonts.back().bold = on;
      } else if (section == Fonts && inFont && Is(p.name, "color")) {
        p.Attributes([&](const char* n, const char* v) {
          if (Is(n, "indexed")) {
            const int i = std::atoi(v);
            // Index 0 is left out because a colour of 0 means none, and 255 is the most that the
            // field can hold.
            if (i > 0 && i < 256) fonts.back().color = static_cast<std::uint8_t>(i);
          } else if (Is(n, "rgb")) {
            // Taking the last six digits drops a leading alpha pair: "ffff8080" becomes "FF8080".
            // Other rgb values leave the colour unchanged.
            const QString rgb = QString::fromUtf8(v).right(6).toUpper();
            if (rgb == QLatin1String("FF8080")) fonts.back().color = kColorIndexUserField;
          }
        });
      } else if (section == CellXfs && Is(p.name, "xf")) {
        int numFmt = 0, font = 0;
        p.Attributes([&](const char* n, const char* v) {
          if (Is(n, "numFmtId"))
            numFmt = std::atoi(v);
          else if (Is(n, "fontId"))
            font = std::atoi(v);
        });
        xfRaw.emplace_back(numFmt, font);
      }
    }
    // A code defined in the workbook wins over the built-in meaning of the same number.
    for (const auto& [numFmt, font] : xfRaw) {
      TXf xf;
      const auto it = numFmts.find(numFmt);
      if (it != numFmts.end())
        AnalyseFormatCode(*it, xf);
      else
        BuiltinFormat(numFmt, xf);
      // A font number outside the list leaves the format plain rather than failing the read.
      if (font >= 0 && font < static_cast<int>(fonts.size())) {
        xf.bold = fonts[font].bold;
        xf.color = fonts[font].color;
      }
      // One entry is added for each record, whatever was found for it, so that positions stay in
      // step with the file.
      xfs_.push_back(xf);
    }
    return true;
  }

  // Cells refer to these texts by position, so each finished "si" must add exactly one entry. The
  // runs of a rich text are joined: "t" elements holding "ab" and "c" in one "si" give "abc".
  // Phonetic guides, kept in "rPh", are not part of the text and are left out.
  bool ReadSharedStrings(const QString& part) {
    const zip_int64_t idx = Locate(part);
    if (idx < 0) return true;
    TPart p(z_, idx, part, budget_);
    if (!p.Ok()) return Fail(p.Error());
    QByteArray current;
    bool inSi = false, inT = false;
    int phonetic = 0;
    for (;;) {
      const auto ev = p.Next();
      if (ev == TPart::End) break;
      if (ev == TPart::Failed) return Fail(p.Error());
      if (ev == TPart::StartElement) {
        if (Is(p.name, "si")) {
          inSi = true;
          current.clear();
          if (p.empty) {
            // An empty <si/> still takes its place in the list; without it each later string would
            // show up in the wrong cells.
            strings_.push_back(QString());
            inSi = false;
          }
        } else if (Is(p.name, "rPh")) {
          if (!p.empty) ++phonetic;
        } else if (Is(p.name, "t")) {
          inT = !p.empty;
        }
      } else if (ev == TPart::EndElement) {
        if (Is(p.name, "si") && inSi) {
          strings_.push_back(CellText(current, budget_.limits->MaxCellText));
          inSi = false;
          // The length is counted after decoding and cutting. Both limits are tested after each
          // string, so an oversized table stops the read early instead of after the whole part is
          // in memory.
          stringChars_ += strings_.back().size();
          if (static_cast<qint64>(strings_.size()) > budget_.limits->MaxSharedStrings)
            return Fail(QStringLiteral("dio %1 ima više od %2 tekstova, više nego što izvješće "
                                       "može imati")
                            .arg(part)
                            .arg(budget_.limits->MaxSharedStrings));
          if (stringChars_ > budget_.limits->MaxTextChars)
            return Fail(QStringLiteral("dio %1 ima više od %2 znakova teksta, više "
                                       "nego što izvješće može imati")
                            .arg(part)
                            .arg(budget_.limits->MaxTextChars));
        } else if (Is(p.name, "rPh")) {
          --phonetic;
        } else if (Is(p.name, "t")) {
          inT = false;
        }
      } else if (ev == TPart::Text && inSi && inT && phonetic == 0) {
        AppendBounded(current, p.text, budget_.limits->MaxCellText);
      }
    }
    return true;
  }

  // Turns the event stream into cells: a start tag resets and opens a cell, text events fill its
  // buffers, and the end tag hands everything to StoreCell. Rows and cells may leave out their
  // references, in which case they follow the one before: a cell without "r" after C5 is D5.
  bool ReadSheet(zip_int64_t idx, const QString& part, TSheet& sheet) {
    TPart p(z_, idx, part, budget_);
    if (!p.Ok()) return Fail(p.Error());
    // The last row and column seen, counted from 0; -1 makes the first one without a reference
    // land on 0.
    int row = -1, col = -1;
    // The cell being read.
    int cRow = 0, cCol = 0, cStyle = 0;
    QByteArray cType, value, inlineText, formula;
    bool inCell = false, inV = false, inIs = false, inT = false, inF = false, hasF = false;
    bool hasV = false;
    int phonetic = 0;
    // Reads cRow and cCol when it is called, so it names the current cell, and the text is built
    // only when there is something to report.
    auto where = [&]() {
      return QStringLiteral("sheet \"%1\", cell %2")
          .arg(sheet.Name, CellAddress(cRow, cCol, false));
    };
    for (;;) {
      const auto ev = p.Next();
      if (ev == TPart::End) break;
      if (ev == TPart::Failed)
        return Fail(QStringLiteral("sheet \"%1\": %2").arg(sheet.Name, p.Error()));
      if (ev == TPart::StartElement) {
        if (Is(p.name, "row")) {
          int r = row + 1;
          bool bad = false;
          bool hidden = false;
          p.Attributes([&](const char* n, const char* v) {
            if (Is(n, "r") && !ParseRowNumber(v, r)) bad = true;
            if (Is(n, "hidden")) hidden = Is(v, "1") || Is(v, "true");
          });
          // A reference that parses is already within the limits; the second test is for a row
          // number derived by counting on. row is still the previous row here, so row + 2 names
          // the expected one counted from 1: after row 5 (row = 4) the message says 6.
          if (bad || r >= kMaxRows)
            return Fail(
                QStringLiteral("sheet \"%1\": row %2 is damaged").arg(sheet.Name).arg(row + 2));
          row = r;
          if (hidden) sheet.HiddenRows.insert(r);
          col = -1;
        } else if (Is(p.name, "c")) {
          // A cell that comes before any row goes to the first row instead of to index -1.
          cRow = std::max(row, 0);
          cCol = col + 1;
          cStyle = 0;
          cType.clear();
          value.clear();
          inlineText.clear();
          formula.clear();
          hasF = hasV = false;
          bool bad = false;
          p.Attributes([&](const char* n, const char* v) {
            if (Is(n, "r")) {
              // A cell's own reference sets both row and column, and so overrides the row element
              // around it.
              if (!ParseRef(v, cRow, cCol)) bad = true;
            } else if (Is(n, "s")) {
              cStyle = std::atoi(v);
            } else if (Is(n, "t")) {
              cType = v;
            }
          });
          if (bad || cCol >= kMaxCols)
            return Fail(QStringLiteral("sheet \"%1\": a cell reference in row %2 is damaged")
                            .arg(sheet.Name)
                            .arg(cRow + 1));
          // The position is remembered even for an empty cell, because the next cell or row
          // without a reference counts on from it.
          row = cRow;
          col = cCol;
          // A cell such as <c s="3"/> has no content and no end event; it is never opened, so
          // nothing is stored for it.
          inCell = !p.empty;
        } else if (Is(p.name, "col")) {
          int first = 0, last = 0;
          double width = -1;
          p.Attributes([&](const char* n, const char* v) {
            if (Is(n, "min"))
              first = std::atoi(v);
            else if (Is(n, "max"))
              last = std::atoi(v);
            else if (Is(n, "width"))
              width = QByteArray(v).toDouble();
          });
          // Only a few columns matter; a range over the whole sheet is a default width.
          if (width > 0 && first >= 1 && last >= first && last - first < 256 && last <= kMaxCols)
            for (int c = first; c <= last; ++c) sheet.ColWidths[c - 1] = width;
        } else if (inCell && Is(p.name, "v")) {
          // Set even for an empty <v/>, since at the end of the cell an empty text result has to
          // be told apart from no result.
          hasV = true;
          inV = !p.empty;
        } else if (inCell && Is(p.name, "f")) {
          hasF = true;
          inF = !p.empty;
        } else if (inCell && Is(p.name, "is")) {
          inIs = !p.empty;
        } else if (inIs && Is(p.name, "rPh")) {
          if (!p.empty) ++phonetic;
        } else if (inIs && Is(p.name, "t")) {
          inT = !p.empty;
        }
      } else if (ev == TPart::EndElement) {
        if (Is(p.name, "c") && inCell) {
          // All flags go down with the cell, so nothing left open inside one cell can direct text
          // into the next.
          inCell = inV = inIs = inT = inF = false;
          phonetic = 0;
          // A text result may be empty (="" saves <v></v>); any other empty result, or none
          // at all, is a formula saved without its result.
          const bool emptyText = hasV && cType == "str";
          if (hasF && value.trimmed().isEmpty() && inlineText.isEmpty() && !emptyText) {
            // Some programs save formulas without their results; reading the cell as empty
            // would turn an amount into 0 without a word.
            if (++cells_ > budget_.limits->MaxCells)
              return Fail(QStringLiteral("the workbook has more than %1 cells")
                              .arg(budget_.limits->MaxCells));
            TCell& cell = sheet.At(cRow, cCol);
            // Clears whatever an earlier element with the same address left in the cell.
            cell = TCell();
            cell.Kind = TCellKind::Text;
            cell.NoCachedValue = true;
            // The formula stands in for the value, for example "=SUM(A1:A3)". A cell that only
            // refers to a shared formula has no text of its own and gives just "=".
            cell.Text = QStringLiteral("=") + QString::fromUtf8(formula.trimmed());
            continue;
          }
          if (!StoreCell(sheet, cRow, cCol, cStyle, cType, value, inlineText, where)) return false;
        } else if (Is(p.name, "f")) {
          inF = false;
        } else if (Is(p.name, "v")) {
          inV = false;
        } else if (Is(p.name, "is")) {
          inIs = false;
        } else if (Is(p.name, "rPh")) {
          --phonetic;
        } else if (Is(p.name, "t")) {
          inT = false;
        }
      } else if (ev == TPart::Text) {
        // Text that falls in none of these places, such as white space between elements, is
        // dropped.
        if (inV)
          AppendBounded(value, p.text, budget_.limits->MaxCellText);
        else if (inF)
          AppendBounded(formula, p.text, budget_.limits->MaxCellText);
        else if (inT && phonetic == 0)
          AppendBounded(inlineText, p.text, budget_.limits->MaxCellText);
      }
    }
    return true;
  }

  // Converts the gathered text by the cell's type, checks the workbook limits and stores the cell.
  // True means stored or deliberately skipped as empty; false comes only through Fail, with the
  // reason set.
  template <typename W>
  bool StoreCell(TSheet& sheet, int r, int c, int style, const QByteArray& type,
                 const QByteArray& value, const QByteArray& inlineText, W&& where) {
    TCell cell;
    // A style number outside the list gives null, and the cell is then stored without any format.
    const TXf* xf = style >= 0 && style < static_cast<int>(xfs_.size()) ? &xfs_[style] : nullptr;
    if (type == "s") {
      bool ok = false;
      const qint64 i = value.trimmed().toLongLong(&ok);
      // Stands before the range check because an empty value also fails to parse as a number, and
      // would otherwise be reported as a missing string.
      if (value.trimmed().isEmpty()) return true;
      if (!ok || i < 0 || i >= static_cast<qint64>(strings_.size()))
        return Fail(where() + QStringLiteral(": shared string %1 does not exist")
                                  .arg(QString::fromUtf8(value.left(20))));
      cell.Kind = TCellKind::Text;
      // The entry was decoded and cut when the table was read, so it must not go through CellText
      // again: a second decoding would turn a literal "_x000D_" into a control character.
      cell.Text = strings_[static_cast<size_t>(i)];
    } else if (type == "inlineStr") {
      cell.Kind = TCellKind::Text;
      cell.Text = CellText(inlineText.isEmpty() ? value : inlineText, budget_.limits->MaxCellText);
    } else if (type == "str") {
      cell.Kind = TCellKind::Text;
      cell.Text = CellText(value, budget_.limits->MaxCellText);
    } else if (type == "b") {
      if (value.trimmed().isEmpty()) return true;
      cell.Kind = TCellKind::Bool;
      cell.Number = (value.trimmed() == "1" || value.trimmed() == "true") ? 1 : 0;
    } else if (type == "e") {
      cell.Kind = TCellKind::Error;
      cell.Text = QString::fromUtf8(value.trimmed());
    } else if (type == "d") {
      // Only the date part is used: "2024-03-15T08:30:00" is cut to "2024-03-15". When no serial
      // of at least 1 comes out, the cell keeps its text as written.
      const QDate d = QDate::fromString(QString::fromUtf8(value.trimmed().left(10)), Qt::ISODate);
      const double serial = DateToSerial(d);
      if (serial < 1) {
        cell.Kind = TCellKind::Text;
        cell.Text = QString::fromUtf8(value.trimmed());
      } else {
        cell.Kind = TCellKind::Date;
        cell.Number = serial;
      }
    } else {
      const QByteArray v = value.trimmed();
      if (v.isEmpty()) return true;  // a formatted empty cell, or a formula without a result
      bool ok = false;
      // The conversion follows the C locale whatever the user's settings, so the point is the
      // decimal separator, as the file format demands.
      const double d = v.toDouble(&ok);
      if (!ok)
        return Fail(
            where() +
            QStringLiteral(": the number \"%1\" is damaged").arg(QString::fromUtf8(v.left(40))));
      cell.Kind = TCellKind::Number;
      cell.Number = d;
      if (xf && xf->date) {
        // The 1904 count starts 1462 days after the 1900 one, so serial 0 of such a workbook
        // becomes 1462, which is 1 January 1904.
        const double serial = date1904_ ? d + 1462 : d;
        // A number with a date format that lies outside the valid dates stays a plain number, with
        // its unshifted value.
        if (SerialToDate(serial).isValid()) {
          cell.Kind = TCellKind::Date;
          cell.Number = serial;
        }
      } else if (xf) {
        cell.Decimals = xf->decimals;
        cell.IntDigits = xf->intDigits;
        cell.Grouping = xf->grouping;
        cell.Percent = xf->percent;
      }
    }
    // Stands before the counters, so empty texts use up none of the limits.
    if (cell.Kind == TCellKind::Text && cell.Text.isEmpty()) return true;
    if (xf) {
      cell.Bold = xf->bold;
      cell.ColorIndex = xf->color;
    }
    // Counted before the comparison, so exactly MaxCells cells are accepted and the next one
    // fails.
    if (++cells_ > budget_.limits->MaxCells)
      return Fail(QStringLiteral("radna knjiga ima više od %1 ćelija s vrijednošću, više nego "
                                 "što izvješće može imati (list \"%2\", ćelija %3)")
                      .arg(budget_.limits->MaxCells)
                      .arg(sheet.Name, CellAddress(r, c, false)));
    // The counter goes up only for a row the sheet does not hold yet, because && skips the
    // increment otherwise. The lookup therefore has to come before the cell is stored below.
    if (sheet.Rows.find(r) == sheet.Rows.end() && ++rows_ > budget_.limits->MaxRows)
      return Fail(QStringLiteral("radna knjiga ima više od %1 redaka s vrijednostima, više nego "
                                 "što izvješće može imati (list \"%2\", redak %3)")
                      .arg(budget_.limits->MaxRows)
                      .arg(sheet.Name)
                      .arg(r + 1));
    // What a copied block will hold: a shared string once for every cell that shows it.
    textChars_ += cell.Text.size();
    // A shared string of 1,000 characters shown in 500 cells counts as 500,000 here, though
    // stringChars_ counted it once.
    if (textChars_ > budget_.limits->MaxTextChars)
      return Fail(QStringLiteral("ćelije radne knjige imaju više od %1 znakova "
                                 "teksta, više nego što izvješće može imati (list \"%2\", "
                                 "ćelija %3)")
                      .arg(budget_.limits->MaxTextChars)
                      .arg(sheet.Name, CellAddress(r, c, false)));
    // If the file gives the same address twice, the later value replaces the earlier one.
    sheet.At(r, c) = std::move(cell);
    return true;
  }

  zip_t* z_;
  // Handed to every part that is opened, so that all of them draw on the same budget.
  TReadBudget budget_;
  QString error_;
  bool date1904_ = false;
  // Indexed by a cell's "s" attribute; filled by ReadStyles before the first sheet.
  std::vector<TXf> xfs_;
  std::vector<QString> strings_;
  qint64 stringChars_ = 0;  // of strings_
  qint64 cells_ = 0;
  qint64 rows_ = 0;
  qint64 textChars_ = 0;  // of the cells read so far
};

}  // namespace

// Opens the archive, refuses ambiguous part names, then runs the reader. Whatever the book held
// before is dropped at the start, and on failure it is left empty, never half read. Messages begin
// with the path, and error may be null.
bool ReadXlsxFile(const QString& path, TWorkbook& book, QString* error,
                  const TWorkbookReadLimits& limits) {
  book = TWorkbook();
  int code = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // These two codes mean that the file is no proper zip archive, so the message speaks of the
    // wrong kind of file; other codes, such as a file that cannot be opened, get libzip's own
    // words.
    const QString why = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS
                            ? QStringLiteral("it is not a spreadsheet workbook (.xlsx or .xls)")
                            : QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  }
  // Closes the archive on every way out without writing anything back. It is declared before the
  // reader, so the handle stays valid for as long as the reader exists.
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(z, [](zip_t* p) { zip_discard(p); });
  QString why;
  bool ok = false;
  // why and ok are declared outside the block so that a failed allocation joins the same exit as
  // any other error: ok is still false, and the partly filled book is emptied below.
  try {
    const QString repeated = RepeatedEntry(z);
    if (!repeated.isEmpty()) {
      why = QStringLiteral(
                "dio \"%1\" u datoteci je dvaput, pa nije jasno koji se čita (programi "
                "za tablice prikazuju drugi); otvorite radnu knjigu u programu za "
                "tablice, spremite je i pokušajte ponovno")
                .arg(repeated);
    } else {
      TXlsxReader reader(z, limits);
      ok = reader.Read(book, &why);
    }
  } catch (const std::bad_alloc&) {
    why = QStringLiteral("nema dovoljno memorije za čitanje radne knjige");
  }
  if (!ok) {
    book = TWorkbook();
    if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  }
  return true;
}
