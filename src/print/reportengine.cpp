#include "print/reportengine.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <memory>
#include <optional>

#include "util/amount.h"

namespace {

constexpr double kPadMm = 0.8;  // inner left/right padding of a text object
constexpr double kEps = 0.01;

bool ToDate(const QVariant& v, QDate& out) {
  if (v.typeId() == QMetaType::QDate) {
    out = v.toDate();
    return out.isValid();
  }
  if (v.typeId() == QMetaType::QDateTime) {
    out = v.toDateTime().date();
    return out.isValid();
  }
  const QString s = v.toString().trimmed();
  if (TryTextToDate(s.left(10), UtilsInfo().SqlFormat, out)) return true;
  return false;
}

// Long words (an invoice number, a name without blanks) break anywhere rather than run
// over the next cell.
QTextOption WrapOption(Qt::Alignment align) {
  QTextOption o(align);
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

double WrappedHeight(const QFont& font, QPaintDevice* device, double width, const QString& s) {
  QTextLayout layout(s, font, device);
  layout.setTextOption(WrapOption(Qt::AlignLeft));
  QFontMetricsF fm(font, device);
  double h = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    h += fm.lineSpacing();
  }
  layout.endLayout();
  return h;
}

bool IsNumberPattern(const QString& format) {
  return !format.isEmpty() && format != QLatin1String("date") && format != QLatin1String("integer");
}

// A text object made ready for drawing: its font and the datasets its references point at.
struct TCompiledRef {
  int Dataset = -1;
  int Field = -1;
};

struct TCompiledText {
  const TLayoutText* Text = nullptr;
  QFont Font;
  std::unique_ptr<QFontMetricsF> Metrics;
  std::vector<TCompiledRef> Refs;  // parallel to Text->Parts
};

struct TCompiledBand {
  const TLayoutBand* Band = nullptr;
  int Dataset = -1;
  std::vector<TCompiledText> Texts;
};

struct TPlacement {
  int Band;    // index into the compiled bands
  double Y;    // mm from the top of the printable area
  double H;    // mm, after stretching
  int Master;  // current row of the master dataset, -1 none
  int Detail;  // current row of the detail dataset, -1 none
};

class TRenderer {
 public:
  TRenderer(const TReportData& data, QPagedPaintDevice& device)
      : data_(data), layout_(data.Layout), device_(device) {}

  bool Run(QString* error, TRenderStats* stats);

 private:
  void Compile();
  int BandIndex(TBandKind kind) const;
  int RowOf(int dataset, const TPlacement& p) const;
  QString MasterKey(int masterRow, const QString& field) const;
  QString TextOf(const TCompiledText& ct, const TPlacement& p, int page) const;
  double HeightOf(int band, const TPlacement& p) const;
  const std::vector<int>* DetailRows(int masterRow) const;

  // Pagination.
  void Paginate();
  void StartPage(bool columnHeader);
  void Place(int band, int master, int detail);
  bool Fits(int band, int master, int detail, double extra = 0) const;
  double Bottom() const { return body_.height() - footerH_; }

  // Drawing.
  void DrawPlacement(QPainter& painter, const TPlacement& p, int page);
  void DrawText(QPainter& painter, const TCompiledText& ct, const QRectF& r, const QString& s);
  void SetPen(QPainter& painter, const QColor& color, double width);

  const TReportData& data_;
  const TReportLayout& layout_;
  QPagedPaintDevice& device_;
  std::vector<TCompiledBand> bands_;
  int masterDs_ = -1;
  int detailDs_ = -1;
  QSizeF body_;
  double dpmmX_ = 1, dpmmY_ = 1;
  double footerH_ = 0;
  double maxStretch_ = 0;
  double pageTop_ = 0;  // below the page header of the current page
  mutable std::vector<int> allRows_;

  std::vector<std::vector<TPlacement>> pages_;
  double y_ = 0;
  double dataTop_ = 0;  // where table rows start on the current page
  const QFont* lastFont_ = nullptr;
  bool penSet_ = false;
  QColor penColor_;
  double penWidth_ = 0;
};

int TRenderer::BandIndex(TBandKind kind) const {
  for (size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].Band->Kind == kind) return static_cast<int>(i);
  return -1;
}

