// The .xls reader (freexl) and the choice of reader by the file's content.
#include <freexl.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "excel/wb_biff.h"
#include "excel/wb_cfb.h"
#include "excel/wb_io.h"
#include "platform/platform.h"

namespace {

QString Damaged();

QString FreexlError(int rc) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
      return QStringLiteral("the file does not exist");
    case FREEXL_INSUFFICIENT_MEMORY:
      return QStringLiteral("not enough memory to read it");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
      return QStringLiteral("its text is in an unsupported character set");
    case FREEXL_CRAFTED_FILE:
      return Damaged();
    default:
      return QStringLiteral("it is damaged or not an Excel 97-2003 workbook (freexl error %1)")
          .arg(rc);
  }
}

// An Office file encrypted with a password is a compound file holding these streams
// (names in UTF-16), whatever its extension says.
bool IsEncryptedPackage(const QByteArray& head) {
  static const QByteArray encryptedPackage =
      QByteArray::fromRawData("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  static const QByteArray encryptionInfo =
      QByteArray::fromRawData("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
  return head.contains(encryptedPackage) || head.contains(encryptionInfo);
}

// freexl trusts the name length of every directory entry of the compound file and reads
// that many bytes from the entry's 64-byte name field: a crafted length makes it read far
// past its buffer. So a file whose directory does not hold together is refused before
// freexl sees it. Empty when sound.
QString CompoundDirectoryProblem(const QByteArray& f) {
  return kavrel::cfb::TCompoundFile(f).DirectoryProblem();
}

// What freexl found, as a stream of records that one side writes and the other reads:
// 'X' i32 (freexl_open failed with that code), 'P' (password), 'N' (no sheets), 'A' u32
// (sheet cannot be selected), 'B' u32 (its size cannot be read), 'S' u32 bytes (a sheet
// and its name; 0xFFFFFFFF: none), 'I' u32 u16 i32 and 'F' u32 u16 f64 (a number at row,
// column), 'T' u32 u16 u8 u32 bytes (a text of freexl's cell type), 'L' (more than the
// stream may hold: the rest was not read), 'E' (complete).
//
// A text is written up to MaxTextBytes (cut on a character boundary): freexl hands out a
// shared string again for every cell that shows it, and one long string in many cells
// must not cost its length each time.
class TCellStream {
 public:
  std::string Bytes;
  size_t MaxTextBytes = 0;
  size_t MaxBytes = 0;
  bool Full() const { return Bytes.size() > MaxBytes; }
  void Put(char tag) { Bytes += tag; }
  template <typename T>
  void Put(T v) {
    Bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void PutText(const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > MaxTextBytes) {
      n = MaxTextBytes;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    Put(static_cast<quint32>(n));
    if (n) Bytes.append(text, n);
  }
};

// Reads the workbook with freexl and writes what it finds. Touches nothing but freexl,
// the C library and its own buffer: it runs in the child, before any Qt application.
void ProduceCells(const char* path, TCellStream& out) {
  const void* h = nullptr;
  const int rc = freexl_open(path, &h);
  if (rc != FREEXL_OK) {
    if (h) freexl_close(h);
    out.Put('X');
    out.Put(static_cast<qint32>(rc));
    return;
  }
  unsigned int info = 0;
  unsigned int sheets = 0;
  if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED) {
    out.Put('P');
  } else if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
    out.Put('N');
  } else {
    for (unsigned int s = 0; s < sheets && s < 65535; ++s) {
      const char* name = nullptr;
      freexl_get_worksheet_name(h, static_cast<unsigned short>(s), &name);
      out.Put('S');
      if (name) {
        out.PutText(name);
      } else {
        out.Put(quint32(0xFFFFFFFF));
      }
      if (freexl_select_active_worksheet(h, static_cast<unsigned short>(s)) != FREEXL_OK) {
        out.Put('A');
        out.Put(quint32(s));
        break;
      }
      unsigned int rows = 0;
      unsigned short cols = 0;
      if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
        out.Put('B');
        out.Put(quint32(s));
        break;
      }
      for (unsigned int r = 0; r < rows && r < static_cast<unsigned>(kMaxRows); ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
          FreeXL_CellValue v;
          if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
          if (out.Full()) {
            out.Put('L');
            freexl_close(h);
            return;
          }
          switch (v.type) {
            case FREEXL_CELL_INT:
              out.Put('I');
              out.Put(quint32(r));
              out.Put(quint16(c));
              out.Put(qint32(v.value.int_value));
              break;
            case FREEXL_CELL_DOUBLE:
              out.Put('F');
              out.Put(quint32(r));
              out.Put(quint16(c));
              out.Put(v.value.double_value);
              break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_TIME:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
              out.Put('T');
              out.Put(quint32(r));
              out.Put(quint16(c));
              out.Put(static_cast<quint8>(v.type));
              out.PutText(v.value.text_value);
              break;
            default:
              break;
          }
        }
      }
    }
  }
  freexl_close(h);
  out.Put('E');
}

