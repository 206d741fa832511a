// libxml2 behind ParseXmlFile and ValidateXmlFileWith.
//
// Safety: no parse ever touches the network (XML_PARSE_NONET), and no external entity is
// read: while a parse runs, libxml2's entity loader is ours and refuses everything except
// the document's own external DTD subset during a validating parse - that file alone, not
// the parameter entities it declares with addresses of their own. Without
// XML_PARSE_NOENT entity references stay reference nodes (they are never expanded into
// the tree), and without XML_PARSE_HUGE libxml2 keeps its limits on depth, text size and
// entity amplification, so a "billion laughs" file is refused early.
//
// Memory: the DOM costs about 120 bytes a node whatever the file spends on it ("<a/>" is
// four bytes), so the parse counts as it goes and stops a document that asks for more than
// any report can mean: too many nodes, too many elements that hold nothing (no text, no
// child), too much text. A text longer than any report value is kept only up to a bound.
// Running out of memory all the same ends the parse with a message, never an exception.
//
// Errors go through a structured error handler into our own list (never to stderr); the
// file is opened by us and handed over as a descriptor, so odd characters in its path are
// not read as URI syntax.
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "util/fw_error.h"
#include "util/libxml_compat.h"
#include "util/xmlattrbound.h"
#include "xml/xmlinput.h"
#include "xml/xmlreader.h"

