// Reading and saving workbooks.
//
// ReadWorkbookFile looks at the content, not the name: a zip container is read as .xlsx
// (our own reader over libzip and libxml2), a compound file as .xls (freexl) unless it is
// an encrypted OOXML package. Errors come back as one text that names the place (part,
// sheet and cell) and never as an exception; a failed read leaves book empty.
//
// SaveWorkbookXlsx writes with libxlsxwriter to a temporary name in the target folder and
// renames it over the target when complete.
#pragma once

#include <QByteArray>
#include <QString>

#include "excel/workbook.h"

struct TWorkbookReadLimits {
  qint64 MaxPartBytes = 512ll * 1024 * 1024;    // one decompressed part
  qint64 MaxTotalBytes = 1536ll * 1024 * 1024;  // all parts together
  qint64 MaxCells = 10'000'000;
  qint64 MaxSharedStrings = 5'000'000;
};

bool ReadWorkbookFile(const QString& path, TWorkbook& book, QString* error,
                      const TWorkbookReadLimits& limits = {});
bool ReadXlsxFile(const QString& path, TWorkbook& book, QString* error,
                  const TWorkbookReadLimits& limits = {});
bool ReadXlsFile(const QString& path, TWorkbook& book, QString* error);

bool SaveWorkbookXlsx(const TWorkbook& book, const QString& path, QString* error);