// freexl is not safe against crafted workbooks: the sanitizers caught it reading past its
// buffers and freeing memory twice. It runs in a child process of its own (this program
// started again in its reader mode), so that a workbook that breaks it, makes it loop or
// eat memory costs that process, never the program's.
const char kChildMode[] = "--kavrel-xls-reader";
// The child's output starts with this line: anything else is not our reader talking.
const char kStreamHeader[] = "KAVREL-XLS-CELLS 1\n";
constexpr int kExitOutOfMemory = 4;
constexpr int kExitWriteFailed = 3;
constexpr int kExitUsage = 2;

TXlsReaderChild& ChildOverride() {
  static TXlsReaderChild child;
  return child;
}

QString Damaged() {
  return QStringLiteral(
      "radna knjiga je jako oštećena (ili namjerno izrađena) i nije pročitana; otvorite je u "
      "Excelu i spremite kao .xlsx pa pokušajte ponovo");
}

bool RunFreexl(const QString& path, size_t maxTextBytes, size_t maxStreamBytes,
               const TWorkbookReadLimits& limits, QByteArray* stream, QString* why) {
  const TXlsReaderChild& override = ChildOverride();
  const QString program =
      override.Program.isEmpty() ? QCoreApplication::applicationFilePath() : override.Program;
  const QStringList args = override.Program.isEmpty() ? QStringList{QString::fromLatin1(kChildMode),
                                                                    QString::number(maxTextBytes),
                                                                    QString::number(maxStreamBytes)}
                                                      : override.Arguments;
  kavrel::ChildLimits bounds;
  bounds.Seconds = limits.MaxReadSeconds;
  bounds.MaxMemoryBytes = limits.MaxReaderMemory;
  // The child stops itself at the stream's limit, after at most one more record.
  bounds.MaxOutputBytes =
      qint64(maxStreamBytes + maxTextBytes) + qint64(sizeof kStreamHeader) + 4096;
  const kavrel::ChildRun run = kavrel::RunChild(program, args, path.toUtf8(), bounds);
  switch (run.Ended) {
    case kavrel::ChildRun::End::NotStarted:
      *why = QStringLiteral("čitač .xls datoteka ne može se pokrenuti (%1)").arg(run.Why);
      return false;
    case kavrel::ChildRun::End::TimedOut:
      *why = QStringLiteral(
                 "čitanje je prekinuto nakon %1 s (radna knjiga je oštećena ili namjerno "
                 "izrađena); otvorite je u Excelu i spremite kao .xlsx pa pokušajte ponovo")
                 .arg(limits.MaxReadSeconds);
      return false;
    case kavrel::ChildRun::End::Exited:
      if (run.ExitCode == kExitOutOfMemory) {
        *why = QStringLiteral("nema dovoljno memorije za čitanje radne knjige");
        return false;
      }
      if (run.ExitCode == 0 && run.Output.startsWith(kStreamHeader)) {
        *stream = run.Output.mid(qsizetype(sizeof kStreamHeader) - 1);
        return true;
      }
      break;
    case kavrel::ChildRun::End::Crashed:
    case kavrel::ChildRun::End::OutputTooLarge:
      break;
  }
  *why = Damaged();
  return false;
}

// Reads the records back, trusting none of their sizes.
class TCellReader {
 public:
  explicit TCellReader(const QByteArray& b) : b_(b) {}
  bool AtEnd() const { return at_ >= b_.size(); }
  template <typename T>
  bool Get(T& v) {
    if (b_.size() - at_ < qsizetype(sizeof v)) return false;
    std::memcpy(&v, b_.constData() + at_, sizeof v);
    at_ += sizeof v;
    return true;
  }
  bool GetText(QString& text, bool* none = nullptr) {
    quint32 n = 0;
    if (!Get(n)) return false;
    if (none) *none = n == 0xFFFFFFFF;
    if (n == 0xFFFFFFFF) return true;
    if (b_.size() - at_ < qsizetype(n)) return false;
    text = QString::fromUtf8(b_.constData() + at_, n);
    at_ += n;
    return true;
  }

 private:
  const QByteArray& b_;
  qsizetype at_ = 0;
};

}  // namespace