void TRenderer::Compile() {
  auto datasetIndex = [&](const QString& name) {
    for (size_t i = 0; i < data_.Datasets.size(); ++i)
      if (data_.Datasets[i].Name.compare(name, Qt::CaseInsensitive) == 0)
        return static_cast<int>(i);
    return -1;
  };
  for (const TLayoutBand& b : layout_.Bands) {
    TCompiledBand cb;
    cb.Band = &b;
    cb.Dataset = b.Dataset.isEmpty() ? -1 : datasetIndex(b.Dataset);
    for (const TLayoutText& t : b.Texts) {
      TCompiledText ct;
      ct.Text = &t;
      ct.Font = ReportFont(layout_.FontFamily, t.FontSize > 0 ? t.FontSize : layout_.FontSize,
                           t.Bold, t.Italic);
      ct.Metrics = std::make_unique<QFontMetricsF>(ct.Font, &device_);
      for (const TTextPart& part : t.Parts) {
        TCompiledRef ref;
        if (part.kind == TTextPart::kField) {
          ref.Dataset = datasetIndex(part.Dataset);
          if (ref.Dataset >= 0) ref.Field = data_.Datasets[ref.Dataset].FieldIndex(part.Field);
        }
        ct.Refs.push_back(ref);
      }
      cb.Texts.push_back(std::move(ct));
    }
    bands_.push_back(std::move(cb));
  }
  const int m = BandIndex(TBandKind::Master);
  const int d = BandIndex(TBandKind::Detail);
  masterDs_ = m >= 0 ? bands_[m].Dataset : -1;
  detailDs_ = d >= 0 ? bands_[d].Dataset : -1;
}

QString TRenderer::MasterKey(int masterRow, const QString& field) const {
  if (masterDs_ < 0 || masterRow < 0) return QString();
  return LinkKey(data_.Datasets[masterDs_].Value(masterRow, field));
}

// Whether a dataset follows the master band's dataset.
static bool FollowsMaster(const TReportDataset& ds, const TReportDataset* master) {
  return master && !ds.Master.isEmpty() &&
         ds.Master.compare(master->Name, Qt::CaseInsensitive) == 0;
}

// The row of a dataset that a reference means at a placement: the detail row inside the
// detail band, the current master row, the first row that belongs to the current master
// for a linked dataset, and the first row of a dataset of its own.
int TRenderer::RowOf(int dataset, const TPlacement& p) const {
  if (dataset < 0) return -1;
  if (dataset == detailDs_ && p.Detail >= 0) return p.Detail;
  if (dataset == masterDs_) return p.Master;
  const TReportDataset& ds = data_.Datasets[dataset];
  const TReportDataset* master = masterDs_ >= 0 ? &data_.Datasets[masterDs_] : nullptr;
  if (FollowsMaster(ds, master)) {
    if (p.Master < 0) return -1;
    const std::vector<int>& rows = ds.RowsFor(MasterKey(p.Master, ds.MasterField));
    return rows.empty() ? -1 : rows.front();
  }
  return ds.RowCount() > 0 ? 0 : -1;
}

const std::vector<int>* TRenderer::DetailRows(int masterRow) const {
  const TReportDataset& ds = data_.Datasets[detailDs_];
  const TReportDataset* master = masterDs_ >= 0 ? &data_.Datasets[masterDs_] : nullptr;
  if (FollowsMaster(ds, master)) return &ds.RowsFor(MasterKey(masterRow, ds.MasterField));
  allRows_.resize(ds.RowCount());
  for (int i = 0; i < ds.RowCount(); ++i) allRows_[i] = i;
  return &allRows_;
}

