/*
 * Feeds an XML file or byte array piece by piece to libxml2's push parser and passes elements and
 * text on to a TSaxHandler. Both entry points go through Run, which gives the parser a TState as
 * its user data; the callbacks use it to count elements, keep the first error and note why a parse
 * was ended. Run then turns that state, the read status and libxml2's own flags into one
 * TSaxOutcome. State and parser context belong to a single run.
 */
#include "einvoice/saxfile.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <QFile>
#include <cstring>
#include <functional>

#include "util/libxml_compat.h"

namespace kavrel::einv {

namespace {

// Bounds the memory used for input; it must also fit an int, which is what xmlParseChunk takes.
constexpr qint64 kChunk = 256 * 1024;

struct TState {
  TSaxHandler* handler = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  TSaxLimits limits;
  qint64 elements = 0;
  QString refusal;
  int refusalLine = 0;
  QString firstError;
  int firstErrorLine = 0;
  bool halted = false;
};

int LineOf(TState* s) {
  return s->ctxt && s->ctxt->input ? static_cast<int>(s->ctxt->input->line) : 0;
}

void Refuse(TState* s, const QString& why) {
  // The first reason wins, and its line is noted while the parser still stands at that place.
  if (s->refusal.isEmpty()) {
    s->refusal = why;
    s->refusalLine = LineOf(s);
  }
  xmlStopParser(s->ctxt);
}

void OnStart(void* ctx, const xmlChar* local, const xmlChar* /*prefix*/, const xmlChar* uri,
             int /*nbNamespaces*/, const xmlChar** /*namespaces*/, int nbAttributes,
             int /*nbDefaulted*/, const xmlChar** attributes) {
  auto* s = static_cast<TState*>(ctx);
  // Callbacks may still arrive after xmlStopParser, so the three content callbacks check for an
  // ended parse themselves.
  if (s->halted || !s->refusal.isEmpty()) return;
  if (++s->elements > s->limits.MaxElements) {
    Refuse(s, QStringLiteral("datoteka ima više od %1 elemenata").arg(s->limits.MaxElements));
    return;
  }
  s->handler->Start(reinterpret_cast<const char*>(local), reinterpret_cast<const char*>(uri),
                    attributes, nbAttributes, LineOf(s));
  // The element that made the handler halt has been delivered, but its End is not.
  if (s->handler->Halt) {
    s->halted = true;
    xmlStopParser(s->ctxt);
  }
}

void OnEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* s = static_cast<TState*>(ctx);
  if (s->halted || !s->refusal.isEmpty()) return;
  s->handler->End();
}

// One element's text can come in several calls, and ch has no closing zero: len alone says where
// it ends.
void OnText(void* ctx, const xmlChar* ch, int len) {
  auto* s = static_cast<TState*>(ctx);
  if (s->halted || !s->refusal.isEmpty()) return;
  s->handler->Text(reinterpret_cast<const char*>(ch), len);
}

// A document type declaration: e-invoices and statements have none, and an internal subset
// is where entity bombs and outside entities are declared.
void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Refuse(static_cast<TState*>(ctx),
         QStringLiteral("datoteka ima deklaraciju tipa dokumenta (DOCTYPE), što e-račun i "
                        "izvod nemaju"));
}

// No named entity is ever found. libxml2 resolves the five predefined ones, such as &amp;, and
// character references by itself.
xmlEntityPtr OnGetEntity(void*, const xmlChar*) { return nullptr; }

void OnError(void* ctx, XmlErrorArg error) {
  auto* s = static_cast<TState*>(ctx);
  // Warnings are passed over, and the first error is kept because later ones are often its
  // consequences.
  if (!error || error->level < XML_ERR_ERROR || !s->firstError.isEmpty()) return;
  s->firstError = QString::fromUtf8(error->message ? error->message : "").trimmed();
  s->firstErrorLine = error->line;
}

void NoGenericError(void*, const char*, ...) {}

xmlSAXHandler MakeHandler() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Without this mark libxml2 would ignore the namespace-aware callbacks and serror. Callbacks
  // left null by the memset are skipped, so no document tree is built.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = OnStart;
  sax.endElementNs = OnEnd;
  sax.characters = OnText;
  sax.cdataBlock = OnText;
  sax.internalSubset = OnInternalSubset;
  sax.getEntity = OnGetEntity;
  sax.serror = OnError;
  return sax;
}

// Skips a byte order mark and blanks: XML starts with '<'.
bool LooksLikeXml(const char* data, qint64 size) {
  qint64 i = 0;
  if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
      static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF)
    i = 3;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  return i < size && data[i] == '<';
}

