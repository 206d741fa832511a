/*
 * Turns libxml2 errors into findings a user can act on, with the problem and the fix worded in
 * Croatian. A check on a document tree gathers raw errors through Collect and passes each to
 * Trace, which reads the surrounding customer, invoice and value from the tree. The streaming
 * check has no tree, so it gathers the same facts itself and enters at FromFacts, where both
 * routes meet and Describe picks the wording by error code and field kind. A document that does
 * not parse takes a separate way, through NotWellFormed. Nothing is kept between calls except
 * compiled patterns.
 */
#include "xml/schema/schemafindings.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstring>
#include <vector>

#include "util/captions.h"

namespace kavrel::schemafindings {

QString FromXml(const xmlChar* s) {
  return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// The message is copied because the error belongs to libxml2 and does not outlast the callback.
// The node is only borrowed, so the document must stay alive until Trace has run on the entry.
void Collect(void* user, TXmlErrorArg e) {
  if (!e) return;
  auto* list = static_cast<std::vector<TRawError>*>(user);
  list->push_back({static_cast<xmlNode*>(e->node), e->code, e->line,
                   QString::fromUtf8(e->message ? e->message : "").trimmed()});
}

namespace {

QString NodeName(const xmlNode* n) { return n ? FromXml(n->name) : QString(); }

// Looks at direct children only and returns the first match. The name is compared without prefix
// or namespace, and a null parent gives null, so lookups can be chained.
xmlNode* ChildElement(const xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0)
      return c;
  return nullptr;
}

bool HasElementChild(const xmlNode* n) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

QString TextOf(const xmlNode* n) {
  if (!n) return QString();
  // libxml2 allocates this text, joined from all descendants, and the caller has to release it
  // with xmlFree once it is copied.
  xmlChar* c = xmlNodeGetContent(n);
  const QString s = FromXml(c);
  xmlFree(c);
  return s;
}

// The search starts at n itself, so an error on a Kupac or Racun element finds that same element.
// It ends at the document node, which is not an element.
const xmlNode* Ancestor(const xmlNode* n, const char* name) {
  for (; n && n->type == XML_ELEMENT_NODE; n = n->parent)
    if (std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) return n;
  return nullptr;
}

// The last number quoted in a libxml2 message: the facet's limit ("... minimum length of
// '2'.").
QString LastQuotedNumber(const QString& message) {
  // No further quote may follow the number, which skips the quoted actual length: in "length of
  // '1'; ... minimum length of '2'." the '1' fails and 2 is captured. Without a match the result
  // is empty.
  static const QRegularExpression re(QStringLiteral("'(\\d+)'[^']*$"));
  const QRegularExpressionMatch m = re.match(message);
  return m.hasMatch() ? m.captured(1) : QString();
}

// Element names of "Expected is ( Kupac )" / "Expected is one of ( Ime, Naziv )".
QStringList ExpectedNames(const QString& message) {
  static const QRegularExpression re(QStringLiteral("Expected is(?: one of)? \\(([^)]*)\\)"));
  const QRegularExpressionMatch m = re.match(message);
  QStringList names;
  if (!m.hasMatch()) return names;
  for (QString n : m.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    n = n.trimmed();
    // libxml2 writes a name in a namespace as {uri}Name; cutting after the last brace leaves the
    // bare name that the caption lookup takes.
    const qsizetype brace = n.lastIndexOf(QLatin1Char('}'));
    if (brace >= 0) n = n.mid(brace + 1);
    names << n;
  }
  return names;
}

QString FixForKind(FieldKind kind) {
  switch (kind) {
    case FieldKind::Date:
      return QStringLiteral("Upišite ispravan datum.");
    case FieldKind::Amount:
      return QStringLiteral("Upišite iznos 0 ili veći, s najviše dvije decimale.");
    case FieldKind::Integer:
      return QStringLiteral("Upišite cijeli broj 0 ili veći.");
    default:
      return QStringLiteral("Ispravite vrijednost.");
  }
}

// Problem and fix in Croatian for one libxml2 schema error.
void Describe(const TRawError& e, const QString& entry, const QString& field, bool empty,
              Finding& f) {
  const FieldKind kind = KindOfField(entry, field);
  // Set first as the default fix; the cases below replace it only where they have better advice.
  f.Fix =
      empty && kind == FieldKind::Text ? QStringLiteral("Upišite vrijednost.") : FixForKind(kind);
  switch (e.Code) {
    case XML_SCHEMAV_CVC_MININCLUSIVE_VALID:
      f.Problem = QStringLiteral("je negativan, a obrazac ne prima negativne iznose.");
      return;
    // An empty value also breaks a minimum length, but "too short" would puzzle the user, so it is
    // reported as not entered. A one-character value against a minimum of 2 gives "najmanje 2
    // znaka".
    case XML_SCHEMAV_CVC_MINLENGTH_VALID:
    case XML_SCHEMAV_CVC_LENGTH_VALID:
      f.Problem = empty ? QStringLiteral("vrijednost nije upisana.")
                        : QStringLiteral("je prekratak (najmanje %1 znaka).")
                              .arg(LastQuotedNumber(e.Message));
      return;
    case XML_SCHEMAV_CVC_MAXLENGTH_VALID:
      f.Problem =
          QStringLiteral("je predug (najviše %1 znakova).").arg(LastQuotedNumber(e.Message));
      f.Fix = QStringLiteral("Skratite vrijednost.");
      return;
    case XML_SCHEMAV_CVC_TOTALDIGITS_VALID:
      f.Problem =
          QStringLiteral("ima previše znamenki (najviše %1).").arg(LastQuotedNumber(e.Message));
      return;
    case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID:
      f.Problem = QStringLiteral("ima više od dvije decimale.");
      return;
    case XML_SCHEMAV_CVC_ENUMERATION_VALID:
      f.Problem = QStringLiteral("nije dopuštena vrijednost.");
      return;
    case XML_SCHEMAV_CVC_PATTERN_VALID:
      f.Problem = empty ? QStringLiteral("vrijednost nije upisana.")
                        : QStringLiteral("nije u propisanom obliku.");
      // These hints replace the default fix for an empty value too, since the required form is
      // what the user needs either way.
      if (field == QLatin1String("Telefon") || field == QLatin1String("Fax"))
        f.Fix = QStringLiteral("Upišite + i 8 do 13 znamenki, npr. +38511234567.");
      else if (field == QLatin1String("Email"))
        f.Fix = QStringLiteral("Upišite adresu u obliku ime@tvrtka.hr.");
      else if (field == QLatin1String("OIB"))
        f.Fix = QStringLiteral("Upišite 11 znamenki OIB-a.");
      return;
    case XML_SCHEMAV_ELEMENT_CONTENT:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_4: {
      // Here the error sits on the parent whose content ended too soon, so field is the parent and
      // the missing names are its children. In the other branch the error sits on a child, and the
      // expected names belong to entry.
      if (e.Message.contains(QLatin1String("Missing child"))) {
        QStringList captions;
        for (const QString& n : ExpectedNames(e.Message)) captions << FieldCaption(field, n);
        f.Problem = captions.isEmpty() ? QStringLiteral("nema sve obavezne podatke.")
                                       : QStringLiteral("nema obavezni podatak: %1.")
                                             .arg(captions.join(QStringLiteral(" ili ")));
        f.Fix = QStringLiteral("Upišite podatak koji nedostaje.");
      } else {
        // "This element is not expected. Expected is ( NaDan )": a sibling before it is
        // missing, named from the parent's captions.
        QStringList captions;
        for (const QString& n : ExpectedNames(e.Message)) captions << FieldCaption(entry, n);
        if (!captions.isEmpty()) {
          f.Problem = QStringLiteral("nije na svom mjestu: ispred njega nedostaje %1.")
                          .arg(captions.join(QStringLiteral(" ili ")));
          f.Fix = QStringLiteral("Upišite podatak koji nedostaje.");
        } else {
          f.Problem = QStringLiteral("nije na svom mjestu u obrascu.");
          f.Fix = QStringLiteral("Provjerite predložak i ulaznu datoteku.");
        }
      }
      return;
    }
    default:
      break;
  }
  // Codes without a case of their own end here. Emptiness is tested before the kind, so a blank
  // date reads as not entered instead of as an invalid date.
  if (empty) {
    f.Problem = QStringLiteral("vrijednost nije upisana.");
    return;
  }
  switch (kind) {
    case FieldKind::Date:
      f.Problem = QStringLiteral("nije ispravan datum.");
      break;
    case FieldKind::Amount:
      f.Problem = QStringLiteral("nije ispravan iznos.");
      break;
    case FieldKind::Integer:
      f.Problem = QStringLiteral("nije ispravan cijeli broj.");
      break;
    default:
      f.Problem = QStringLiteral("ne odgovara shemi obrasca.");
  }
}

}  // namespace

Finding FromFacts(const TRawError& e, const TElementFacts& x, bool withLine) {
  Finding f;
  f.Level = Severity::Error;
  int line = e.Line;
  if (x.IsElement) {
    // The line of the element replaces the one in the error, which serves only when no element is
    // known.
    line = x.Line;
    f.Field = FieldCaption(x.Entry, x.Field);
    // The value keeps its spaces as the document has them; only the emptiness test below trims, so
    // a value of blanks counts as not entered. An element with children gets no value and is not
    // treated as empty.
    if (x.Leaf) f.Value = x.Value;
    if (x.InCustomer) {
      // A customer without a name is known by its tax number (and, on the road, its lines).
      f.Customer = !x.K4.isEmpty()   ? QStringLiteral("kupac ") + x.K1 + QStringLiteral(", ") + x.K4
                   : !x.K3.isEmpty() ? QStringLiteral("kupac bez naziva, porezni broj ") + x.K3
                                     : QStringLiteral("kupac bez naziva i poreznog broja");
      f.CustomerTaxNumber = x.K3;
      f.CustomerName = x.K4;
    }
    if (x.InInvoice) f.Invoice = x.R2;
    // A content error names the element whose children are wrong (Describe takes the
    // captions of the missing children from its name).
    Describe(e, x.Entry, x.Field, x.Leaf && f.Value.trimmed().isEmpty(), f);
  } else {
    f.Problem = QStringLiteral("Dokument ne odgovara shemi obrasca.");
    f.Fix = QStringLiteral("Provjerite ulaznu datoteku.");
  }
  if (withLine && line > 0) f.Place = QStringLiteral("redak %1").arg(line);
  return f;
}

// Must run before the document is freed, because it walks from the borrowed node. An error without
// a usable node leaves the facts unset and ends as the general finding about the whole document.
Finding Trace(const TRawError& e, bool withLine) {
  TElementFacts x;
  const xmlNode* n = e.Node;
  // An attribute's error belongs to its element.
  if (n && n->type == XML_ATTRIBUTE_NODE) n = n->parent;
  if (n && n->type == XML_ELEMENT_NODE) {
    x.IsElement = true;
    x.Line = static_cast<int>(xmlGetLineNo(n));
    x.Field = NodeName(n);
    // The root's parent is the document node, so the root gets an empty Entry.
    x.Entry = NodeName(n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr);
    x.Leaf = !HasElementChild(n);
    if (x.Leaf) x.Value = TextOf(n);
    if (const xmlNode* kupac = Ancestor(n, "Kupac")) {
      x.InCustomer = true;
      x.K1 = TextOf(ChildElement(kupac, "K1")).trimmed();
      x.K3 = TextOf(ChildElement(kupac, "K3")).trimmed();
      x.K4 = TextOf(ChildElement(kupac, "K4")).trimmed();
    }
    // Looked up independently of the customer: an error in an invoice nested in a Kupac carries
    // both, one directly in the customer only the first.
    if (const xmlNode* racun = Ancestor(n, "Racun")) {
      x.InInvoice = true;
      x.R2 = TextOf(ChildElement(racun, "R2")).trimmed();
    }
  }
  return FromFacts(e, x, withLine);
}

// Call it before the parser context is freed, since the last error lives there. A null context or
// no recorded error still gives a finding, without place or reason.
Finding NotWellFormed(xmlParserCtxtPtr ctxt) {
  Finding f;
  f.Level = Severity::Error;
  const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  // For parser errors libxml2 puts the column in int2.
  if (e && e->line > 0) f.Place = QStringLiteral("redak %1, stupac %2").arg(e->line).arg(e->int2);
  f.Problem = QStringLiteral("Dokument nije ispravan XML");
  if (e && e->message)
    f.Problem += QStringLiteral(" (") + QString::fromUtf8(e->message).trimmed() + ')';
  f.Problem += QLatin1Char('.');
  f.Fix = QStringLiteral("Provjerite datoteku ili je ponovno izradite.");
  return f;
}

}  // namespace kavrel::schemafindings