namespace {

using TXmlErrorArg = kavrel::XmlErrorArg;

const QString kNoReason = QStringLiteral("the XML parser could not read the file");

// A report with millions of complaints must not eat the memory: keep the first ones.
constexpr int kMaxKeptDiagnostics = 100;

// The counts of one parse against its limits, kept by the SAX hooks below.
struct TParseBudget {
  TXmlParseLimits limits;
  qint64 nodes = 0;
  qint64 emptyElements = 0;
  qint64 rowElements = 0;
  qint64 elementsWithText = 0;
  qint64 textBytes = 0;
  // Per open element: the bytes of text kept so far, and whether it has a child element.
  struct TOpen {
    qint64 text = 0;        // bytes kept
    bool textNode = false;  // a text node has been counted
    bool hasText = false;   // a value (more than blanks between children)
    bool child = false;     // a child element or comment
    qint64 seen = 0;        // bytes of text and blanks since the last child, kept or not
  };
  std::vector<TOpen> open;
  QString refusal;  // why the parse was stopped; empty while within the limits
  int refusalLine = 0;
  bool outOfMemory = false;
};

// A streaming parse: the tree builder makes the nodes as ever, and every node is handed on
// as soon as it is whole, then freed. Of the elements still open each keeps its first and
// its last child: libxml2 decides by them whether blanks are layout and where text goes on.
struct TStream {
  IXmlNodeSink* sink = nullptr;
  std::vector<xmlNode*> open;    // elements handed on and not yet closed, innermost last
  std::vector<xmlNode*> handed;  // per open element: its last child handed on (or null)
  std::exception_ptr thrown;     // what the sink threw; thrown again after the parse
  bool halted = false;           // the sink ended the parse, or threw
  bool rootSeen = false;
  qint64 nodes = 0;
  qint64 fileSize = 0;
};

struct TParseState {
  TStream* stream = nullptr;
  // The file as libxml2 reads it (ParseWith), and what is looked at on the way.
  QFile* file = nullptr;
  kavrel::TXmlAttributeBound attributes;
  kavrel::TXmlInputScan input;
  std::vector<TXmlDiagnostic> kept;  // the first kMaxKeptDiagnostics
  std::vector<bool> keptFatal;
  int count = 0;
  std::function<void(const TXmlDiagnostic&)> onError;
  // Inside the external subset callback, until its own file has been asked for.
  bool dtdLoadPending = false;
  externalSubsetSAXFunc externalSubset = nullptr;
  xmlExternalEntityLoader defaultLoader = nullptr;
  TParseBudget budget;
  xmlSAXHandler original{};  // libxml2's own handlers, which ours pass on to
};

// libxml2's hooks are process-wide; one parse at a time runs on the one thread.
TParseState* g_state = nullptr;

void Record(TParseState& st, int line, int column, bool fatal, const QString& message) {
  TXmlDiagnostic d{line, column, message};
  ++st.count;
  if (st.onError) st.onError(d);
  if (static_cast<int>(st.kept.size()) < kMaxKeptDiagnostics) {
    st.kept.push_back(std::move(d));
    st.keptFatal.push_back(fatal);
  }
}

int CurrentLine(xmlParserCtxtPtr ctxt) {
  return (ctxt != nullptr && ctxt->input != nullptr) ? ctxt->input->line : 0;
}
int CurrentColumn(xmlParserCtxtPtr ctxt) {
  return (ctxt != nullptr && ctxt->input != nullptr) ? ctxt->input->col : 0;
}

void OnStructuredError(void* ctx, TXmlErrorArg e) {
  auto* st = static_cast<TParseState*>(ctx);
  if (st == nullptr || e == nullptr) return;
  try {
    // One line per complaint: some messages carry a second line (the offending bytes).
    const QString msg = QString::fromUtf8(e->message ? e->message : "unknown error").simplified();
    Record(*st, e->line, e->int2, e->level == XML_ERR_FATAL, msg);
  } catch (...) {
    st->budget.outOfMemory = true;  // nothing may be thrown through libxml2
  }
}

// ---------------------------------------------------------------------------------------
// The limits, as SAX hooks in front of libxml2's own tree builder.

// Stops the parse; the validating parse reports the reason as one more complaint.
void Refuse(xmlParserCtxtPtr ctxt, TParseState& st, const QString& why) {
  if (st.budget.refusal.isEmpty()) {
    st.budget.refusal = why;
    st.budget.refusalLine = CurrentLine(ctxt);
    Record(st, CurrentLine(ctxt), CurrentColumn(ctxt), true, why);
  }
  xmlStopParser(ctxt);
}

// ---------------------------------------------------------------------------------------
// The streaming parse, behind the limits.

void Halt(xmlParserCtxtPtr ctxt, TStream& s) {
  s.halted = true;
  xmlStopParser(ctxt);
}

// Hands one node on; an exception, or the sink's wish, ends the parse.
template <class F>
void Hand(xmlParserCtxtPtr ctxt, TStream& s, bool count, F&& f) {
  try {
    f();
    if (count && (++s.nodes & 0xFFF) == 0) s.sink->Progress(xmlByteConsumed(ctxt), s.fileSize);
    if (s.sink->Halt()) Halt(ctxt, s);
  } catch (...) {
    s.thrown = std::current_exception();
    Halt(ctxt, s);
  }
}

// Whether the tree builder is at the innermost element handed on: the content of an entity is
// parsed below a node of its own, and is no part of the stream.
bool AtStream(xmlParserCtxtPtr ctxt, const TParseState& st) {
  const TStream* s = st.stream;
  return s != nullptr && !s->halted && !s->open.empty() && ctxt->node == s->open.back() &&
         ctxt->inSubset == 0;
}

// Where a node is in the file. A node keeps lines past 65535 only for texts (BIG_LINES);
// libxml2 guesses those of other nodes from the nodes around them, which the stream no longer
// has, so they are taken from the parser: a leaf is handed while it is the newest node.
long LineOf(xmlParserCtxtPtr ctxt, const xmlNode* n) {
  if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) return xmlGetLineNo(n);
  if (n->line < 65535) return n->line;
  return CurrentLine(ctxt);
}

