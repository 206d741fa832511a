// The report layout: our own XML format (files ending in ".lrf"). A report is a page
// (size, orientation, margins, default font) and bands; a band holds text objects and
// lines placed in millimetres from its top left corner. Text may reference dataset
// fields as [dataset.FIELD] and the page numbers as [PAGE] and [PAGES]; "[[" is a literal
// "[". Parsing reports the first fault with its line and column; it never loads a DTD or
// an external entity.
//
//   <report page="A4" orientation="landscape" margins="10 10 10 10" font="DejaVu Sans"
//           fontsize="8">
//     <band kind="master" dataset="frDBKupac" height="6" stretch="1" reprint="1">
//       <text x="0" y="0" w="60" h="6" align="left" bold="1" frame="ltrb"
//             fill="#eeeeee" wrap="1">[frDBKupac.K4]</text>
//       <text x="60" y="0" w="30" h="6" align="right" format="#,##0.00">[frDBKupac.K5]</text>
//       <line x1="0" y1="6" x2="277" y2="6" width="0.3"/>
//     </band>
//   </report>
//
// Band kinds, in the order they print: pageheader (top of every page), title (once, at
// the start), columnheader (below the page header wherever table rows continue), master
// (once per row of its dataset), detail (once per row of its dataset that belongs to the
// current master row), masterfooter (after each master's details), summary (once, at
// the end), pagefooter (bottom of every page).
// Formats: "date", "integer", or a number pattern such as "#,##0.00" or "0.00".
#pragma once

#include <QByteArray>
#include <QColor>
#include <QMap>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

enum class TBandKind {
  PageHeader,
  Title,
  ColumnHeader,
  Master,
  Detail,
  MasterFooter,
  Summary,
  PageFooter
};

// One piece of a text object: literal text, a field reference or a page number.
struct TTextPart {
  enum Kind { kLiteral, kField, kPage, kPages, kToday };
  Kind kind = kLiteral;
  QString Text;     // the literal
  QString Dataset;  // of a field reference
  QString Field;    // upper case
};

struct TLayoutText {
  QRectF Rect;     // mm, relative to the band
  QString Source;  // the text as written in the layout
  std::vector<TTextPart> Parts;
  Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
  QString Format;           // "", "date", "integer" or a number pattern
  bool NullAsZero = false;  // an empty number prints as 0 (sums over no rows)
  double FontSize = 0;      // points; 0: the report's size
  bool Bold = false;
  bool Italic = false;
  QString Frame;            // sides to frame: any of "l", "t", "r", "b"
  double FrameWidth = 0.2;  // mm
  QColor Fill;              // invalid: none
  QColor Color = Qt::black;
  bool Wrap = false;  // word wrap (a stretching band grows to fit it)
};

struct TLayoutLine {
  QPointF From;  // mm
  QPointF To;
  double Width = 0.2;
};

struct TLayoutBand {
  TBandKind Kind = TBandKind::Title;
  QString Dataset;
  double Height = 0;     // mm
  bool Stretch = false;  // grows with wrapped text
  bool Reprint = false;  // a master band repeated at the top of a page its details continue on
  std::vector<TLayoutText> Texts;
  std::vector<TLayoutLine> Lines;
};

struct TReportLayout {
  QPageSize::PageSizeId PageSize = QPageSize::A4;
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  QMarginsF Margins{10, 10, 10, 10};  // mm: left, top, right, bottom
  QString FontFamily = QStringLiteral("DejaVu Sans");
  double FontSize = 8;
  std::vector<TLayoutBand> Bands;

  const TLayoutBand* Band(TBandKind kind) const;
  QPageLayout PageLayout() const;
  // Size of the printable area in mm.
  QSizeF BodySize() const;
};

// The band kind for its word in the file, and back.
bool BandKindFromName(const QString& name, TBandKind& kind);
QString BandKindName(TBandKind kind);

// Parses layout text. False with the first fault (and its line and column) in error.
bool ParseReportLayout(const QByteArray& xml, TReportLayout& out, QString* error);
// Reads and parses a layout file; a missing or unreadable file is an error too.
bool LoadReportLayout(const QString& path, TReportLayout& out, QString* error);
// Checks every field reference and band dataset against the fields the datasets offer
// (dataset name -> field names, upper case). False with the first unknown name.
bool CheckLayoutFields(const TReportLayout& layout, const QMap<QString, QStringList>& schema,
                       QString* error);
