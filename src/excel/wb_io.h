// Reading and saving workbooks.
//
// ReadWorkbookFile looks at the content, not the name: a zip container is read as .xlsx
// (our own reader over libzip and libxml2), a compound file as .xls (freexl) unless it is
// an encrypted OOXML package. Errors come back as one text that names the place (part,
// sheet and cell) and never as an exception, not even when memory runs out; a failed
// read leaves book empty. A workbook beyond the limits below is refused as a whole.
//
// freexl reads a .xls file in a child process: this program started again with a reader
// argument (RunXlsReaderChildIfAsked). A crash, a hang or garbage from it is a refused
// workbook with a message, never the program's end.
//
// SaveWorkbookXlsx writes with libxlsxwriter to a temporary name in the target folder and
// renames it over the target when complete.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "excel/workbook.h"

// What a workbook may ask of memory. A report of 100,000 invoices needs about 2 million
// cells and 40 million characters; the limits leave room above that and keep the whole
// load well under 1 GiB.
struct TWorkbookReadLimits {
  qint64 MaxPartBytes = 512ll * 1024 * 1024;    // one decompressed part
  qint64 MaxTotalBytes = 1536ll * 1024 * 1024;  // all parts together
  qint64 MaxCells = 2'500'000;
  // Rows that hold a filled cell, on all sheets: a block has a record for each of them.
  qint64 MaxRows = 250'000;
  qint64 MaxSharedStrings = 3'000'000;
  // Characters kept of one cell's text: the spreadsheet's own limit, far above any report
  // field. Longer text is cut there, so it costs no more than that.
  qint64 MaxCellText = 32767;
  // Characters of all cells' text together, a shared string counted at every cell that
  // shows it (that is what a copied block holds).
  qint64 MaxTextChars = 64'000'000;
  // The .xls reader's child: killed after this long, and its address space bounded where
  // the system allows it.
  int MaxReadSeconds = 60;
  qint64 MaxReaderMemory = 2048ll * 1024 * 1024;
};

bool ReadWorkbookFile(const QString& path, TWorkbook& book, QString* error,
                      const TWorkbookReadLimits& limits = {});
bool ReadXlsxFile(const QString& path, TWorkbook& book, QString* error,
                  const TWorkbookReadLimits& limits = {});
bool ReadXlsFile(const QString& path, TWorkbook& book, QString* error,
                 const TWorkbookReadLimits& limits = {});

bool SaveWorkbookXlsx(const TWorkbook& book, const QString& path, QString* error);

// Every program that reads workbooks calls this first in its main, before it makes its Qt
// application: when started as the .xls reader's child it reads the workbook named on its
// standard input, writes the cells to its standard output and ends the process; otherwise
// it returns at once.
void RunXlsReaderChildIfAsked(int argc, char** argv);

// The program the .xls reader starts instead of this one in its reader mode, with exactly
// these arguments (for tests: a stand-in that misbehaves). An empty Program: this program.
struct TXlsReaderChild {
  QString Program;
  QStringList Arguments;
};
void SetXlsReaderChild(const TXlsReaderChild& child);
