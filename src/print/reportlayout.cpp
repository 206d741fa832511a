/*
 * Turns the XML of a report layout into page settings and bands holding texts and lines, and
 * checks it strictly, stopping at the first fault. A layout read from a file or passed as bytes
 * goes to a parser whose methods descend from report to band to text or line, all moving one
 * shared stream reader forward. Each level needs the one above it to be read first: page size and
 * margins give the body size, which limits band heights, which limit the objects inside. Once all
 * bands are known, their heights are checked together. Whether the datasets and fields named in
 * the layout exist is a separate check against a schema, made on the finished layout.
 */
#include "print/reportlayout.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>

namespace {

// Decimal fractions do not add up exactly in doubles, so an object that ends right on the edge,
// say 100.1 + 89.9 mm in a 190 mm body, could otherwise be refused.
constexpr double kEps = 0.01;  // mm of slack when checking that objects fit

// One row of the table that translates band kinds to their names in the XML and back.
struct TKindName {
  TBandKind kind;
  const char* name;
};
// Names must be lower case: the parser lowers the attribute before it compares. A kind left out
// here cannot be read from a layout, and its name comes out empty in messages.
constexpr TKindName kKinds[] = {
    {TBandKind::PageHeader, "pageheader"},
    {TBandKind::Title, "title"},
    {TBandKind::ColumnHeader, "columnheader"},
    {TBandKind::Master, "master"},
    {TBandKind::Detail, "detail"},
    {TBandKind::MasterFooter, "masterfooter"},
    {TBandKind::Summary, "summary"},
    {TBandKind::PageFooter, "pagefooter"},
};

// Collects the first fault with the reader's position.
class TParser {
 public:
  // Input of nothing but whitespace is remembered here, because Run answers it with its own
  // message before the reader is touched.
  explicit TParser(const QByteArray& xml) : r_(xml), empty_(xml.trimmed().isEmpty()) {}

  // Good for one call per object, since it uses up the reader.
  bool Run(TReportLayout& out, QString* error);

 private:
  bool Fail(const QString& text) {
    // Only the first message is kept, so a caller further out cannot replace the precise cause
    // with a vaguer one. The position is where the reader stands now, which is just past the token
    // at fault.
    if (error_.isEmpty())
      error_ = QStringLiteral("redak %1, stupac %2: %3")
                   .arg(r_.lineNumber())
                   .arg(r_.columnNumber())
                   .arg(text);
    // The constant false lets callers write "return Fail(...)" and report and leave in one step.
    return false;
  }
  // The reader's own fault; a file cut short is said in words a user knows.
  bool XmlFault() {
    if (r_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
      return Fail(QStringLiteral("neočekivani kraj datoteke"));
    return Fail(r_.errorString());
  }
  bool CheckAttributes(const QStringList& allowed);
  // Number and Flag leave the output as it was when an optional attribute is absent, so the
  // defaults of the layout types stay in force.
  bool Number(const QString& name, double& out, bool required, double min, double max);
  bool Flag(const QString& name, bool& out);
  bool ParseReport(TReportLayout& out);
  bool ParseBand(TReportLayout& out, TLayoutBand& band);
  bool ParseText(const TReportLayout& layout, const TLayoutBand& band, TLayoutText& t);
  bool ParseLine(const TReportLayout& layout, const TLayoutBand& band, TLayoutLine& l);
  // Reads to the end of the current element; only whitespace may be inside.
  bool ExpectEmpty();
  bool NextElement(bool& isStart);

  // The single cursor all parse methods share. Each of them starts on its own start tag and must,
  // on success, leave the reader on the matching end tag, or the caller's loop loses its place.
  QXmlStreamReader r_;
  bool empty_ = false;
  // Empty means no fault so far; Run tests it to decide whether to go on to the root element.
  QString error_;
};

// A missing attribute and an empty one both give an empty string. Where the difference matters,
// callers ask hasAttribute first.
QString Attr(const QXmlStreamReader& r, const QString& name) {
  return r.attributes().value(name).toString();
}

// Refusing unknown attributes turns a misspelling such as "heigth" into a message instead of a
// setting that is silently ignored.
bool TParser::CheckAttributes(const QStringList& allowed) {
  for (const QXmlStreamAttribute& a : r_.attributes()) {
    const QString n = a.name().toString();
    if (!allowed.contains(n))
      return Fail(QStringLiteral("nepoznat atribut \"%1\" u <%2>").arg(n, r_.name().toString()));
  }
  return true;
}

// Reads an attribute as a number between min and max, both included. The decimal sign is a dot
// whatever the system locale, so "12.5" is read and "12,5" is a fault. On a fault the output is
// not changed.
bool TParser::Number(const QString& name, double& out, bool required, double min, double max) {
  if (!r_.attributes().hasAttribute(name)) {
    if (required)
      return Fail(
          QStringLiteral("nedostaje atribut \"%1\" u <%2>").arg(name, r_.name().toString()));
    return true;
  }
  bool ok = false;
  const double v = Attr(r_, name).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v) || v < min || v > max)
    return Fail(QStringLiteral("atribut \"%1\" nije broj od %2 do %3: \"%4\"")
                    .arg(name)
                    .arg(min)
                    .arg(max)
                    .arg(Attr(r_, name)));
  out = v;
  return true;
}