// Hands on the children of the innermost open element after the last one handed, up to
// upTo (null: all of them). Elements were handed when they started; what is left are texts
// that are now whole, and the comment, instruction or reference just made.
void HandChildren(xmlParserCtxtPtr ctxt, TStream& s, const xmlNode* upTo) {
  xmlNode* parent = s.open.back();
  for (xmlNode* c = s.handed.back() ? s.handed.back()->next : parent->children;
       c != nullptr && c != upTo && !s.halted; c = c->next) {
    s.handed.back() = c;
    if (c->type != XML_ELEMENT_NODE) Hand(ctxt, s, true, [&] { s.sink->Leaf(c, LineOf(ctxt, c)); });
  }
}

// Frees the handed children of the innermost open element, all but its first and last.
void Trim(TStream& s) {
  xmlNode* parent = s.open.back();
  xmlNode* handed = s.handed.back();
  if (handed == nullptr || parent->children == nullptr || handed == parent->children) return;
  for (xmlNode* c = parent->children->next; c != nullptr && c != parent->last;) {
    xmlNode* next = c->next;
    const bool end = c == handed;
    xmlUnlinkNode(c);
    xmlFreeNode(c);
    if (end) {
      s.handed.back() = parent->children;
      break;
    }
    c = next;
  }
}

// After the builder added a comment, an instruction or an entity reference.
void StreamLeaf(xmlParserCtxtPtr ctxt, TParseState& st) {
  if (!AtStream(ctxt, st)) return;
  HandChildren(ctxt, *st.stream, nullptr);
  Trim(*st.stream);
}

// After the builder made an element: parent is what was innermost before.
void StreamOpen(xmlParserCtxtPtr ctxt, TParseState& st, xmlNode* parent) {
  TStream* s = st.stream;
  xmlNode* made = ctxt->node;
  if (s == nullptr || s->halted || made == nullptr || made == parent) return;
  if (s->open.empty() ? (parent != nullptr || s->rootSeen) : parent != s->open.back()) return;
  if (!s->open.empty()) {
    HandChildren(ctxt, *s, made);
    if (s->halted) return;
    s->handed.back() = made;
    Trim(*s);
  }
  s->rootSeen = true;
  try {
    s->open.push_back(made);
    s->handed.push_back(nullptr);
  } catch (...) {
    // Nothing may be thrown through libxml2.
    if (s->handed.size() < s->open.size()) s->open.pop_back();
    s->thrown = std::current_exception();
    Halt(ctxt, *s);
    return;
  }
  // The element's own line, past 65535 too: the parser is at the end of its start tag.
  const long line = CurrentLine(ctxt);
  Hand(ctxt, *s, true, [&] { s->sink->Open(made, line); });
}

// Before the builder closes the innermost element; returns it when it was streamed.
xmlNode* StreamClose(xmlParserCtxtPtr ctxt, TParseState& st) {
  if (!AtStream(ctxt, st)) return nullptr;
  TStream& s = *st.stream;
  xmlNode* closing = s.open.back();
  HandChildren(ctxt, s, nullptr);
  if (!s.halted) Hand(ctxt, s, false, [&] { s.sink->Close(closing); });
  s.open.pop_back();
  s.handed.pop_back();
  return closing;
}

// The report's nine tables, as the walk opens a row for each element of their name.
bool IsRowElement(const xmlChar* name) {
  static const char* const kTables[] = {"Kupac",           "Racun",  "Metapodaci",
                                        "Zaglavlje",       "Tijelo", "Razdoblje",
                                        "PorezniObveznik", "Adresa", "IzvjesceSastavio"};
  // Most elements are values (K1, R6): their first letter rules most tables out.
  if (name == nullptr) return false;
  for (const char* t : kTables)
    if (name[0] == static_cast<xmlChar>(t[0]) && xmlStrEqual(name, BAD_CAST t)) return true;
  return false;
}

bool IsBlank(const xmlChar* ch, int len) {
  for (int i = 0; i < len; ++i)
    if (ch[i] != ' ' && ch[i] != '\t' && ch[i] != '\n' && ch[i] != '\r') return false;
  return true;
}