QString TRenderer::TextOf(const TCompiledText& ct, const TPlacement& p, int page) const {
  QString s;
  const TLayoutText& t = *ct.Text;
  for (size_t i = 0; i < t.Parts.size(); ++i) {
    const TTextPart& part = t.Parts[i];
    switch (part.kind) {
      case TTextPart::kLiteral:
        s += part.Text;
        break;
      case TTextPart::kPage:
        s += QString::number(page + 1);
        break;
      case TTextPart::kPages:
        s += QString::number(pages_.size());
        break;
      case TTextPart::kToday:
        s += DateToText(QDate::currentDate(), data_.Format);
        break;
      case TTextPart::kField: {
        const TCompiledRef& ref = ct.Refs[i];
        if (ref.Dataset < 0 || ref.Field < 0) break;
        const TReportDataset& ds = data_.Datasets[ref.Dataset];
        const int row = RowOf(ref.Dataset, p);
        // A closed query shows nothing, not even a zero; an open one without a row for
        // this customer (no invoices, so no sums) is an empty value.
        if (row < 0 && !ds.Active) break;
        s += FormatReportValue(row < 0 ? QVariant() : ds.Value(row, ref.Field), t.Format,
                               ds.DisplayFormat(ref.Field), t.NullAsZero, data_.Format);
        break;
      }
    }
  }
  return s;
}

double TRenderer::HeightOf(int band, const TPlacement& p) const {
  const TCompiledBand& cb = bands_[band];
  double h = cb.Band->Height;
  if (!cb.Band->Stretch) return h;
  for (const TCompiledText& ct : cb.Texts) {
    if (!ct.Text->Wrap) continue;
    const QString s = TextOf(ct, p, 0);
    if (s.isEmpty()) continue;
    const QRectF& r = ct.Text->Rect;
    const double innerPx = std::max(1.0, (r.width() - 2 * kPadMm) * dpmmX_);
    // One line needs no layout (most invoice numbers): the band keeps its height.
    if (!s.contains(QChar('\n')) && ct.Metrics->horizontalAdvance(s) <= innerPx) continue;
    // A little air above and below wrapped lines.
    const double needMm = WrappedHeight(ct.Font, &device_, innerPx, s) / dpmmY_ + 2 * 0.6;
    h = std::max(h, r.top() + std::max(r.height(), needMm));
  }
  // A band never grows beyond what a fresh page offers.
  return std::max(cb.Band->Height, std::min(h, maxStretch_));
}

bool TRenderer::Fits(int band, int master, int detail, double extra) const {
  if (band < 0) return true;
  const TPlacement p{band, y_, 0, master, detail};
  return y_ + HeightOf(band, p) + extra <= Bottom() + kEps;
}

void TRenderer::Place(int band, int master, int detail) {
  if (band < 0) return;
  TPlacement p{band, y_, 0, master, detail};
  p.H = HeightOf(band, p);
  pages_.back().push_back(p);
  y_ += p.H;
}

void TRenderer::StartPage(bool columnHeader) {
  pages_.emplace_back();
  y_ = 0;
  Place(BandIndex(TBandKind::PageHeader), -1, -1);
  pageTop_ = y_;
  if (columnHeader) Place(BandIndex(TBandKind::ColumnHeader), -1, -1);
  dataTop_ = y_;
}

