// The printed report ("Ispiši"): the five report queries over the project database under
// the dataset names the layout uses, the layout from the program folder, rendering on a
// paged device and the PDF of the command line. UI-free: messages go through the core's
// prompts; the preview and the layout editor live in print/gui.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

#include "print/reportdata.h"
#include "util/step_result.h"

class QPagedPaintDevice;
class TKavrelCore;
class TFW_Framework;
struct TFW_Info;

struct TReportQuery {
  const char* Dataset;  // frDBKupac ...
  const char* Query;    // qrepKupac ...
  const char* Sql;
  const char* Master;  // the master dataset of a detail query, else nullptr (link K1 -> K1)
};

// The five queries in the order they are opened.
const std::vector<TReportQuery>& ReportQueries();
// The fields each dataset offers to a layout (upper case).
QMap<QString, QStringList> ReportSchema();
// AppFolder + "reports/rep1.lrf".
QString ReportLayoutPath(const TFW_Info& info);

// Readiness test (a report read or computed, not cut short), reconnect, the five queries (a query
// that fails shows the message box of OpenSql and stays closed; the others still load), the layout
// (missing or broken: the result names the file and the fault), LocalFormat made current. Failed
// with the reason when the report cannot be shown, which the caller tells; out.DataReady then says
// whether only the layout was at fault.
kavrel::StepResult PrepareReport(TKavrelCore& core, TReportData& out);
// Opens the five queries on the shared connection, already connected, into out.Datasets.
void LoadReportQueries(TFW_Framework& fw, TReportData& out);
// Reads and checks a layout file into out.Layout; false with the fault in error.
bool LoadReportLayoutFile(const QString& path, TReportData& out, QString* error);
// Parses and checks layout text (the editor's); false with the fault in error.
bool ParseReportLayoutText(const QByteArray& text, TReportLayout& out, QString* error);

// Draws the prepared report on a device (a QPrinter, a QPdfWriter).
bool RenderReport(const TReportData& data, QPagedPaintDevice& device, QString* error);
// The prepared report as a PDF file, written whole or not at all.
bool WriteReportPdfFile(const TReportData& data, const QString& pdfPath, QString* error,
                        int* pages = nullptr);
// PrepareReport, then the PDF (`kavrel report INPUT --pdf OUT.pdf`).
bool WriteReportPdf(TKavrelCore& core, const QString& pdfPath, QString* error);