// Accepts 1/true/yes and 0/false/no in any letter case; an attribute that is present but empty is
// a fault.
bool TParser::Flag(const QString& name, bool& out) {
  if (!r_.attributes().hasAttribute(name)) return true;
  const QString v = Attr(r_, name).trimmed().toLower();
  if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes")) {
    out = true;
  } else if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no")) {
    out = false;
  } else {
    return Fail(QStringLiteral("atribut \"%1\" mora biti 1 ili 0: \"%2\"").arg(name, v));
  }
  return true;
}

// Moves to the next start or end element; text between elements must be blank.
bool TParser::NextElement(bool& isStart) {
  // Comments and processing instructions fall to the default case and are skipped. A self-closed
  // element still arrives as a start followed by an end, so callers need no special case for it.
  while (!r_.atEnd()) {
    switch (r_.readNext()) {
      case QXmlStreamReader::StartElement:
        isStart = true;
        return true;
      case QXmlStreamReader::EndElement:
        isStart = false;
        return true;
      case QXmlStreamReader::Characters:
        if (!r_.isWhitespace())
          return Fail(QStringLiteral("neočekivani tekst \"%1\"").arg(r_.text().trimmed()));
        break;
      case QXmlStreamReader::DTD:
        return Fail(QStringLiteral("DTD nije dopušten"));
      case QXmlStreamReader::EntityReference:
        return Fail(QStringLiteral("nepoznat entitet \"%1\"").arg(r_.name()));
      case QXmlStreamReader::Invalid:
        return XmlFault();
      default:
        break;
    }
  }
  // Reached only when the document ends while an element was still expected.
  if (r_.hasError()) return XmlFault();
  return Fail(QStringLiteral("neočekivani kraj datoteke"));
}

// Consumes the end tag of the current element, so that the band's loop goes on with the next
// sibling.
bool TParser::ExpectEmpty() {
  bool isStart = false;
  if (!NextElement(isStart)) return false;
  if (isStart) return Fail(QStringLiteral("<%1> ovdje nije dopušten").arg(r_.name()));
  return true;
}

// Splits a text into literal pieces and references, in the order they are printed. "Str.
// [PAGE]/[PAGES]" gives the literal "Str. ", the page number, the literal "/" and the page count.
// An empty string gives no parts. On failure the fault is set, and parts may already hold the
// pieces before it.
bool ParseTextParts(const QString& s, std::vector<TTextPart>& parts, QString& fault) {
  static const QRegularExpression kRef(
      QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\.([A-Za-z_][A-Za-z0-9_]*)$"));
  QString literal;
  // Stores the literal gathered so far, if there is one, so two adjacent references get no empty
  // part between them.
  auto flush = [&] {
    if (!literal.isEmpty()) {
      TTextPart p;
      p.Text = literal;
      parts.push_back(p);
      literal.clear();
    }
  };
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] != QChar('[')) {
      literal += s[i];
      continue;
    }
    // A doubled bracket stands for one literal "[", so "[[x]" prints as "[x]". A "]" outside a
    // reference needs no doubling, as it is copied like other characters.
    if (i + 1 < s.size() && s[i + 1] == QChar('[')) {
      literal += QChar('[');
      ++i;
      continue;
    }
    // The first "]" closes the reference; references do not nest.
    const qsizetype close = s.indexOf(QChar(']'), i + 1);
    if (close < 0) {
      fault = QStringLiteral("nezatvorena zagrada u \"%1\" (doslovna [ piše se [[)").arg(s);
      return false;
    }
    // Blanks just inside the brackets are ignored, so "[ PAGE ]" works. The three built-in words
    // must be in upper case: "[page]" falls through to the field pattern and fails there for lack
    // of a dot.
    const QString inner = s.mid(i + 1, close - i - 1).trimmed();
    TTextPart p;
    if (inner == QLatin1String("PAGE")) {
      p.kind = TTextPart::kPage;
    } else if (inner == QLatin1String("PAGES")) {
      p.kind = TTextPart::kPages;
    } else if (inner == QLatin1String("DATE")) {
      p.kind = TTextPart::kToday;
    } else {
      const QRegularExpressionMatch m = kRef.match(inner);
      if (!m.hasMatch()) {
        fault =
            QStringLiteral("neispravna oznaka polja \"[%1]\" (oblik je [skup.POLJE])").arg(inner);
        return false;
      }
      p.kind = TTextPart::kField;
      p.Dataset = m.captured(1);
      // Field names are raised to upper case and dataset names are kept as written:
      // "[stavke.cijena]" becomes dataset "stavke", field "CIJENA". CheckLayoutFields relies on
      // this when it compares.
      p.Field = m.captured(2).toUpper();
    }
    // The literal before the reference must be stored first, or the parts would print in the wrong
    // order.
    flush();
    parts.push_back(p);
    // The loop's own increment then steps past the bracket.
    i = close;
  }
  flush();
  return true;
}

