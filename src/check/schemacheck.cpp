/*
 * Validates an XML report against the form's XSD with libxml2 and turns the schema errors into
 * Croatian findings. Both public checks parse the bytes in memory and pass the context and
 * document to CheckParsed, which reports a failed parse or fetches the cached schema and calls
 * Validate. Validate first gathers raw errors through a callback; Trace then locates each one in
 * the document and Describe words it. Raw errors point into the document tree, so the document
 * must stay alive until CheckParsed has returned.
 */
#include "check/schemacheck.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <climits>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "util/captions.h"
#include "util/libxml_compat.h"

namespace kavrel {
namespace {

using TXmlErrorArg = XmlErrorArg;

// More than this many schema errors say nothing new; the rest are counted.
constexpr int kMaxSchemaFindings = 5000;

// libxml2 strings are UTF-8. The result is a copy, so the caller may free the source afterwards;
// null gives an empty string.
QString FromXml(const xmlChar* s) {
  return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QString NodeName(const xmlNode* n) { return n ? FromXml(n->name) : QString(); }

// Looks at direct children only and returns the first match. A null parent gives nullptr, which
// TextOf turns into an empty string, so the two can be chained without checks.
xmlNode* ChildElement(const xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0)
      return c;
  return nullptr;
}

// Text and comments do not count, so an element holding only text is a leaf. The node must not be
// null.
bool HasElementChild(const xmlNode* n) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

QString TextOf(const xmlNode* n) {
  if (!n) return QString();
  // xmlNodeGetContent allocates a new string with the text of all descendants; it has to be
  // released with xmlFree once it is copied.
  xmlChar* c = xmlNodeGetContent(n);
  const QString s = FromXml(c);
  xmlFree(c);
  return s;
}

// The search starts at the node itself, so an error reported on a Kupac element finds that same
// Kupac. It ends at the document node, which is no element.
const xmlNode* Ancestor(const xmlNode* n, const char* name) {
  for (; n && n->type == XML_ELEMENT_NODE; n = n->parent)
    if (std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) return n;
  return nullptr;
}

// The schema parsed once per file and kept: the writer and the check both ask for it, and
// parsing it costs more than validating a small report.
class TSchemaCache {
 public:
  ~TSchemaCache() { Reset(); }
  // The returned schema stays owned by the cache: callers must not free it, and a later call that
  // reloads makes the old pointer invalid. *error is written only when nullptr is returned.
  xmlSchemaPtr Get(const QString& file, QString* error) {
    const QFileInfo info(file);
    if (!info.isFile()) {
      Reset();
      *error = QStringLiteral("Shema obrasca ne postoji: %1").arg(file);
      return nullptr;
    }
    // The same path is not enough: the modification time must match too, so a schema file replaced
    // while the program runs is parsed again.
    if (schema_ && file == file_ && info.lastModified() == modified_) return schema_;
    // The old schema goes before the new one is parsed, so a failed parse leaves the cache empty
    // and the next call tries again.
    Reset();
    QStringList messages;
    // Includes and imports are read from the schema's folder; the network stays off
    // whatever a schemaLocation says.
    const xmlExternalEntityLoader old = xmlGetExternalEntityLoader();
    // The entity loader and the generic error handler are global settings of libxml2, not of this
    // parser context, so both are saved before the change and put back after the parse.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    // The loader's refusal goes to the generic handler (standard error); here it is one
    // more reason in the finding.
    const xmlGenericErrorFunc oldGeneric = xmlGenericError;
    void* const oldGenericContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, &TSchemaCache::Quiet);
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(QFile::encodeName(file).constData());
    if (pc) {
      xmlSchemaSetParserStructuredErrors(pc, &TSchemaCache::OnError, &messages);
      schema_ = xmlSchemaParse(pc);
      xmlSchemaFreeParserCtxt(pc);
    }
    // Restored before the result is looked at, so the failure return below cannot leave the
    // changed handlers in place.
    xmlSetExternalEntityLoader(old);
    xmlSetGenericErrorFunc(oldGenericContext, oldGeneric);
    if (!schema_) {
      *error = QStringLiteral("Shema obrasca se ne može pročitati: %1 %2")
                   .arg(file, messages.join(QStringLiteral(" ")));
      return nullptr;
    }
    file_ = file;
    modified_ = info.lastModified();
    return schema_;
  }