void TRenderer::Paginate() {
  const int footer = BandIndex(TBandKind::PageFooter);
  footerH_ = footer >= 0 ? bands_[footer].Band->Height : 0;
  auto heightOf = [&](TBandKind k) {
    const int i = BandIndex(k);
    return i >= 0 ? bands_[i].Band->Height : 0.0;
  };
  maxStretch_ = Bottom() - heightOf(TBandKind::PageHeader) - heightOf(TBandKind::ColumnHeader);
  const int master = BandIndex(TBandKind::Master);
  const int detail = BandIndex(TBandKind::Detail);
  const int masterFooter = BandIndex(TBandKind::MasterFooter);
  const int summary = BandIndex(TBandKind::Summary);
  const bool reprint = master >= 0 && bands_[master].Band->Reprint;

  StartPage(false);
  Place(BandIndex(TBandKind::Title), -1, -1);
  const int columnHeader = BandIndex(TBandKind::ColumnHeader);
  if (columnHeader >= 0) {
    // The table head goes with at least its first row.
    const double first = master >= 0   ? bands_[master].Band->Height
                         : detail >= 0 ? bands_[detail].Band->Height
                                       : 0;
    if (!Fits(columnHeader, -1, -1, first) && y_ > dataTop_ + kEps) StartPage(false);
    Place(columnHeader, -1, -1);
  }
  dataTop_ = y_;

  auto newTablePage = [&](int masterRow) {
    StartPage(true);
    if (reprint && masterRow >= 0) Place(master, masterRow, -1);
    dataTop_ = y_;
  };
  // A band that does not fit starts a new page, unless the page has no table rows yet
  // (then it goes where it is and is cut, which only an oversized stretch can cause).
  auto ensure = [&](int band, int masterRow, int detailRow, double extra) {
    if (!Fits(band, masterRow, detailRow, extra) && y_ > dataTop_ + kEps) newTablePage(masterRow);
  };

  const int masterRows = master >= 0 && bands_[master].Dataset >= 0
                             ? data_.Datasets[bands_[master].Dataset].RowCount()
                             : 0;
  auto details = [&](int m) {
    if (detail < 0 || detailDs_ < 0) return;
    const std::vector<int>* rows = DetailRows(m);
    for (size_t i = 0; i < rows->size(); ++i) {
      const int d = (*rows)[i];
      // The last invoice goes with the customer's sums, so that they never stand alone.
      const double withFooter = i + 1 == rows->size() && masterFooter >= 0 && m >= 0
                                    ? HeightOf(masterFooter, TPlacement{masterFooter, 0, 0, m, -1})
                                    : 0;
      ensure(detail, m, d, withFooter);
      Place(detail, m, d);
    }
  };
  if (master >= 0) {
    for (int m = 0; m < masterRows; ++m) {
      // A customer's head stays with its first invoice (and with its sums when that is
      // the only invoice, or when there is none).
      const double footerH =
          masterFooter >= 0 ? HeightOf(masterFooter, TPlacement{masterFooter, 0, 0, m, -1}) : 0;
      double lead = footerH;
      if (detail >= 0 && detailDs_ >= 0) {
        const std::vector<int>* rows = DetailRows(m);
        if (!rows->empty())
          lead = HeightOf(detail, TPlacement{detail, 0, 0, m, rows->front()}) +
                 (rows->size() == 1 ? footerH : 0);
      }
      if (!Fits(master, m, -1, lead) && y_ > dataTop_ + kEps) {
        StartPage(true);
        dataTop_ = y_;
      }
      Place(master, m, -1);
      details(m);
      if (masterFooter >= 0) {
        ensure(masterFooter, m, -1, 0);
        Place(masterFooter, m, -1);
      }
    }
  } else {
    details(-1);
  }

  if (summary >= 0) {
    if (!Fits(summary, -1, -1) && y_ > pageTop_ + kEps) StartPage(false);
    Place(summary, -1, -1);
  }
  if (footer >= 0)
    for (auto& page : pages_)
      page.push_back(TPlacement{footer, body_.height() - footerH_, footerH_, -1, -1});
}

void TRenderer::SetPen(QPainter& painter, const QColor& color, double width) {
  if (penSet_ && color == penColor_ && width == penWidth_) return;
  QPen pen(color);
  pen.setWidthF(width);
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  penSet_ = true;
  penColor_ = color;
  penWidth_ = width;
}

// One line of text placed by its own metrics: much cheaper than the rectangle form of
// drawText, which lays the text out again for every cell.
static void DrawSingleLine(QPainter& painter, const QRectF& inner, Qt::Alignment align,
                           const QFontMetricsF& fm, const QString& s, double width) {
  double x = inner.left();
  if (align & Qt::AlignRight)
    x = inner.right() - width;
  else if (align & Qt::AlignHCenter)
    x = inner.left() + (inner.width() - width) / 2;
  double y = inner.top() + (inner.height() - fm.ascent() - fm.descent()) / 2 + fm.ascent();
  if (align & Qt::AlignTop)
    y = inner.top() + fm.ascent();
  else if (align & Qt::AlignBottom)
    y = inner.bottom() - fm.descent();
  painter.drawText(QPointF(x, y), s);
}