// Accepts no format, the two exact lower-case words, or a number pattern.
bool ValidFormat(const QString& f) {
  static const QRegularExpression kPattern(QStringLiteral("^[#0,]*0?(\\.[0#]+)?$"));
  if (f.isEmpty() || f == QLatin1String("date") || f == QLatin1String("integer")) return true;
  // The pattern alone would let through strings without a zero, such as "#,##", so one 0 is
  // demanded as well. "#,##0.00" and "0.##" pass; "0." fails because a dot needs at least one
  // digit sign after it.
  return f.contains(QChar('0')) && kPattern.match(f).hasMatch();
}

// Reads the attributes first and the content last, since the attributes are lost once the reader
// moves off the start tag. The band's height must already be set.
bool TParser::ParseText(const TReportLayout& layout, const TLayoutBand& band, TLayoutText& t) {
  if (!CheckAttributes({"x", "y", "w", "h", "align", "valign", "format", "nullzero", "size", "bold",
                        "italic", "frame", "framewidth", "fill", "color", "wrap"}))
    return false;
  // Positions and sizes are in millimetres, measured from the left edge of the body and the top of
  // the band.
  const QSizeF body = layout.BodySize();
  double x = 0, y = 0, w = 0, h = 0;
  if (!Number("x", x, true, 0, body.width()) || !Number("y", y, true, 0, band.Height) ||
      !Number("w", w, true, 0.1, body.width()) || !Number("h", h, true, 0.1, band.Height))
    return false;
  // Number limits each value by itself; only the sum shows whether the box sticks out. In a 190 mm
  // body, x=150 and w=60 are each in range but reach 210.
  if (x + w > body.width() + kEps)
    return Fail(QStringLiteral("tekst izlazi izvan širine stranice (%1 mm)").arg(body.width()));
  if (y + h > band.Height + kEps)
    return Fail(QStringLiteral("tekst izlazi izvan visine trake (%1 mm)").arg(band.Height));
  t.Rect = QRectF(x, y, w, h);

  Qt::Alignment horizontal = Qt::AlignLeft;
  Qt::Alignment vertical = Qt::AlignVCenter;
  if (r_.attributes().hasAttribute(QStringLiteral("align"))) {
    const QString a = Attr(r_, QStringLiteral("align")).trimmed().toLower();
    if (a == QLatin1String("left"))
      horizontal = Qt::AlignLeft;
    else if (a == QLatin1String("center"))
      horizontal = Qt::AlignHCenter;
    else if (a == QLatin1String("right"))
      horizontal = Qt::AlignRight;
    else
      return Fail(QStringLiteral("align mora biti left, center ili right: \"%1\"").arg(a));
  }
  if (r_.attributes().hasAttribute(QStringLiteral("valign"))) {
    const QString a = Attr(r_, QStringLiteral("valign")).trimmed().toLower();
    if (a == QLatin1String("top"))
      vertical = Qt::AlignTop;
    else if (a == QLatin1String("middle"))
      vertical = Qt::AlignVCenter;
    else if (a == QLatin1String("bottom"))
      vertical = Qt::AlignBottom;
    else
      return Fail(QStringLiteral("valign mora biti top, middle ili bottom: \"%1\"").arg(a));
  }
  t.Align = horizontal | vertical;

  t.Format = Attr(r_, QStringLiteral("format")).trimmed();
  if (!ValidFormat(t.Format))
    return Fail(QStringLiteral("nepoznat format \"%1\" (date, integer ili uzorak kao #,##0.00)")
                    .arg(t.Format));
  if (!Number("size", t.FontSize, false, 3, 72) || !Flag("bold", t.Bold) ||
      !Flag("italic", t.Italic) || !Flag("wrap", t.Wrap) || !Flag("nullzero", t.NullAsZero) ||
      !Number("framewidth", t.FrameWidth, false, 0.05, 5))
    return false;
  // Stored as a set of side letters: "all" is written out as "ltrb" and "none" becomes empty, so
  // later code has one form to handle. Order and repeated letters are not checked.
  t.Frame = Attr(r_, QStringLiteral("frame")).trimmed().toLower();
  if (t.Frame == QLatin1String("all")) t.Frame = QStringLiteral("ltrb");
  if (t.Frame == QLatin1String("none")) t.Frame.clear();
  for (const QChar c : t.Frame)
    if (!QStringLiteral("ltrb").contains(c))
      return Fail(QStringLiteral("frame je niz slova l, t, r, b (ili all): \"%1\"").arg(t.Frame));
  for (const char* name : {"fill", "color"}) {
    const QString v = Attr(r_, QLatin1String(name)).trimmed();
    // A missing or empty colour keeps the default of the text object.
    if (v.isEmpty()) continue;
    const QColor c(v);
    if (!c.isValid()) return Fail(QStringLiteral("nepoznata boja \"%1\"").arg(v));
    (qstrcmp(name, "fill") == 0 ? t.Fill : t.Color) = c;
  }

  // The content: text only, no child elements.
  QString content;
  // The reader may deliver the content in several pieces, for instance around a comment, so they
  // are joined until the end tag. That tag is consumed here, which is why ParseBand can go
  // straight on to the next element.
  while (!r_.atEnd()) {
    const QXmlStreamReader::TokenType tok = r_.readNext();
    if (tok == QXmlStreamReader::Characters) {
      content += r_.text();
    } else if (tok == QXmlStreamReader::EndElement) {
      break;
    } else if (tok == QXmlStreamReader::StartElement) {
      return Fail(QStringLiteral("<text> sadrži samo tekst, ne <%1>").arg(r_.name()));
    } else if (tok == QXmlStreamReader::EntityReference) {
      return Fail(QStringLiteral("nepoznat entitet \"%1\"").arg(r_.name()));
    } else if (tok == QXmlStreamReader::Invalid) {
      return XmlFault();
    }
  }
  if (r_.hasError()) return XmlFault();
  // Blanks and line breaks at both ends are dropped, so the content may stand on a line of its own
  // in the XML; those inside the text stay.
  t.Source = content.trimmed();
  QString fault;
  if (!ParseTextParts(t.Source, t.Parts, fault)) return Fail(fault);
  return true;
}