namespace {

bool ReadXls(const QString& path, TWorkbook& book, QString* error,
             const TWorkbookReadLimits& limits) {
  book = TWorkbook();
  auto fail = [&](const QString& why) {
    book = TWorkbook();
    if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  };
  // What freexl does not read: formula results, hidden sheets and rows.
  TBiffBook biff;
  {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fail(FreexlError(FREEXL_FILE_NOT_FOUND));
    if (f.size() > limits.MaxPartBytes)
      return fail(QStringLiteral("datoteka je veća od granice od %1 MB (to nije obična radna "
                                 "knjiga)")
                      .arg(limits.MaxPartBytes / (1024 * 1024)));
    const QByteArray content = f.readAll();
    QString problem = CompoundDirectoryProblem(content);
    if (!problem.isEmpty())
      return fail(
          QStringLiteral("it is damaged or not an Excel 97-2003 workbook (%1)").arg(problem));
    // Records that do not hold together would break freexl as well: refused before it runs.
    if (!ReadBiffExtras(content, limits.MaxCells, limits.MaxCellText, &biff, &problem))
      return fail(Damaged());
  }
  QByteArray stream;
  QString why;
  // Each cell costs its record in the stream (about 12 bytes) and its text; the stream may
  // hold what the cell and text limits allow, and no more.
  const size_t maxStream =
      static_cast<size_t>(limits.MaxCells) * 16 + static_cast<size_t>(limits.MaxTextChars) * 2;
  if (!RunFreexl(path, static_cast<size_t>(limits.MaxCellText) * 3, maxStream, limits, &stream,
                 &why))
    return fail(why);
  const QString tooMuch = QStringLiteral(
      "radna knjiga ima više ćelija, redaka ili teksta nego što izvješće može imati (najviše "
      "%1 ćelija, %3 redaka i %2 znakova teksta)");

  const QString damaged = FreexlError(FREEXL_CRAFTED_FILE);
  TCellReader in(stream);
  TSheet* sheet = nullptr;
  qint64 cells = 0;
  qint64 rows = 0;
  qint64 textChars = 0;
  for (;;) {
    char tag = 0;
    if (!in.Get(tag)) return fail(damaged);
    if (tag == 'E') break;
    quint32 row = 0, index = 0;
    quint16 col = 0;
    switch (tag) {
      case 'X': {
        qint32 rc = 0;
        return fail(in.Get(rc) ? FreexlError(rc) : damaged);
      }
      case 'P':
        return fail(QStringLiteral("the workbook is password-protected (encrypted)"));
      case 'N':
        return fail(QStringLiteral("the workbook has no sheets"));
      case 'L':
        return fail(tooMuch.arg(limits.MaxCells).arg(limits.MaxTextChars).arg(limits.MaxRows));
      case 'A':
        return fail(in.Get(index) ? QStringLiteral("sheet %1 cannot be read").arg(index + 1)
                                  : damaged);
      case 'B':
        return fail(sheet ? QStringLiteral("sheet \"%1\" cannot be read").arg(sheet->Name)
                          : damaged);
      case 'S': {
        QString name;
        bool none = false;
        if (!in.GetText(name, &none)) return fail(damaged);
        const int number = static_cast<int>(book.Sheets.size()) + 1;
        book.Sheets.emplace_back(none ? QStringLiteral("Sheet%1").arg(number) : name);
        sheet = &book.Sheets.back();
        continue;
      }
      case 'I':
      case 'F':
      case 'T':
        break;
      default:
        return fail(damaged);
    }
    if (!sheet || !in.Get(row) || !in.Get(col) || row >= unsigned(kMaxRows)) return fail(damaged);
    TCell cell;
    if (tag == 'I') {
      qint32 v = 0;
      if (!in.Get(v)) return fail(damaged);
      cell.Kind = TCellKind::Number;
      cell.Number = v;
    } else if (tag == 'F') {
      double v = 0;
      if (!in.Get(v)) return fail(damaged);
      cell.Kind = TCellKind::Number;
      cell.Number = v;
    } else {
      quint8 type = 0;
      QString t;
      if (!in.Get(type) || !in.GetText(t)) return fail(damaged);
      const double serial = (type == FREEXL_CELL_DATE || type == FREEXL_CELL_DATETIME)
                                ? DateToSerial(QDate::fromString(t.left(10), Qt::ISODate))
                                : 0;
      if (serial >= 1) {
        cell.Kind = TCellKind::Date;
        cell.Number = serial;
      } else {
        cell.Kind = TCellKind::Text;
        cell.Text = t.size() > limits.MaxCellText ? t.left(limits.MaxCellText) : t;
      }
    }
    if (cell.Kind == TCellKind::Text && cell.Text.isEmpty()) continue;
    textChars += cell.Text.size();
    if (sheet->Rows.find(static_cast<int>(row)) == sheet->Rows.end()) ++rows;
    if (++cells > limits.MaxCells || rows > limits.MaxRows || textChars > limits.MaxTextChars)
      return fail(tooMuch.arg(limits.MaxCells).arg(limits.MaxTextChars).arg(limits.MaxRows) +
                  QStringLiteral(" (list \"%1\", ćelija %2)")
                      .arg(sheet->Name, CellAddress(static_cast<int>(row), col, false)));
    sheet->At(static_cast<int>(row), col) = std::move(cell);
  }
  if (book.Sheets.empty()) return fail(QStringLiteral("the workbook has no sheets"));
  // freexl lists every sheet of the workbook's list, as the walker does.
  if (biff.Sheets.size() != book.Sheets.size()) return fail(damaged);
  for (size_t i = 0; i < book.Sheets.size(); ++i) {
    TSheet& s = book.Sheets[i];
    TBiffSheet& b = biff.Sheets[i];
    s.Visibility = static_cast<TSheet::TVisibility>(std::min(b.Visibility, 2));
    s.HiddenRows = std::move(b.HiddenRows);
    for (TBiffFormula& f : b.Formulas) {
      if (f.Col >= kMaxCols) return fail(damaged);
      const QString place = CellAddress(f.Row, f.Col, false);
      if (f.Got == TBiffFormula::Result::Unreadable)
        return fail(QStringLiteral("List %1, ćelija %2 sadrži formulu čiji rezultat nije "
                                   "spremljen; otvorite radnu knjigu u programu za tablice, "
                                   "spremite je i pokušajte ponovno")
                        .arg(s.Name, place));
      if (f.Got == TBiffFormula::Result::Empty) {
        s.Erase(f.Row, f.Col);
        continue;
      }
      textChars += f.Cell.Text.size();
      if (s.Rows.find(f.Row) == s.Rows.end()) ++rows;
      if (++cells > limits.MaxCells || rows > limits.MaxRows || textChars > limits.MaxTextChars)
        return fail(tooMuch.arg(limits.MaxCells).arg(limits.MaxTextChars).arg(limits.MaxRows) +
                    QStringLiteral(" (list \"%1\", ćelija %2)").arg(s.Name, place));
      s.At(f.Row, f.Col) = std::move(f.Cell);
    }
  }
  return true;
}

}  // namespace