// Counts one node; false (and the parse stopped) when there are too many.
bool CountNode(xmlParserCtxtPtr ctxt, TParseState& st) {
  TParseBudget& b = st.budget;
  if (++b.nodes <= b.limits.MaxNodes) return true;
  Refuse(ctxt, st,
         QStringLiteral("datoteka ima više od %1 čvorova (elemenata, tekstova i komentara), "
                        "više nego što izvješće može imati")
             .arg(b.limits.MaxNodes));
  return false;
}

void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                      int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TParseState* st = g_state;
  if (st == nullptr || st->budget.outOfMemory || !st->budget.refusal.isEmpty()) return;
  try {
    if (!CountNode(ctxt, *st)) return;
    if (IsRowElement(localname) && ++st->budget.rowElements > st->budget.limits.MaxRowElements) {
      Refuse(ctxt, *st,
             QStringLiteral("datoteka ima više od %1 redaka izvješća (elemenata kao Racun i "
                            "Kupac), više nego što izvješće može imati")
                 .arg(st->budget.limits.MaxRowElements));
      return;
    }
    if (!st->budget.open.empty()) {
      st->budget.open.back().child = true;
      st->budget.open.back().textNode = false;  // text after it is a node of its own
      st->budget.open.back().seen = 0;
    }
    st->budget.open.push_back({});
  } catch (...) {
    st->budget.outOfMemory = true;
    xmlStopParser(ctxt);
    return;
  }
  xmlNode* parent = ctxt->node;
  st->original.startElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                              nbDefaulted, attributes);
  StreamOpen(ctxt, *st, parent);
}

void OnEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                    const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TParseState* st = g_state;
  if (st == nullptr) return;
  TParseBudget& b = st->budget;
  if (!b.open.empty()) {
    const TParseBudget::TOpen e = b.open.back();
    b.open.pop_back();
    if (e.hasText)
      ++b.elementsWithText;
    else if (!e.child)
      ++b.emptyElements;
    // An element that holds nothing carries no report data; a report has a few of them
    // (an empty <Racuni/>), never more than it has values.
    if (b.emptyElements > b.limits.MaxEmptyElements + b.elementsWithText) {
      try {
        Refuse(ctxt, *st,
               QStringLiteral("datoteka ima više od %1 praznih elemenata (bez teksta i bez "
                              "podelemenata), a oni ne nose podatke izvješća")
                   .arg(b.emptyElements - 1));
      } catch (...) {
        b.outOfMemory = true;
        xmlStopParser(ctxt);
      }
      return;
    }
  }
  if (b.outOfMemory || !b.refusal.isEmpty()) return;
  xmlNode* closed = StreamClose(ctxt, *st);
  st->original.endElementNs(ctx, localname, prefix, uri);
  if (closed != nullptr) {
    // Nothing asks for the content of a closed element again; the element itself stays
    // while it is its parent's first or last child.
    xmlFreeNodeList(closed->children);
    closed->children = nullptr;
    closed->last = nullptr;
  }
}

void RefuseLongText(xmlParserCtxtPtr ctxt, TParseState& st) {
  Refuse(ctxt, st,
         QStringLiteral("tekst jednog elementa ima više od %1 KB, a nijedna vrijednost obrasca "
                        "nije ni približno tako duga")
             .arg(st.budget.limits.MaxTextBytes / 1024));
}