 private:
  static void Quiet(void*, const char*, ...) {}
  static void OnError(void* user, TXmlErrorArg e) {
    // The trimming removes the line break that ends libxml2's messages, as the messages are later
    // joined with spaces into one sentence.
    if (e && e->message)
      static_cast<QStringList*>(user)->append(QString::fromUtf8(e->message).trimmed());
  }
  // modified_ may keep its old value: a null schema_ alone already rules out reuse in Get.
  void Reset() {
    if (schema_) xmlSchemaFree(schema_);
    schema_ = nullptr;
    file_.clear();
  }
  xmlSchemaPtr schema_ = nullptr;
  QString file_;
  QDateTime modified_;
};

TSchemaCache& Cache() {
  static TSchemaCache cache;
  return cache;
}

// For failures that lie in the schema or the validator rather than in the user's report, hence the
// advice to reinstall.
Finding SchemaUnusable(const QString& why) {
  Finding f;
  f.Level = Severity::Error;
  f.Field = QStringLiteral("Shema obrasca");
  f.Problem = why;
  f.Fix = QStringLiteral("Ponovno instalirajte program (mapa schema uz program).");
  return f;
}

// One schema error as reported. Node is borrowed from the document tree; Message is a copy,
// because libxml2's error data is only good during the callback.
struct TRawError {
  xmlNode* Node;
  int Code;
  int Line;
  QString Message;
};

// Runs inside the validation, so it only copies; the tree is searched and the texts are built
// after validation has ended.
void Collect(void* user, TXmlErrorArg e) {
  if (!e) return;
  auto* list = static_cast<std::vector<TRawError>*>(user);
  list->push_back({static_cast<xmlNode*>(e->node), e->code, e->line,
                   QString::fromUtf8(e->message ? e->message : "").trimmed()});
}

// The last number quoted in a libxml2 message: the facet's limit ("... minimum length of '2'.").
QString LastQuotedNumber(const QString& message) {
  // No quote may follow the closing one, which pins the match to the last quoted text. With
  // "length of '1' ... minimum length of '2'." the result is 2; if the last quoted text is not all
  // digits, the result is empty.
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
    // A name in a namespace is written with its URI in braces: "{urn:x}Kupac" is cut after the
    // last brace to Kupac.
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
  // The fix suited to the field's kind is set first; the cases below replace it only where they
  // have better advice, so a negative amount keeps the amount's fix.
  const FieldKind kind = KindOfField(entry, field);
  f.Fix = FixForKind(kind);
  // Each listed code returns with its own wording. Only the default leaves the switch and goes on
  // to the general texts below.
  switch (e.Code) {
    case XML_SCHEMAV_CVC_MININCLUSIVE_VALID:
      f.Problem = QStringLiteral("je negativan, a obrazac ne prima negativne iznose.");
      return;
    case XML_SCHEMAV_CVC_MINLENGTH_VALID:
    case XML_SCHEMAV_CVC_LENGTH_VALID:
      // An empty value also breaks a minimum length, but "too short" would puzzle the user, so it
      // is reported as not entered.
      f.Problem = empty ? QStringLiteral("nije upisan.")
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
      f.Problem =
          empty ? QStringLiteral("nije upisan.") : QStringLiteral("nije u propisanom obliku.");
      // The general fix says nothing about the required form, so fields with a known pattern get a
      // concrete one.
      if (field == QLatin1String("Telefon") || field == QLatin1String("Fax"))
        f.Fix = QStringLiteral("Upišite + i 8 do 13 znamenki, npr. +38511234567.");
      else if (field == QLatin1String("Email"))
        f.Fix = QStringLiteral("Upišite adresu u obliku ime@tvrtka.hr.");
      else if (field == QLatin1String("OIB"))
        f.Fix = QStringLiteral("Upišite 11 znamenki OIB-a.");
      return;
    case XML_SCHEMAV_ELEMENT_CONTENT:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_4: {
      // Here the error sits on the parent whose content ends too early, so the missing names are
      // children of field. In the other branch it sits on the unexpected element itself, so the
      // names are its siblings and are captioned under entry.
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
  // An empty element can also fail its type, as an empty date does; "not entered" then tells more
  // than "not a valid date".
  if (empty) {
    f.Problem = QStringLiteral("nije upisan.");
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

// Builds the finding for one raw error: the element's caption and value, the customer and invoice
// around it, and the wording from Describe. It reads the tree, so the document must still exist.
// An error without an element gets a general text.
Finding Trace(const TRawError& e, bool withLine) {
  Finding f;
  f.Level = Severity::Error;
  const xmlNode* n = e.Node;
  // An attribute's error belongs to its element.
  if (n && n->type == XML_ATTRIBUTE_NODE) n = n->parent;
  // The error's own line is only the fallback; for an element its line in the tree is used
  // instead.
  int line = e.Line;
  if (n && n->type == XML_ELEMENT_NODE) {
    line = static_cast<int>(xmlGetLineNo(n));
    const QString field = NodeName(n);
    const QString entry =
        NodeName(n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr);
    f.Field = FieldCaption(entry, field);
    // Only a leaf shows its value: the content of a parent would be the texts of all its
    // descendants run together.
    const bool leaf = !HasElementChild(n);
    if (leaf) f.Value = TextOf(n);
    // The customer is named from the K1 and K4 of the enclosing element, for example "kupac 3,
    // Naziv", so the user can find the entry without reading XML. A missing K4 is left out along
    // with its comma.
    if (const xmlNode* kupac = Ancestor(n, "Kupac")) {
      const QString k1 = TextOf(ChildElement(kupac, "K1")).trimmed();
      const QString k4 = TextOf(ChildElement(kupac, "K4")).trimmed();
      f.Customer = QStringLiteral("kupac ") + k1;
      if (!k4.isEmpty()) f.Customer += QStringLiteral(", ") + k4;
    }
    if (const xmlNode* racun = Ancestor(n, "Racun"))
      f.Invoice = TextOf(ChildElement(racun, "R2")).trimmed();
    // A content error names the element whose children are wrong (Describe takes the
    // captions of the missing children from its name).
    Describe(e, entry, field, leaf && f.Value.trimmed().isEmpty(), f);
  } else {
    f.Problem = QStringLiteral("Dokument ne odgovara shemi obrasca.");
    f.Fix = QStringLiteral("Provjerite ulaznu datoteku.");
  }
  // A line number of 0 means that none is known, so no place is given.
  if (withLine && line > 0) f.Place = QStringLiteral("redak %1").arg(line);
  return f;
}

// Uses the last error kept in the parser context, so it must be called before the context is
// freed. Without a context or an error the general sentence stands alone.
Finding NotWellFormed(xmlParserCtxtPtr ctxt) {
  Finding f;
  f.Level = Severity::Error;
  const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  // For parser errors libxml2 keeps the column in int2.
  if (e && e->line > 0) f.Place = QStringLiteral("redak %1, stupac %2").arg(e->line).arg(e->int2);
  f.Problem = QStringLiteral("Dokument nije ispravan XML");
  if (e && e->message)
    f.Problem += QStringLiteral(" (") + QString::fromUtf8(e->message).trimmed() + ')';
  f.Problem += QLatin1Char('.');
  f.Fix = QStringLiteral("Provjerite datoteku ili je ponovno izradite.");
  return f;
}

// Validates first and words the errors afterwards. Neither doc nor schema is freed here, and a
// valid document gives an empty list.
Findings Validate(xmlDocPtr doc, xmlSchemaPtr schema, bool withLines) {
  Findings out;
  std::vector<TRawError> raw;
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
  if (!vc) {
    out.push_back(SchemaUnusable(QStringLiteral("Provjera po shemi nije moguća.")));
    return out;
  }
  xmlSchemaSetValidStructuredErrors(vc, Collect, &raw);
  // 0 means valid, a positive value an invalid document, and -1 an internal failure.
  const int rc = xmlSchemaValidateDoc(vc, doc);
  // The validation context can go now: the collected errors refer to the document, not to it.
  xmlSchemaFreeValidCtxt(vc);
  std::unordered_set<const xmlNode*> seen;
  int left = 0;
  for (const TRawError& e : raw) {
    // One finding per node: libxml2 often reports a broken facet and then a general type error for
    // the same element, and the first says more. Errors without a node cannot be compared and are
    // all kept.
    if (e.Node && !seen.insert(e.Node).second) continue;
    // Tested after the duplicates are dropped, so the rest counts only errors that would have been
    // shown: 5003 such errors give 5000 findings and a remainder of 3.
    if (static_cast<int>(out.size()) >= kMaxSchemaFindings) {
      ++left;
      continue;
    }
    out.push_back(Trace(e, withLines));
  }
  if (left > 0) {
    Finding f;
    f.Problem = QStringLiteral("Još %1 grešaka po shemi nije prikazano.").arg(left);
    f.Fix = QStringLiteral("Ispravite prikazane greške pa ponovite provjeru.");
    out.push_back(f);
  }
  // Refused without a single error reported (an internal failure): still refused.
  if (rc != 0 && out.empty())
    out.push_back(SchemaUnusable(QStringLiteral("Provjera po shemi nije uspjela.")));
  return out;
}

// Shared end of both public checks. A null doc means the parse failed, and ctxt then holds the
// reason. The caller keeps ownership of both and frees them afterwards.
Findings CheckParsed(xmlParserCtxtPtr ctxt, xmlDocPtr doc, const QString& schemaFile,
                     bool withLines) {
  Findings out;
  if (!doc) {
    out.push_back(NotWellFormed(ctxt));
    return out;
  }
  QString why;
  xmlSchemaPtr schema = Cache().Get(schemaFile, &why);
  if (!schema)
    out.push_back(SchemaUnusable(why));
  else
    out = Validate(doc, schema, withLines);
  return out;
}

// The parse of a report: no network, no DTD loading, no entity substitution; errors are
// collected by the context instead of printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

}  // namespace

// The folder is joined as it is, so it must end with a separator: "C:/app/" gives
// "C:/app/schema/ObrazacOPZ-v1-0.xsd".
QString SchemaFileIn(const QString& appFolder) {
  return appFolder + QStringLiteral("schema/ObrazacOPZ-v1-0.xsd");
}

Findings CheckDocumentAgainstSchema(const QByteArray& xml, const QString& schemaFile) {
  // libxml2 takes the length as an int, so a larger size would not survive the cast below.
  if (xml.size() > INT_MAX) {
    Finding f;
    f.Problem = QStringLiteral("Dokument je prevelik za provjeru.");
    return {f};
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return {SchemaUnusable(QStringLiteral("Nema dovoljno memorije za provjeru."))};
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.constData(), static_cast<int>(xml.size()),
                                    "izvjestaj.xml", nullptr, kParseOptions);
  // No line numbers here: the XML comes from memory, so the user has no file in which to look a
  // line up.
  Findings out = CheckParsed(ctxt, doc, schemaFile, false);
  // Freeing the parser context does not free the document it produced, so each needs its own call,
  // after the findings are built.
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return out;
}

// Like CheckDocumentAgainstSchema, but for a file the user can open, so the findings carry line
// numbers. A file that cannot be read or is too large yields a single finding placed at its path.
Findings ValidateFileAgainstSchema(const QString& xmlFile, const QString& schemaFile) {
  QFile file(xmlFile);
  if (!file.open(QIODevice::ReadOnly)) {
    Finding f;
    f.Place = xmlFile;
    f.Problem = QStringLiteral("Datoteka se ne može pročitati.");
    f.Fix = QStringLiteral("Provjerite putanju i prava pristupa.");
    return {f};
  }
  const QByteArray bytes = file.readAll();
  if (bytes.size() > INT_MAX) {
    Finding f;
    f.Place = xmlFile;
    f.Problem = QStringLiteral("Datoteka je prevelika za provjeru.");
    return {f};
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return {SchemaUnusable(QStringLiteral("Nema dovoljno memorije za provjeru."))};
  // Kept in a named variable because the parser is given a pointer into its bytes.
  const QByteArray url = QFile::encodeName(QFileInfo(xmlFile).absoluteFilePath());
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), static_cast<int>(bytes.size()),
                                    url.constData(), nullptr, kParseOptions);
  Findings out = CheckParsed(ctxt, doc, schemaFile, true);
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return out;
}

}  // namespace kavrel