bool ReadXlsFile(const QString& path, TWorkbook& book, QString* error,
                 const TWorkbookReadLimits& limits) {
  try {
    return ReadXls(path, book, error, limits);
  } catch (const std::bad_alloc&) {
    book = TWorkbook();
    if (error)
      *error = QStringLiteral("%1: nema dovoljno memorije za čitanje radne knjige").arg(path);
    return false;
  }
}

bool ReadWorkbookFile(const QString& path, TWorkbook& book, QString* error,
                      const TWorkbookReadLimits& limits) {
  book = TWorkbook();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("%1: cannot open the file: %2").arg(path, f.errorString());
    return false;
  }
  const QByteArray magic = f.read(8);
  if (magic.startsWith("PK\x03\x04") || magic.startsWith("PK\x05\x06")) {
    f.close();
    return ReadXlsxFile(path, book, error, limits);
  }
  if (magic == QByteArray::fromHex("D0CF11E0A1B11AE1")) {
    // The directory of a small compound file lies in its first sectors.
    f.seek(0);
    const QByteArray head = f.read(1024 * 1024);
    f.close();
    if (IsEncryptedPackage(head)) {
      if (error)
        *error = QStringLiteral(
                     "%1: the workbook is password-protected (encrypted); save it without a "
                     "password and try again")
                     .arg(path);
      return false;
    }
    return ReadXlsFile(path, book, error, limits);
  }
  if (error)
    *error = magic.isEmpty()
                 ? QStringLiteral("%1: the file is empty, not a spreadsheet workbook").arg(path)
                 : QStringLiteral("%1: it is not a spreadsheet workbook (.xlsx or .xls)").arg(path);
  return false;
}

void SetXlsReaderChild(const TXlsReaderChild& child) { ChildOverride() = child; }

void RunXlsReaderChildIfAsked(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kChildMode) != 0) return;
  // std::_Exit throughout: the child leaves nothing to clean up, and a leak checker's
  // complaint about freexl must not turn a good read into a failed one.
  auto number = [](const char* text, size_t* value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    *value = static_cast<size_t>(v);
    return errno == 0 && end != text && *end == '\0' && v <= (1ull << 40);
  };
  TCellStream out;
  QByteArray path;
  if (argc != 4 || !number(argv[2], &out.MaxTextBytes) || !number(argv[3], &out.MaxBytes) ||
      !kavrel::ReadStandardInput(64 * 1024, &path) || path.isEmpty())
    std::_Exit(kExitUsage);
  try {
    out.Bytes = kStreamHeader;
    ProduceCells(QFile::encodeName(QString::fromUtf8(path)).constData(), out);
  } catch (const std::bad_alloc&) {
    std::_Exit(kExitOutOfMemory);
  }
  std::_Exit(kavrel::WriteStandardOutput(out.Bytes.data(), out.Bytes.size()) ? 0
                                                                             : kExitWriteFailed);
}
