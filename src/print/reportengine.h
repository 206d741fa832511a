// The report engine: lays a report (layout + datasets) out over as many pages as it needs
// and draws it with QPainter on any paged device: a QPrinter for the preview and the
// printer, a QPdfWriter for PDF files. Two passes: the first places every band on its
// page (so that [PAGES] is known), the second draws.
#pragma once

#include <QFont>
#include <QString>
#include <QVariant>

#include "print/reportdata.h"
#include "util/fw_utils.h"

class QPagedPaintDevice;

// Text of one field value under a text object's format ("date", "integer", a number
// pattern such as "#,##0.00", or none: the field's display format). An empty value is
// empty text, or a formatted 0 when nullAsZero. Values the format does not fit (text
// under a number format) are shown as they are.
QString FormatReportValue(const QVariant& v, const QString& format, const QString& displayFormat,
                          bool nullAsZero, const TFW_FormatInfo& f);

// The font a report text is drawn with: the layout's family, then DejaVu Sans
// (fonts-dejavu-core) and Unifont (fonts-unifont, every script of the Basic Multilingual
// Plane) for the characters it lacks. Naming the fallbacks makes a PDF the same on every
// machine instead of depending on whatever else the system has installed, and keeps every
// character in a font the PDF writer embeds with its text, so pdftotext finds it. Characters
// above U+FFFF (emoji) print but cannot be found: Qt's PDF writer maps only the Basic
// Multilingual Plane back to text.
QFont ReportFont(const QString& family, double pointSize, bool bold = false, bool italic = false);

struct TRenderStats {
  int Pages = 0;
  int Bands = 0;  // bands placed, page headers and footers included
};

// Sets the device's page layout from the layout, paginates and draws every page.
// False with a reason when the device cannot be painted on.
bool RenderReportOn(const TReportData& data, QPagedPaintDevice& device, QString* error,
                    TRenderStats* stats = nullptr);