// Text arrives in pieces; a value is kept up to MaxTextBytes (cut on a character
// boundary), and the text of the whole document has a limit of its own.
void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TParseState* st = g_state;
  if (st == nullptr || st->budget.outOfMemory || !st->budget.refusal.isEmpty()) return;
  TParseBudget& b = st->budget;
  try {
    qint64 keep = len;
    if (!b.open.empty()) {
      TParseBudget::TOpen& e = b.open.back();
      if (!e.textNode) {
        if (!CountNode(ctxt, *st)) return;
        e.textNode = true;
      }
      // Blanks between child elements (kept by the validating parse) are no value.
      if (!e.child || !IsBlank(ch, len)) e.hasText = e.hasText || len > 0;
      e.seen += len;
      if (b.limits.RefuseLongText && e.seen > b.limits.MaxTextBytes) {
        RefuseLongText(ctxt, *st);
        return;
      }
      keep = std::min<qint64>(len, std::max<qint64>(0, b.limits.MaxTextBytes - e.text));
      while (keep > 0 && keep < len && (ch[keep] & 0xC0) == 0x80) --keep;
      e.text += keep;
    }
    b.textBytes += keep;
    if (b.textBytes > b.limits.MaxDocumentTextBytes) {
      Refuse(ctxt, *st,
             QStringLiteral("tekst datoteke ima više od %1 MB, više nego što izvješće može "
                            "imati")
                 .arg(b.limits.MaxDocumentTextBytes / (1024 * 1024)));
      return;
    }
    if (keep > 0) st->original.characters(ctx, ch, static_cast<int>(keep));
  } catch (...) {
    b.outOfMemory = true;
    xmlStopParser(ctxt);
  }
}

// Blanks between elements that the parse drops: counted, when a long run is refused.
void OnIgnorableWhitespace(void* ctx, const xmlChar* ch, int len) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TParseState* st = g_state;
  if (st == nullptr || st->budget.outOfMemory || !st->budget.refusal.isEmpty()) return;
  TParseBudget& b = st->budget;
  if (!b.open.empty() && (b.open.back().seen += len) > b.limits.MaxTextBytes) {
    try {
      RefuseLongText(ctxt, *st);
    } catch (...) {
      b.outOfMemory = true;
      xmlStopParser(ctxt);
    }
    return;
  }
  if (st->original.ignorableWhitespace) st->original.ignorableWhitespace(ctx, ch, len);
}

void OnComment(void* ctx, const xmlChar* value) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TParseState* st = g_state;
  if (st == nullptr || st->budget.outOfMemory || !st->budget.refusal.isEmpty()) return;
  try {
    if (!CountNode(ctxt, *st)) return;
  } catch (...) {
    st->budget.outOfMemory = true;
    xmlStopParser(ctxt);
    return;
  }
  if (!st->budget.open.empty()) {
    st->budget.open.back().child = true;
    st->budget.open.back().textNode = false;
    st->budget.open.back().seen = 0;
  }
  if (st->original.comment) st->original.comment(ctx, value);
  StreamLeaf(ctxt, *st);
}

void OnReference(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TParseState* st = g_state;
  if (st == nullptr) return;
  if (st->original.reference) st->original.reference(ctx, name);
  StreamLeaf(ctxt, *st);
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TParseState* st = g_state;
  if (st == nullptr) return;
  if (st->original.processingInstruction) st->original.processingInstruction(ctx, target, data);
  StreamLeaf(ctxt, *st);
}

void OnGenericError(void*, const char*, ...) {}

// Whether the DTD that libxml2's file loader would open for url is an ordinary file. The
// loader strips the file: prefixes, reads "-" as standard input, and tries the path as it
// stands and then %-unescaped; a FIFO, a device or standard input would block the parse or
// feed it without end. A path that does not exist is left to the loader to report.
bool DtdIsRegularFile(const char* url) {
  if (url == nullptr) return false;
  const char* path = url;
  if (xmlStrncasecmp(BAD_CAST url, BAD_CAST "file://localhost/", 17) == 0)
    path = url + 16;
  else if (xmlStrncasecmp(BAD_CAST url, BAD_CAST "file:///", 8) == 0)
    path = url + 7;
  else if (xmlStrncasecmp(BAD_CAST url, BAD_CAST "file:/", 6) == 0)
    path = url + 5;
  if (std::strcmp(path, "-") == 0) return false;
  // QFileInfo::isFile() is true for regular files (and links to them) only.
  const QFileInfo raw(QFile::decodeName(path));
  if (raw.exists()) return raw.isFile();
  char* unescaped = xmlURIUnescapeString(path, 0, nullptr);
  bool ok = true;
  if (unescaped != nullptr) {
    const QFileInfo plain(QFile::decodeName(unescaped));
    if (plain.exists()) ok = plain.isFile();
    xmlFree(unescaped);
  }
  return ok;
}