void TRenderer::DrawText(QPainter& painter, const TCompiledText& ct, const QRectF& r,
                         const QString& s) {
  const TLayoutText& t = *ct.Text;
  if (t.Fill.isValid()) painter.fillRect(r, t.Fill);
  if (!s.isEmpty()) {
    const QRectF inner = r.adjusted(kPadMm * dpmmX_, 0, -kPadMm * dpmmX_, 0);
    if (lastFont_ != &ct.Font) {
      painter.setFont(ct.Font);
      lastFont_ = &ct.Font;
    }
    SetPen(painter, t.Color, 0);
    const bool multiLine = s.contains(QChar('\n'));
    const double w = multiLine ? 0 : ct.Metrics->horizontalAdvance(s);
    if (multiLine || (t.Wrap && w > inner.width())) {
      painter.save();
      painter.setClipRect(r);
      painter.drawText(inner, s, WrapOption(t.Align));
      painter.restore();
    } else {
      if (w <= inner.width()) {
        DrawSingleLine(painter, inner, t.Align, *ct.Metrics, s, w);
      } else {
        // Too long for its box: a smaller font, then for text the end cut off with an
        // ellipsis. An amount is never cut: it shrinks until it fits whole.
        const bool number = !t.Format.isEmpty() && t.Format != QLatin1String("date");
        QFont small = ct.Font;
        const double factor = number ? inner.width() / w : std::max(0.75, inner.width() / w);
        small.setPointSizeF(ct.Font.pointSizeF() * factor);
        const QFontMetricsF fm(small, &device_);
        const QString shown = number ? s : fm.elidedText(s, Qt::ElideRight, inner.width());
        painter.setFont(small);
        lastFont_ = nullptr;
        DrawSingleLine(painter, inner, t.Align, fm, shown, fm.horizontalAdvance(shown));
      }
    }
  }
  if (!t.Frame.isEmpty()) {
    SetPen(painter, t.Color, t.FrameWidth * dpmmX_);
    if (t.Frame.size() == 4) {
      painter.drawRect(r);
    } else {
      if (t.Frame.contains(QChar('l'))) painter.drawLine(r.topLeft(), r.bottomLeft());
      if (t.Frame.contains(QChar('t'))) painter.drawLine(r.topLeft(), r.topRight());
      if (t.Frame.contains(QChar('r'))) painter.drawLine(r.topRight(), r.bottomRight());
      if (t.Frame.contains(QChar('b'))) painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
  }
}

void TRenderer::DrawPlacement(QPainter& painter, const TPlacement& p, int page) {
  const TCompiledBand& cb = bands_[p.Band];
  const double grow = p.H - cb.Band->Height;
  for (const TCompiledText& ct : cb.Texts) {
    QRectF mm = ct.Text->Rect;
    // Objects that reach the bottom of a stretched band grow with it, so frames line up.
    if (grow > kEps && mm.bottom() >= cb.Band->Height - kEps) mm.setHeight(mm.height() + grow);
    const QRectF r(mm.left() * dpmmX_, (p.Y + mm.top()) * dpmmY_, mm.width() * dpmmX_,
                   mm.height() * dpmmY_);
    DrawText(painter, ct, r, TextOf(ct, p, page));
  }
  for (const TLayoutLine& l : cb.Band->Lines) {
    SetPen(painter, Qt::black, l.Width * dpmmX_);
    painter.drawLine(QPointF(l.From.x() * dpmmX_, (p.Y + l.From.y()) * dpmmY_),
                     QPointF(l.To.x() * dpmmX_, (p.Y + l.To.y()) * dpmmY_));
  }
}

bool TRenderer::Run(QString* error, TRenderStats* stats) {
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  if (layout_.Bands.empty())
    return fail(QStringLiteral("Predložak izvještaja nema nijednu traku."));
  if (!device_.setPageLayout(layout_.PageLayout()))
    return fail(QStringLiteral("Uređaj za ispis ne prihvaća veličinu stranice predloška."));
  body_ = layout_.BodySize();
  dpmmX_ = device_.logicalDpiX() / 25.4;
  dpmmY_ = device_.logicalDpiY() / 25.4;
  if (dpmmX_ <= 0 || dpmmY_ <= 0) return fail(QStringLiteral("Uređaj za ispis nema razlučivost."));
  Compile();
  Paginate();

  QPainter painter;
  if (!painter.begin(&device_))
    return fail(QStringLiteral("Ispis se ne može započeti (uređaj nije spreman)."));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  int placed = 0;
  for (size_t page = 0; page < pages_.size(); ++page) {
    if (page > 0 && !device_.newPage()) {
      painter.end();
      return fail(QStringLiteral("Nova stranica ispisa se ne može započeti."));
    }
    for (const TPlacement& p : pages_[page]) DrawPlacement(painter, p, static_cast<int>(page));
    placed += static_cast<int>(pages_[page].size());
  }
  if (!painter.end()) return fail(QStringLiteral("Ispis nije dovršen."));
  if (stats) {
    stats->Pages = static_cast<int>(pages_.size());
    stats->Bands = placed;
  }
  return true;
}

}  // namespace