// Both end points must lie within the body width and the band height. As each is checked on its
// own, the slack goes into the limits themselves and no sum is needed.
bool TParser::ParseLine(const TReportLayout& layout, const TLayoutBand& band, TLayoutLine& l) {
  if (!CheckAttributes({"x1", "y1", "x2", "y2", "width"})) return false;
  const QSizeF body = layout.BodySize();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!Number("x1", x1, true, 0, body.width() + kEps) ||
      !Number("y1", y1, true, 0, band.Height + kEps) ||
      !Number("x2", x2, true, 0, body.width() + kEps) ||
      !Number("y2", y2, true, 0, band.Height + kEps) || !Number("width", l.Width, false, 0.05, 5))
    return false;
  l.From = QPointF(x1, y1);
  l.To = QPointF(x2, y2);
  return ExpectEmpty();
}

// Fills one band, which the caller adds to the layout only on success.
bool TParser::ParseBand(TReportLayout& out, TLayoutBand& band) {
  if (!CheckAttributes({"kind", "dataset", "height", "stretch", "reprint"})) return false;
  const QString kind = Attr(r_, QStringLiteral("kind")).trimmed().toLower();
  if (!BandKindFromName(kind, band.Kind)) {
    QStringList names;
    for (const TKindName& k : kKinds) names << QLatin1String(k.name);
    return Fail(QStringLiteral("nepoznata vrsta trake \"%1\" (%2)").arg(kind, names.join(", ")));
  }
  // The band being read is not in the layout yet, so this finds only earlier ones. Being unique is
  // what lets Band() look a band up by kind alone.
  if (out.Band(band.Kind))
    return Fail(QStringLiteral("traka \"%1\" smije biti samo jednom").arg(kind));
  band.Dataset = Attr(r_, QStringLiteral("dataset")).trimmed();
  // Only these two kinds must name a dataset; for the others the attribute may be left out.
  const bool needsDataset = band.Kind == TBandKind::Master || band.Kind == TBandKind::Detail;
  if (needsDataset && band.Dataset.isEmpty())
    return Fail(QStringLiteral("traka \"%1\" treba atribut dataset").arg(kind));
  // The height has to be known before the children are read, because they are checked against it.
  if (!Number("height", band.Height, true, 0.5, out.BodySize().height()) ||
      !Flag("stretch", band.Stretch) || !Flag("reprint", band.Reprint))
    return false;

  bool isStart = false;
  for (;;) {
    if (!NextElement(isStart)) return false;
    // The only end tag that can turn up here is the band's own: ParseText and ParseLine consume
    // theirs.
    if (!isStart) return true;
    if (r_.name() == QLatin1String("text")) {
      TLayoutText t;
      if (!ParseText(out, band, t)) return false;
      band.Texts.push_back(std::move(t));
    } else if (r_.name() == QLatin1String("line")) {
      TLayoutLine l;
      if (!ParseLine(out, band, l)) return false;
      band.Lines.push_back(l);
    } else {
      return Fail(QStringLiteral("u traci su dopušteni <text> i <line>, ne <%1>").arg(r_.name()));
    }
  }
}

