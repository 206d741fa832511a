// The report engine: lays a report (layout + datasets) out over as many pages as it needs
// and draws it with QPainter on any paged device: a QPrinter for the preview and the
// printer, a QPdfWriter for PDF files. Two passes: the first places every band on its
// page (so that [PAGES] is known), the second draws.
#pragma once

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

struct TRenderStats {
  int Pages = 0;
  int Bands = 0;  // bands placed, page headers and footers included
};

// Sets the device's page layout from the layout, paginates and draws every page.
// False with a reason when the device cannot be painted on.
bool RenderReportOn(const TReportData& data, QPagedPaintDevice& device, QString* error,
                    TRenderStats* stats = nullptr);