xmlParserInputPtr GuardedLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  TParseState* st = g_state;
  // The first load inside the external subset callback is the DTD itself; whatever that DTD
  // then asks for ("<!ENTITY % p SYSTEM ...> %p;") is refused like any other entity.
  if (st != nullptr && st->dtdLoadPending && st->defaultLoader != nullptr) {
    st->dtdLoadPending = false;
    if (DtdIsRegularFile(url)) return st->defaultLoader(url, id, ctxt);
    Record(*st, CurrentLine(ctxt), CurrentColumn(ctxt), false,
           QStringLiteral("External DTD not loaded, it is not an ordinary file: %1")
               .arg(QString::fromUtf8(url ? url : "")));
    return nullptr;
  }
  if (st != nullptr)
    Record(*st, CurrentLine(ctxt), CurrentColumn(ctxt), false,
           QStringLiteral("External entity not loaded: %1")
               .arg(QString::fromUtf8(url ? url : (id ? id : ""))));
  return nullptr;
}

// The external DTD subset is loaded from inside this SAX callback; only then does the
// loader let a file through (network access stays off through XML_PARSE_NONET).
void ExternalSubsetAllowed(void* ctx, const xmlChar* name, const xmlChar* externalId,
                           const xmlChar* systemId) {
  TParseState* st = g_state;
  if (st == nullptr || st->externalSubset == nullptr) return;
  st->dtdLoadPending = true;
  st->externalSubset(ctx, name, externalId, systemId);
  st->dtdLoadPending = false;
}

// Installs our hooks for one parse and puts the previous ones back.
class THooks {
 public:
  explicit THooks(TParseState& st)
      : prevState_(g_state),
        prevStructured_(xmlStructuredError),
        prevStructuredCtx_(xmlStructuredErrorContext),
        prevGeneric_(xmlGenericError),
        prevGenericCtx_(xmlGenericErrorContext),
        prevLoader_(xmlGetExternalEntityLoader()) {
    st.defaultLoader = prevLoader_;
    g_state = &st;
    xmlSetStructuredErrorFunc(&st, OnStructuredError);
    xmlSetGenericErrorFunc(nullptr, OnGenericError);
    xmlSetExternalEntityLoader(GuardedLoader);
  }
  ~THooks() {
    xmlSetExternalEntityLoader(prevLoader_);
    xmlSetGenericErrorFunc(prevGenericCtx_, prevGeneric_);
    xmlSetStructuredErrorFunc(prevStructuredCtx_, prevStructured_);
    g_state = prevState_;
  }
  THooks(const THooks&) = delete;
  THooks& operator=(const THooks&) = delete;

 private:
  TParseState* prevState_;
  xmlStructuredErrorFunc prevStructured_;
  void* prevStructuredCtx_;
  xmlGenericErrorFunc prevGeneric_;
  void* prevGenericCtx_;
  xmlExternalEntityLoader prevLoader_;
};

// libxml2 reads the file through these: every chunk passes the attribute bound and the
// encoding scan before the parser sees it.
int ReadInput(void* context, char* buffer, int len) {
  auto* st = static_cast<TParseState*>(context);
  try {
    const qint64 n = st->file->read(buffer, len);
    if (n <= 0) return n < 0 ? -1 : 0;
    st->input.Feed(buffer, n);
    if (!st->attributes.Feed(buffer, n)) {
      if (st->budget.refusal.isEmpty()) {
        st->budget.refusal = st->attributes.Refusal();
        st->budget.refusalLine = static_cast<int>(st->attributes.Line());
        Record(*st, st->budget.refusalLine, 0, true, st->budget.refusal);
      }
      return -1;
    }
    return static_cast<int>(n);
  } catch (...) {
    st->budget.outOfMemory = true;
    return -1;
  }
}