// Reads the page attributes, then the bands, then checks the whole. Size, orientation and margins
// must come before the first band, as BodySize depends on them.
bool TParser::ParseReport(TReportLayout& out) {
  if (!CheckAttributes({"page", "orientation", "margins", "font", "fontsize", "title"}))
    return false;
  const QString page = Attr(r_, QStringLiteral("page")).trimmed().toUpper();
  if (page.isEmpty() || page == QLatin1String("A4"))
    out.PageSize = QPageSize::A4;
  else if (page == QLatin1String("A3"))
    out.PageSize = QPageSize::A3;
  else if (page == QLatin1String("A5"))
    out.PageSize = QPageSize::A5;
  else if (page == QLatin1String("LETTER"))
    out.PageSize = QPageSize::Letter;
  else
    return Fail(
        QStringLiteral("nepoznata veličina stranice \"%1\" (A4, A3, A5, Letter)").arg(page));
  const QString o = Attr(r_, QStringLiteral("orientation")).trimmed().toLower();
  if (o.isEmpty() || o == QLatin1String("portrait"))
    out.Orientation = QPageLayout::Portrait;
  else if (o == QLatin1String("landscape"))
    out.Orientation = QPageLayout::Landscape;
  else
    return Fail(QStringLiteral("orientation mora biti portrait ili landscape: \"%1\"").arg(o));
  // simplified() reduces runs of whitespace to single spaces, so the split yields no empty pieces.
  const QString m = Attr(r_, QStringLiteral("margins")).simplified();
  if (!m.isEmpty()) {
    const QStringList parts = m.split(QChar(' '));
    std::vector<double> v;
    for (const QString& p : parts) {
      bool ok = false;
      const double d = p.toDouble(&ok);
      if (!ok || !std::isfinite(d) || d < 0 || d > 50)
        return Fail(QStringLiteral("margins: jedan ili četiri broja od 0 do 50 mm: \"%1\"").arg(m));
      v.push_back(d);
    }
    // One number serves all four sides; four are taken in the order left, top, right, bottom.
    if (v.size() == 1)
      out.Margins = QMarginsF(v[0], v[0], v[0], v[0]);
    else if (v.size() == 4)
      out.Margins = QMarginsF(v[0], v[1], v[2], v[3]);
    else
      return Fail(QStringLiteral("margins: jedan ili četiri broja od 0 do 50 mm: \"%1\"").arg(m));
  }
  const QString font = Attr(r_, QStringLiteral("font")).trimmed();
  if (!font.isEmpty()) out.FontFamily = font;
  if (!Number("fontsize", out.FontSize, false, 3, 72)) return false;

  bool isStart = false;
  for (;;) {
    if (!NextElement(isStart)) return false;
    if (!isStart) break;
    if (r_.name() != QLatin1String("band"))
      return Fail(QStringLiteral("u <report> su dopuštene samo <band>, ne <%1>").arg(r_.name()));
    TLayoutBand band;
    if (!ParseBand(out, band)) return false;
    out.Bands.push_back(std::move(band));
  }

  // Whatever comes after the root must be blank or comments.
  while (!r_.atEnd()) {
    const QXmlStreamReader::TokenType tok = r_.readNext();
    if (tok == QXmlStreamReader::Invalid) return XmlFault();
    if (tok == QXmlStreamReader::StartElement)
      return Fail(QStringLiteral("sadržaj nakon </report>"));
  }

  // Paging must be able to make progress: every band fits on a page between the page
  // header and footer (and the column header, for table bands).
  const double body = out.BodySize().height();
  // A band the layout does not have takes no room.
  auto h = [&](TBandKind k) {
    const TLayoutBand* b = out.Band(k);
    return b ? b->Height : 0.0;
  };
  // The page header and footer are charged to each band's page, whichever band is being checked.
  const double frame = h(TBandKind::PageHeader) + h(TBandKind::PageFooter);
  for (const TLayoutBand& b : out.Bands) {
    double need = b.Height;
    // Already counted in the frame; adding the height again would count it twice.
    if (b.Kind == TBandKind::PageHeader || b.Kind == TBandKind::PageFooter) need = 0;
    // Worked example: header 30, footer 15, column header 10 and detail 8 mm need 45 + 8 + 10 = 63
    // mm. If the master band has reprint set and is 12 mm high, the detail needs 75 mm.
    if (b.Kind == TBandKind::Master || b.Kind == TBandKind::Detail ||
        b.Kind == TBandKind::MasterFooter)
      need += h(TBandKind::ColumnHeader);
    // A reprinted master shares the page with the detail rows, so its height counts towards the
    // detail's need.
    if (b.Kind == TBandKind::Detail && out.Band(TBandKind::Master) &&
        out.Band(TBandKind::Master)->Reprint)
      need += h(TBandKind::Master);
    if (frame + need > body + kEps)
      return Fail(QStringLiteral("traka \"%1\" ne stane na stranicu (%2 mm od %3 mm)")
                      .arg(BandKindName(b.Kind))
                      .arg(frame + need)
                      .arg(body));
  }
  // Tested only after all bands are read, so the order of bands in the XML does not matter.
  if (out.Band(TBandKind::MasterFooter) && !out.Band(TBandKind::Master))
    return Fail(QStringLiteral("traka \"masterfooter\" treba traku \"master\""));
  return true;
}