// feed(buffer) fills buffer with the next piece, returns its size (0 at the end, -1 on a
// read error).
TSaxResult Run(TSaxHandler& handler, const TSaxLimits& limits,
               const std::function<qint64(char*, qint64)>& feed) {
  TSaxResult result;
  // libxml2 keeps this setting per thread, so it is set on each run; otherwise messages could go
  // to stderr.
  xmlSetGenericErrorFunc(nullptr, NoGenericError);
  QByteArray buffer(static_cast<qsizetype>(kChunk), Qt::Uninitialized);
  qint64 n = feed(buffer.data(), kChunk);
  if (n < 0) return {TSaxOutcome::Unreadable, QStringLiteral("datoteka se ne može čitati"), 0};
  // An empty file has n = 0 and also ends here as NotXml.
  if (!LooksLikeXml(buffer.constData(), n)) return {TSaxOutcome::NotXml, QString(), 0};
  xmlSAXHandler sax = MakeHandler();
  TState state;
  state.handler = &handler;
  state.limits = limits;
  // Created without a first piece, so that state.ctxt and the options are set before a callback
  // can run.
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
  if (!ctxt) return {TSaxOutcome::Broken, QStringLiteral("nema dovoljno memorije"), 0};
  state.ctxt = ctxt;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA);
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  qint64 total = 0;
  bool readError = false;
  while (n > 0) {
    total += n;
    // Checked before parsing, so the piece that crosses the limit does not reach the parser. The
    // shift by 20 turns bytes into MB: 1073741824 gives 1024.
    if (total > limits.MaxFileBytes) {
      Refuse(&state, QStringLiteral("datoteka je veća od %1 MB").arg(limits.MaxFileBytes >> 20));
      break;
    }
    if (xmlParseChunk(ctxt, buffer.constData(), static_cast<int>(n), 0) != 0 || ctxt->disableSAX ||
        state.halted || !state.refusal.isEmpty())
      break;
    n = feed(buffer.data(), kChunk);
    if (n < 0) readError = true;
  }
  // The closing call tells the parser that the input is over, which is how a file cut off before
  // its last end tag is found out.
  if (!state.halted && state.refusal.isEmpty() && !readError && n == 0)
    xmlParseChunk(ctxt, nullptr, 0, 1);
  // Read before the context is freed.
  const bool wellFormed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  if (readError) return {TSaxOutcome::Unreadable, QStringLiteral("greška pri čitanju"), 0};
  // Asked before wellFormed, because a parse ended on purpose stops in the middle of the document.
  if (state.halted) return {TSaxOutcome::Halted, QString(), 0};
  if (!state.refusal.isEmpty()) return {TSaxOutcome::Broken, state.refusal, state.refusalLine};
  // Both are needed: a namespace error such as an undeclared prefix is reported through OnError
  // while wellFormed stays set.
  if (!wellFormed || !state.firstError.isEmpty()) {
    result.Outcome = TSaxOutcome::Broken;
    result.Error =
        state.firstError.isEmpty() ? QStringLiteral("nije ispravan XML") : state.firstError;
    result.Line = state.firstErrorLine;
  }
  return result;
}

}  // namespace

TSaxResult ParseXmlFileSax(const QString& path, TSaxHandler& handler, const TSaxLimits& limits) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {TSaxOutcome::Unreadable, f.errorString(), 0};
  // QFile::read gives 0 at the end and -1 on an error, just what Run expects of feed.
  return Run(handler, limits, [&f](char* data, qint64 max) { return f.read(data, max); });
}

TSaxResult ParseXmlBytesSax(const QByteArray& bytes, TSaxHandler& handler,
                            const TSaxLimits& limits) {
  qint64 at = 0;
  return Run(handler, limits, [&](char* data, qint64 max) {
    // For 600 KiB the pieces are 262144, 262144 and 90112 bytes; the next call gives 0, which ends
    // the loop in Run.
    const qint64 n = std::min<qint64>(max, bytes.size() - at);
    std::memcpy(data, bytes.constData() + at, static_cast<size_t>(n));
    at += n;
    return n;
  });
}

// The second attribute starts at attrs + 5. Its value has no closing zero, so the length comes
// from the two pointers: "EUR" gives a[4] - a[3] = 3. The namespace is not compared, so the first
// attribute with that local name wins.
QString SaxAttribute(const unsigned char** attrs, int count, const char* local) {
  for (int i = 0; i < count; ++i) {
    const unsigned char** a = attrs + 5 * i;
    if (std::strcmp(reinterpret_cast<const char*>(a[0]), local) == 0)
      return QString::fromUtf8(reinterpret_cast<const char*>(a[3]),
                               static_cast<qsizetype>(a[4] - a[3]));
  }
  return QString();
}

}  // namespace kavrel::einv