int CloseInput(void*) { return 0; }

struct TCtxtDeleter {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Opens file and parses it with options. Returns the document or null (see st).
xmlDoc* ParseWith(const QString& file, int options, bool allowDtd, TParseState& st) {
  const QFileInfo fi(file);
  if (file.isEmpty() || !fi.exists() || fi.isDir())
    throw TKavrelError(QStringLiteral("Datoteka ne postoji! (%1)").arg(file));
  QFile f(fi.absoluteFilePath());
  if (!fi.isFile() || !f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw TKavrelError(
        QStringLiteral("Datoteka se ne može pročitati (%1): %2").arg(file, f.errorString()));

  THooks hooks(st);
  std::unique_ptr<xmlParserCtxt, TCtxtDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt || ctxt->sax == nullptr)
    throw TKavrelError(QStringLiteral("XML parser: out of memory"));
  if (allowDtd) {
    st.externalSubset = ctxt->sax->externalSubset;
    ctxt->sax->externalSubset = ExternalSubsetAllowed;
  }
  // The limits sit in front of the tree builder. Blanks that the validating parse keeps go
  // through the same count (libxml2 then treats them as it did before: as characters).
  st.original = *ctxt->sax;
  ctxt->sax->startElementNs = OnStartElementNs;
  ctxt->sax->endElementNs = OnEndElementNs;
  ctxt->sax->characters = OnCharacters;
  if (st.original.ignorableWhitespace == st.original.characters)
    ctxt->sax->ignorableWhitespace = OnCharacters;
  else if (st.budget.limits.RefuseLongText)
    ctxt->sax->ignorableWhitespace = OnIgnorableWhitespace;
  ctxt->sax->comment = OnComment;
  if (st.stream != nullptr) {
    ctxt->sax->reference = OnReference;
    ctxt->sax->processingInstruction = OnProcessingInstruction;
    st.stream->fileSize = fi.size();
  }
  // The document's address, as a URI, is the base against which a relative DTD is found.
  const QByteArray path = QFile::encodeName(fi.absoluteFilePath());
  xmlChar* uri = xmlPathToURI(reinterpret_cast<const xmlChar*>(path.constData()));
  st.file = &f;
  xmlDoc* doc = xmlCtxtReadIO(ctxt.get(), ReadInput, CloseInput, &st,
                              reinterpret_cast<const char*>(uri), nullptr, options);
  xmlFree(uri);
  st.file = nullptr;
  return doc;
}

// stream: hands the nodes on as they are made (see TStream); the document then returned
// holds little more than its root.
xmlDoc* ParseDocumentWithin(const QString& file, const TXmlParseLimits& limits,
                            TXmlDiagnostic* error, TStream* stream = nullptr) {
  TParseState st;
  st.stream = stream;
  st.budget.limits = limits;
  // NOBLANKS: no nodes for white space between elements (the walk drops every blank
  // text anyway; not building them halves the DOM of a large report).
  // NOCDATA: a CDATA section arrives as ordinary text, merged with the text around it.
  // COMPACT: short texts live inside their node, which keeps large reports small.
  // BIG_LINES: line numbers past 65535 stay true, they name the place of a finding.
  xmlDoc* doc = ParseWith(file,
                          XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA |
                              XML_PARSE_COMPACT | XML_PARSE_BIG_LINES,
                          /*allowDtd=*/false, st);
  if (stream != nullptr && stream->thrown) {
    if (doc != nullptr) xmlFreeDoc(doc);
    std::rethrow_exception(stream->thrown);
  }
  if (st.budget.outOfMemory || !st.budget.refusal.isEmpty()) {
    if (doc != nullptr) xmlFreeDoc(doc);
    if (st.budget.outOfMemory) throw std::bad_alloc();
    throw TKavrelError(QStringLiteral("%1 (redak %2): %3")
                           .arg(file)
                           .arg(st.budget.refusalLine)
                           .arg(st.budget.refusal));
  }
  if (doc != nullptr) {
    const QString declared = st.input.Utf8UnderSingleByte();
    if (stream != nullptr && !stream->halted && !declared.isEmpty()) {
      try {
        stream->sink->Utf8UnderSingleByte(declared);
      } catch (...) {
        xmlFreeDoc(doc);
        throw;
      }
    }
    return doc;
  }
  // A parse the sink ended is not judged: the rest of the file was never read.
  if (stream != nullptr && stream->halted) return nullptr;
  // The first fatal complaint names the cause; later ones are its consequences.
  int pick = -1;
  for (int i = 0; i < static_cast<int>(st.kept.size()); ++i)
    if (st.keptFatal[i]) {
      pick = i;
      break;
    }
  if (pick < 0 && !st.kept.empty()) pick = 0;
  if (error) {
    if (pick < 0)
      *error = TXmlDiagnostic{0, 0, kNoReason};
    else
      *error = st.kept[pick];
  }
  return nullptr;
}

int ValidateWithin(const QString& file, const std::function<void(const TXmlDiagnostic&)>& onError,
                   const TXmlParseLimits& limits) {
  TParseState st;
  st.onError = onError;
  st.budget.limits = limits;
  xmlDoc* doc = ParseWith(file,
                          XML_PARSE_NONET | XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID |
                              XML_PARSE_NOCDATA | XML_PARSE_COMPACT,
                          /*allowDtd=*/true, st);
  if (doc != nullptr) xmlFreeDoc(doc);
  if (st.budget.outOfMemory) throw std::bad_alloc();
  return st.count;
}

QString OutOfMemory(const QString& file) {
  return QStringLiteral("%1: nema dovoljno memorije za čitanje XML datoteke").arg(file);
}

}  // namespace