// The result is all or nothing: the layout is reset at the start and again on failure, so a caller
// does not see half-read bands. The error text is written only on failure and may be null.
bool TParser::Run(TReportLayout& out, QString* error) {
  out = TReportLayout();
  bool ok = false;
  bool isStart = false;
  if (empty_) {
    if (error) *error = QStringLiteral("redak 1, stupac 1: datoteka je prazna");
    return false;
  }
  // The prolog: declaration, comments, then the root element.
  while (!r_.atEnd()) {
    const QXmlStreamReader::TokenType tok = r_.readNext();
    // Without a DTD a layout cannot define entities of its own.
    if (tok == QXmlStreamReader::DTD) {
      Fail(QStringLiteral("DTD nije dopušten"));
      break;
    }
    if (tok == QXmlStreamReader::Invalid) {
      XmlFault();
      break;
    }
    if (tok == QXmlStreamReader::StartElement) {
      isStart = true;
      break;
    }
  }
  // The loop above also ends on a fault, and then the message it left must stand.
  if (error_.isEmpty()) {
    if (!isStart)
      Fail(QStringLiteral("datoteka nema elementa <report>"));
    else if (r_.name() != QLatin1String("report"))
      Fail(QStringLiteral("korijenski element mora biti <report>, a ne <%1>").arg(r_.name()));
    else
      ok = ParseReport(out);
  }
  if (!ok && error) *error = error_;
  if (!ok) out = TReportLayout();
  return ok;
}

}  // namespace

