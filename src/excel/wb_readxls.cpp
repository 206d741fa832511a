// The .xls reader (freexl) and the choice of reader by the file's content.
#include <freexl.h>

#include <QFile>

#include "excel/wb_io.h"

namespace {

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
      return QStringLiteral("it is severely damaged (or crafted) and was not read");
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

}  // namespace

bool ReadXlsFile(const QString& path, TWorkbook& book, QString* error) {
  book = TWorkbook();
  const void* h = nullptr;
  const int rc = freexl_open(QFile::encodeName(path).constData(), &h);
  auto fail = [&](const QString& why) {
    if (h) freexl_close(h);
    book = TWorkbook();
    if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  };
  if (rc != FREEXL_OK) return fail(FreexlError(rc));
  unsigned int info = 0;
  if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED)
    return fail(QStringLiteral("the workbook is password-protected (encrypted)"));
  unsigned int sheets = 0;
  if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
    return fail(QStringLiteral("the workbook has no sheets"));
  for (unsigned int s = 0; s < sheets && s < 65535; ++s) {
    const char* name = nullptr;
    freexl_get_worksheet_name(h, static_cast<unsigned short>(s), &name);
    book.Sheets.emplace_back(name ? QString::fromUtf8(name) : QStringLiteral("Sheet%1").arg(s + 1));
    TSheet& sheet = book.Sheets.back();
    if (freexl_select_active_worksheet(h, static_cast<unsigned short>(s)) != FREEXL_OK)
      return fail(QStringLiteral("sheet %1 cannot be read").arg(s + 1));
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
      return fail(QStringLiteral("sheet \"%1\" cannot be read").arg(sheet.Name));
    for (unsigned int r = 0; r < rows && r < static_cast<unsigned>(kMaxRows); ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
        TCell cell;
        switch (v.type) {
          case FREEXL_CELL_INT:
            cell.Kind = TCellKind::Number;
            cell.Number = v.value.int_value;
            break;
          case FREEXL_CELL_DOUBLE:
            cell.Kind = TCellKind::Number;
            cell.Number = v.value.double_value;
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_TIME:
            cell.Kind = TCellKind::Text;
            cell.Text = QString::fromUtf8(v.value.text_value ? v.value.text_value : "");
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME: {
            const QString t = QString::fromUtf8(v.value.text_value ? v.value.text_value : "");
            const double serial = DateToSerial(QDate::fromString(t.left(10), Qt::ISODate));
            if (serial >= 1) {
              cell.Kind = TCellKind::Date;
              cell.Number = serial;
            } else {
              cell.Kind = TCellKind::Text;
              cell.Text = t;
            }
            break;
          }
          default:
            continue;
        }
        if (cell.Kind == TCellKind::Text && cell.Text.isEmpty()) continue;
        sheet.At(static_cast<int>(r), c) = std::move(cell);
      }
    }
  }
  freexl_close(h);
  return true;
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
    return ReadXlsFile(path, book, error);
  }
  if (error)
    *error = magic.isEmpty()
                 ? QStringLiteral("%1: the file is empty, not a spreadsheet workbook").arg(path)
                 : QStringLiteral("%1: it is not a spreadsheet workbook (.xlsx or .xls)").arg(path);
  return false;
}