xmlDoc* ParseXmlDocument(const QString& file, TXmlDiagnostic* error,
                         const TXmlParseLimits& limits) {
  try {
    return ParseDocumentWithin(file, limits, error);
  } catch (const std::bad_alloc&) {
    throw TKavrelError(OutOfMemory(file));
  }
}

bool StreamXmlDocument(const QString& file, IXmlNodeSink& sink, TXmlDiagnostic* error,
                       const TXmlParseLimits& limits) {
  TStream stream;
  stream.sink = &sink;
  try {
    xmlDoc* doc = ParseDocumentWithin(file, limits, error, &stream);
    if (doc == nullptr) return stream.halted;
    xmlFreeDoc(doc);
    return true;
  } catch (const std::bad_alloc&) {
    throw TKavrelError(OutOfMemory(file));
  }
}

xmlDoc* ParseXmlFile(const QString& file, const TXmlParseLimits& limits) {
  TXmlDiagnostic d;
  xmlDoc* doc = ParseXmlDocument(file, &d, limits);
  if (doc != nullptr) return doc;
  if (d.Message == kNoReason) throw TKavrelError(QStringLiteral("%1: %2").arg(file, d.Message));
  throw TKavrelError(QStringLiteral("%1 (line %2, column %3): %4")
                         .arg(file)
                         .arg(d.Line)
                         .arg(d.Column)
                         .arg(d.Message));
}

void FreeXmlDoc(xmlDoc* doc) {
  if (doc != nullptr) xmlFreeDoc(doc);
}

int ValidateXmlFileWith(const QString& file,
                        const std::function<void(const TXmlDiagnostic&)>& onError,
                        const TXmlParseLimits& limits) {
  try {
    return ValidateWithin(file, onError, limits);
  } catch (const std::bad_alloc&) {
    throw TKavrelError(OutOfMemory(file));
  }
}