// The pointer leads into Bands, so it holds only as long as that container is not changed. Null
// means the layout has no such band.
const TLayoutBand* TReportLayout::Band(TBandKind kind) const {
  for (const TLayoutBand& b : Bands)
    if (b.Kind == kind) return &b;
  return nullptr;
}

QPageLayout TReportLayout::PageLayout() const {
  return QPageLayout(QPageSize(PageSize), Orientation, Margins, QPageLayout::Millimeter);
}

// The area inside the margins in millimetres, turned for landscape: A4 lying down with 10 mm
// margins gives 277 x 190.
QSizeF TReportLayout::BodySize() const {
  QSizeF page = QPageSize(PageSize).size(QPageSize::Millimeter);
  if (Orientation == QPageLayout::Landscape) page.transpose();
  // Margins from the parser stop at 50 mm, which leaves 48 mm even of an A5 width of 148. The
  // clamp matters for layouts filled in another way.
  return QSizeF(std::max(0.0, page.width() - Margins.left() - Margins.right()),
                std::max(0.0, page.height() - Margins.top() - Margins.bottom()));
}

// The comparison is exact, so the name must already be trimmed and in lower case. On false the
// kind is left as it was.
bool BandKindFromName(const QString& name, TBandKind& kind) {
  for (const TKindName& k : kKinds)
    if (name == QLatin1String(k.name)) {
      kind = k.kind;
      return true;
    }
  return false;
}

QString BandKindName(TBandKind kind) {
  for (const TKindName& k : kKinds)
    if (k.kind == kind) return QLatin1String(k.name);
  return QString();
}

// A new parser for each call, as its reader cannot be rewound.
bool ParseReportLayout(const QByteArray& xml, TReportLayout& out, QString* error) {
  return TParser(xml).Run(out, error);
}

// When the file is missing, too big or cannot be opened, the output layout is left untouched; once
// parsing starts, a failure resets it.
bool LoadReportLayout(const QString& path, TReportLayout& out, QString* error) {
  QFile f(path);
  // Asked first because a missing file reports size 0 and would pass the size limit.
  if (!f.exists()) {
    if (error) *error = QStringLiteral("datoteka ne postoji");
    return false;
  }
  // A layout is a few kilobytes; anything huge is not one.
  if (f.size() > 4 * 1024 * 1024) {
    if (error) *error = QStringLiteral("datoteka je prevelika za predložak");
    return false;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("datoteka se ne može pročitati: %1").arg(f.errorString());
    return false;
  }
  return ParseReportLayout(f.readAll(), out, error);
}

// Checks the names in a parsed layout against the schema, which maps each dataset to its fields,
// and stops at the first unknown one. Datasets match in any letter case, but fields match exactly;
// since the parser raises them to upper case, the schema must list them in upper case.
bool CheckLayoutFields(const TReportLayout& layout, const QMap<QString, QStringList>& schema,
                       QString* error) {
  // A plain scan, because QMap's own lookup is case-sensitive. The end iterator means not found.
  auto known = [&](const QString& ds) {
    for (auto it = schema.cbegin(); it != schema.cend(); ++it)
      if (it.key().compare(ds, Qt::CaseInsensitive) == 0) return it;
    return schema.cend();
  };
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  for (const TLayoutBand& b : layout.Bands) {
    const QString where = QStringLiteral("traka \"%1\"").arg(BandKindName(b.Kind));
    // A band without a dataset is fine here; ParseBand has already insisted on one where it is
    // needed.
    if (!b.Dataset.isEmpty() && known(b.Dataset) == schema.cend())
      return fail(QStringLiteral("%1: nepoznat skup podataka \"%2\" (poznati su %3)")
                      .arg(where, b.Dataset, QStringList(schema.keys()).join(", ")));
    for (const TLayoutText& t : b.Texts)
      for (const TTextPart& p : t.Parts) {
        // Literals, page numbers and the date refer to no dataset.
        if (p.kind != TTextPart::kField) continue;
        const auto ds = known(p.Dataset);
        if (ds == schema.cend())
          return fail(QStringLiteral("%1: nepoznat skup podataka u \"[%2.%3]\"")
                          .arg(where, p.Dataset, p.Field));
        // "[Stavke.cijena]" finds the key "stavke" and then needs "CIJENA" in its list.
        if (!ds.value().contains(p.Field))
          return fail(
              QStringLiteral("%1: skup \"%2\" nema polje \"%3\"").arg(where, ds.key(), p.Field));
      }
  }
  return true;
}
