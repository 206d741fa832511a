// Saving as .xlsx with libxlsxwriter. The library writes by path, so it writes a
// temporary name beside the target, which is renamed over the target when complete.
#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "excel/wb_io.h"
#include "util/fw_files.h"

namespace {

// The cell limit of the format: longer text is cut, as the spreadsheet itself does.
constexpr qsizetype kMaxCellText = 32767;

QString NumberFormatCode(const TCell& c) {
  if (c.Decimals < 0 && !c.Percent && !c.Grouping) return QString();
  QString intPart = QString(std::max<int>(c.IntDigits, 1), '0');
  if (c.Grouping)
    intPart = intPart.size() >= 4 ? intPart : QStringLiteral("#,##") + intPart.right(1);
  QString code = intPart;
  if (c.Decimals > 0) code += '.' + QString(c.Decimals, '0');
  if (c.Percent) code += '%';
  return code;
}

class TFormats {
 public:
  explicit TFormats(lxw_workbook* wb) : wb_(wb) {}
  lxw_format* For(const TCell& c) {
    const bool date = c.Kind == TCellKind::Date;
    const bool number = c.Kind == TCellKind::Number && (c.Decimals >= 0 || c.Percent || c.Grouping);
    if (!c.Bold && c.ColorIndex == 0 && !date && !number) return nullptr;
    const quint64 key = (quint64(c.Bold) << 40) | (quint64(c.ColorIndex) << 32) |
                        (quint64(date) << 31) | (quint64(number) << 30) |
                        (quint64(c.Percent) << 29) | (quint64(c.Grouping) << 28) |
                        (quint64(c.Decimals + 1) << 16) | quint64(c.IntDigits & 0xffff);
    auto it = cache_.find(key);
    if (it != cache_.end()) return *it;
    lxw_format* f = workbook_add_format(wb_);
    if (c.Bold) format_set_bold(f);
    if (c.ColorIndex == kColorIndexUserField) format_set_font_color(f, kColorUserFieldRgb);
    // Built-in format 14 shows a date in the reader's own short date format.
    if (date) format_set_num_format_index(f, 14);
    if (number) format_set_num_format(f, NumberFormatCode(c).toUtf8().constData());
    cache_.insert(key, f);
    return f;
  }

 private:
  lxw_workbook* wb_;
  QHash<quint64, lxw_format*> cache_;
};

}  // namespace

bool SaveWorkbookXlsx(const TWorkbook& book, const QString& path, QString* error) {
  const QFileInfo folder(QFileInfo(path).absolutePath());
  if (!folder.isDir() || !folder.isWritable()) {
    if (error)
      *error = QStringLiteral(
                   "Ne mogu spremiti datoteku %1: the folder does not exist or cannot be written")
                   .arg(path);
    return false;
  }
  const QString tmp = TempNameBeside(path);
  // Rows are written in order, so the constant-memory mode can stream them (strings are
  // then stored inline rather than in a shared table).
  lxw_workbook_options options = {LXW_TRUE, nullptr, LXW_FALSE};
  lxw_workbook* wb = workbook_new_opt(QFile::encodeName(tmp).constData(), &options);
  auto fail = [&](const QString& why) {
    QFile::remove(tmp);
    if (error) *error = QStringLiteral("Ne mogu spremiti datoteku %1: %2").arg(path, why);
    return false;
  };
  if (!wb) return fail(QStringLiteral("the workbook cannot be created"));
  TFormats formats(wb);
  lxw_error failed = LXW_NO_ERROR;
  for (const TSheet& sheet : book.Sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.Name.toUtf8().constData());
    if (!ws) {
      workbook_close(wb);
      return fail(QStringLiteral("the sheet name \"%1\" is not allowed").arg(sheet.Name));
    }
    for (const auto& [col, width] : sheet.ColWidths)
      worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width,
                           nullptr);
    for (const auto& [r, row] : sheet.Rows) {
      for (const auto& [c, cell] : row.Cells) {
        const auto rr = static_cast<lxw_row_t>(r);
        const auto cc = static_cast<lxw_col_t>(c);
        lxw_format* f = formats.For(cell);
        lxw_error e = LXW_NO_ERROR;
        switch (cell.Kind) {
          case TCellKind::Empty:
            if (f) e = worksheet_write_blank(ws, rr, cc, f);
            break;
          case TCellKind::Number:
          case TCellKind::Date:
            e = worksheet_write_number(ws, rr, cc, cell.Number, f);
            break;
          case TCellKind::Bool:
            e = worksheet_write_boolean(ws, rr, cc, cell.Number != 0, f);
            break;
          case TCellKind::Text:
          case TCellKind::Error:
            e = worksheet_write_string(ws, rr, cc,
                                       cell.Text.left(kMaxCellText).toUtf8().constData(), f);
            break;
        }
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR) failed = e;
      }
    }
  }
  if (!book.Sheets.empty()) {
    // The first sheet is the one shown when the file is opened.
    lxw_worksheet* first =
        workbook_get_worksheet_by_name(wb, book.Sheets.front().Name.toUtf8().constData());
    if (first) worksheet_activate(first);
  }
  const lxw_error closed = workbook_close(wb);
  if (failed != LXW_NO_ERROR) return fail(QString::fromUtf8(lxw_strerror(failed)));
  if (closed != LXW_NO_ERROR) return fail(QString::fromUtf8(lxw_strerror(closed)));
  return CommitTempFile(tmp, path, error);
}