QString FormatReportValue(const QVariant& v, const QString& format, const QString& displayFormat,
                          bool nullAsZero, const TFW_FormatInfo& f) {
  const bool empty = !v.isValid() || v.isNull() ||
                     (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
  if (empty) {
    if (!nullAsZero) return QString();
    if (format == QLatin1String("integer")) return QStringLiteral("0");
    return FormatFloat(IsNumberPattern(format) ? format : QStringLiteral("0.00"), 0.0, f);
  }
  double n = 0;
  QDate d;
  if (format == QLatin1String("date")) return ToDate(v, d) ? DateToText(d, f) : v.toString();
  if (format == QLatin1String("integer"))
    return VariantToNumber(v, n) ? QString::number(std::llround(n)) : v.toString();
  // An amount the query hands over as its exact decimal text prints from its digits.
  const bool text = v.typeId() == QMetaType::QString;
  if (IsNumberPattern(format)) {
    if (text)
      if (const std::optional<QString> exact = kavrel::FormatDecimalText(format, v.toString(), f))
        return *exact;
    return VariantToNumber(v, n) ? FormatFloat(format, n, f) : v.toString();
  }
  if (text && !displayFormat.isEmpty())
    if (const std::optional<QString> exact =
            kavrel::FormatDecimalText(displayFormat, v.toString(), f))
      return *exact;
  // No format of its own: dates in the short form, numbers under the field's display
  // format, whole numbers as they are, other numbers with the local decimal separator.
  switch (v.typeId()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
      return ToDate(v, d) ? DateToText(d, f) : v.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return displayFormat.isEmpty() ? v.toString() : FormatFloat(displayFormat, v.toDouble(), f);
    case QMetaType::Double:
    case QMetaType::Float: {
      n = v.toDouble();
      if (!displayFormat.isEmpty()) return FormatFloat(displayFormat, n, f);
      QString s = QString::number(n, 'g', 15);
      return s.replace(QChar('.'), f.DecimalSeparator);
    }
    default:
      return v.toString();
  }
}

QFont ReportFont(const QString& family, double pointSize, bool bold, bool italic) {
  QStringList families{family};
  for (const char* fallback : {"DejaVu Sans", "Unifont"}) {
    const QString f = QString::fromLatin1(fallback);
    if (!families.contains(f, Qt::CaseInsensitive)) families << f;
  }
  QFont font;
  font.setFamilies(families);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

bool RenderReportOn(const TReportData& data, QPagedPaintDevice& device, QString* error,
                    TRenderStats* stats) {
  return TRenderer(data, device).Run(error, stats);
}
