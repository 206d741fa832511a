#include "xml/schema/schemacheck.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/captions.h"
#include "util/libxml_compat.h"
#include "xml/schema/schemafindings.h"

namespace kavrel {
namespace {

using namespace schemafindings;

// More than this many schema errors say nothing new; the rest are counted.
constexpr int kMaxSchemaFindings = 5000;

// The schema parsed once per file and kept: the writer and the check both ask for it, and
// parsing it costs more than validating a small report.
class TSchemaCache {
 public:
  ~TSchemaCache() { Reset(); }
  xmlSchemaPtr Get(const QString& file, QString* error) {
    const QFileInfo info(file);
    if (!info.isFile()) {
      Reset();
      *error = QStringLiteral("Shema obrasca ne postoji: %1").arg(file);
      return nullptr;
    }
    if (schema_ && file == file_ && info.lastModified() == modified_) return schema_;
    Reset();
    QStringList messages;
    // Includes and imports are read from the schema's folder; the network stays off
    // whatever a schemaLocation says.
    const xmlExternalEntityLoader old = xmlGetExternalEntityLoader();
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
    xmlSetExternalEntityLoader(old);
    xmlSetGenericErrorFunc(oldGenericContext, oldGeneric);
    if (!schema_) {
      *error = QStringLiteral("Shema obrasca se ne može pročitati: %1 %2")
                   .arg(file, messages.join(QStringLiteral(" ")));
      return nullptr;
    }
    file_ = file;
    modified_ = info.lastModified();
    ++generation_;
    return schema_;
  }
  // Changes whenever another schema is parsed.
  quint64 Generation() const { return generation_; }

 private:
  static void Quiet(void*, const char*, ...) {}
  static void OnError(void* user, TXmlErrorArg e) {
    if (e && e->message)
      static_cast<QStringList*>(user)->append(QString::fromUtf8(e->message).trimmed());
  }
  void Reset() {
    if (schema_) xmlSchemaFree(schema_);
    schema_ = nullptr;
    file_.clear();
  }
  xmlSchemaPtr schema_ = nullptr;
  QString file_;
  QDateTime modified_;
  quint64 generation_ = 0;
};

TSchemaCache& Cache() {
  static TSchemaCache cache;
  return cache;
}

// The document the check has just checked, with its findings: the writer checks the same
// document again when it writes it. Held, the text cannot change (a shared text is copied
// before it is changed); one at a time, and only until it is asked for.
struct TRemembered {
  QByteArray Document;
  QString SchemaFile;
  quint64 Generation = 0;
  Findings Found;
};

TRemembered& Remembered() {
  static TRemembered r;
  return r;
}

Finding SchemaUnusable(const QString& why) {
  Finding f;
  f.Level = Severity::Error;
  f.Field = QStringLiteral("Shema obrasca");
  f.Problem = why;
  f.Fix = QStringLiteral("Ponovno instalirajte program (mapa schema uz program).");
  return f;
}

Findings Validate(xmlDocPtr doc, xmlSchemaPtr schema, bool withLines) {
  Findings out;
  std::vector<TRawError> raw;
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
  if (!vc) {
    out.push_back(SchemaUnusable(QStringLiteral("Provjera po shemi nije moguća.")));
    return out;
  }
  xmlSchemaSetValidStructuredErrors(vc, Collect, &raw);
  const int rc = xmlSchemaValidateDoc(vc, doc);
  xmlSchemaFreeValidCtxt(vc);
  std::unordered_set<const xmlNode*> seen;
  int left = 0;
  for (const TRawError& e : raw) {
    if (e.Node && !seen.insert(e.Node).second) continue;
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

// The schema applied while the document is parsed, without building its tree: a report of
// 100,000 invoices made a tree of several hundred MiB. The parser's events go to this
// class first and then to the validator (xmlSchemaSAXPlug), so the element the validator
// complains about is the innermost one open here. Of each open element it keeps what a
// finding names: its text, and for a customer or an invoice the numbers and name that
// come after it in the document, so a finding is completed when those elements close.
class TStreamCheck {
 public:
  // Without trace, the document is only validated (no finding is made): Faulty() then says
  // whether it has anything to report, and a traced run makes the findings. A valid large
  // document is checked without the cost of following every element.
  TStreamCheck(xmlSchemaPtr schema, bool withLines, bool trace = true)
      : schema_(schema), withLines_(withLines), trace_(trace) {}

  bool Faulty() const { return faulty_; }

  // Reads the document through read(ctx, buffer, length) (libxml2's input callback).
  // False when the document has a DOCTYPE: such a document is checked on its tree, where
  // what its declarations mean is kept as the parser gives it.
  bool Run(xmlInputReadCallback read, void* ctx, Findings& out) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    if (trace_) {
      sax.startElementNs = &TStreamCheck::OnStart;
      sax.endElementNs = &TStreamCheck::OnEnd;
      sax.characters = &TStreamCheck::OnText;
      sax.ignorableWhitespace = &TStreamCheck::OnText;
      sax.cdataBlock = &TStreamCheck::OnText;
    }
    sax.internalSubset = &TStreamCheck::OnDoctype;
    ctxt_ = xmlCreateIOParserCtxt(&sax, this, read, nullptr, ctx, XML_CHAR_ENCODING_NONE);
    if (!ctxt_) {
      out.push_back(SchemaUnusable(QStringLiteral("Nema dovoljno memorije za provjeru.")));
      return true;
    }
    xmlCtxtUseOptions(ctxt_, kParseOptions);
    InternNames();
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema_);
    xmlSchemaSAXPlugPtr plug = vc ? xmlSchemaSAXPlug(vc, &ctxt_->sax, &ctxt_->userData) : nullptr;
    if (!plug) {
      if (vc) xmlSchemaFreeValidCtxt(vc);
      xmlFreeParserCtxt(ctxt_);
      out.push_back(SchemaUnusable(QStringLiteral("Provjera po shemi nije moguća.")));
      return true;
    }
    xmlSchemaSetValidStructuredErrors(vc, &TStreamCheck::OnSchemaError, this);
    xmlParseDocument(ctxt_);
    ApplyPop();
    const bool valid = xmlSchemaIsValid(vc) == 1;
    xmlSchemaSAXUnplug(plug);
    xmlSchemaFreeValidCtxt(vc);
    const bool wellFormed = ctxt_->wellFormed != 0;
    if (doctype_) {
      xmlFreeParserCtxt(ctxt_);
      return false;
    }
    faulty_ = faulty_ || !valid || !wellFormed;
    if (!trace_) {
      xmlFreeParserCtxt(ctxt_);
      return true;
    }
    if (!wellFormed) {
      out.push_back(NotWellFormed(ctxt_));
    } else {
      for (const TPending& p : pending_) out.push_back(FromFacts(p.Error, p.Facts, withLines_));
      if (left_ > 0) {
        Finding f;
        f.Problem = QStringLiteral("Još %1 grešaka po shemi nije prikazano.").arg(left_);
        f.Fix = QStringLiteral("Ispravite prikazane greške pa ponovite provjeru.");
        out.push_back(f);
      }
      // Refused without a single error reported (an internal failure): still refused.
      if (!valid && out.empty())
        out.push_back(SchemaUnusable(QStringLiteral("Provjera po shemi nije uspjela.")));
    }
    xmlFreeParserCtxt(ctxt_);
    return true;
  }

 private:
  struct TFrame {
    const xmlChar* Name = nullptr;  // the parser's dictionary keeps it
    int Line = 0;
    bool HasElementChild = false;
    // Its whole text is needed (a customer's K1, K3 or K4, an invoice's R2, or inside one):
    // the text of the elements inside it is added to its own.
    bool Whole = false;
    std::string Text;
    bool HasK1 = false, HasK3 = false, HasK4 = false, HasR2 = false;  // of a customer, an invoice
    std::string K1, K3, K4, R2;
    bool Reported = false;                                    // one finding per element
    QStringList AttrReported;                                 // and one per attribute
    std::vector<size_t> WaitText, WaitCustomer, WaitInvoice;  // findings to complete
  };
  struct TPending {
    TRawError Error;
    TElementFacts Facts;
  };

  // The names a finding is traced by, as the parser's dictionary holds them: the parser
  // hands every element name from that dictionary, so a name is compared by its address.
  struct TNames {
    const xmlChar *Kupac = nullptr, *Racun = nullptr, *K1 = nullptr, *K3 = nullptr, *K4 = nullptr,
                  *R2 = nullptr;
  };
  void InternNames() {
    auto intern = [this](const char* name) {
      return xmlDictLookup(ctxt_->dict, reinterpret_cast<const xmlChar*>(name), -1);
    };
    n_ = {intern("Kupac"), intern("Racun"), intern("K1"), intern("K3"), intern("K4"), intern("R2")};
  }
  static bool Is(const xmlChar* name, const xmlChar* what) { return name && name == what; }
  static QString Trimmed(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed();
  }

  // An element closes after the validator has seen its end, so that its errors still
  // find it open; the next event of the parser closes it here.
  void ApplyPop() {
    if (!popPending_) return;
    popPending_ = false;
    TFrame& f = frames_[depth_ - 1];
    const bool leaf = !f.HasElementChild;
    for (size_t i : f.WaitText) {
      pending_[i].Facts.Leaf = leaf;
      if (leaf) pending_[i].Facts.Value = QString::fromUtf8(f.Text.data(), f.Text.size());
    }
    if (Is(f.Name, n_.Kupac))
      for (size_t i : f.WaitCustomer) {
        pending_[i].Facts.K1 = Trimmed(f.K1);
        pending_[i].Facts.K3 = Trimmed(f.K3);
        pending_[i].Facts.K4 = Trimmed(f.K4);
      }
    if (Is(f.Name, n_.Racun))
      for (size_t i : f.WaitInvoice) pending_[i].Facts.R2 = Trimmed(f.R2);
    --depth_;
    if (depth_ == 0) return;
    TFrame& parent = frames_[depth_ - 1];
    if (parent.Whole) parent.Text += f.Text;
    if (Is(parent.Name, n_.Kupac)) {
      if (Is(f.Name, n_.K1) && !std::exchange(parent.HasK1, true)) parent.K1 = f.Text;
      if (Is(f.Name, n_.K3) && !std::exchange(parent.HasK3, true)) parent.K3 = f.Text;
      if (Is(f.Name, n_.K4) && !std::exchange(parent.HasK4, true)) parent.K4 = f.Text;
    } else if (Is(parent.Name, n_.Racun) && Is(f.Name, n_.R2) &&
               !std::exchange(parent.HasR2, true)) {
      parent.R2 = f.Text;
    }
  }

  static void OnStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int, int, const xmlChar**) {
    auto* self = static_cast<TStreamCheck*>(ctx);
    self->ApplyPop();
    bool whole = false;
    if (self->depth_ > 0) {
      TFrame& parent = self->frames_[self->depth_ - 1];
      parent.HasElementChild = true;
      whole = parent.Whole ||
              (Is(parent.Name, self->n_.Kupac) &&
               (Is(localname, self->n_.K1) || Is(localname, self->n_.K3) ||
                Is(localname, self->n_.K4))) ||
              (Is(parent.Name, self->n_.Racun) && Is(localname, self->n_.R2));
    }
    // (A new frame may move the others: nothing of them is held across it.)
    if (self->depth_ == self->frames_.size()) self->frames_.emplace_back();
    TFrame& f = self->frames_[self->depth_++];
    f.Name = localname;
    f.Line = xmlSAX2GetLineNumber(self->ctxt_);
    f.HasElementChild = false;
    f.Whole = whole;
    f.Text.clear();
    f.HasK1 = f.HasK3 = f.HasK4 = f.HasR2 = false;
    f.K1.clear();
    f.K3.clear();
    f.K4.clear();
    f.R2.clear();
    f.Reported = false;
    f.AttrReported.clear();
    f.WaitText.clear();
    f.WaitCustomer.clear();
    f.WaitInvoice.clear();
  }

  static void OnEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* self = static_cast<TStreamCheck*>(ctx);
    self->ApplyPop();
    if (self->depth_ > 0) self->popPending_ = true;
  }

  static void OnText(void* ctx, const xmlChar* text, int len) {
    auto* self = static_cast<TStreamCheck*>(ctx);
    self->ApplyPop();
    if (self->depth_ == 0) return;
    TFrame& f = self->frames_[self->depth_ - 1];
    // Only a leaf's text, or a whole text, is ever named.
    if (!f.HasElementChild || f.Whole) f.Text.append(reinterpret_cast<const char*>(text), len);
  }

  static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* self = static_cast<TStreamCheck*>(ctx);
    self->doctype_ = true;
    xmlStopParser(self->ctxt_);
  }

  static void OnSchemaError(void* ctx, TXmlErrorArg e) {
    if (!e) return;
    if (!static_cast<TStreamCheck*>(ctx)->trace_) {
      static_cast<TStreamCheck*>(ctx)->faulty_ = true;
      return;
    }
    // Not ApplyPop: an error at an element's end is about that element.
    static_cast<TStreamCheck*>(ctx)->Add(TRawError{
        nullptr, e->code, e->line, QString::fromUtf8(e->message ? e->message : "").trimmed()});
  }

  void Add(TRawError&& e) {
    TElementFacts facts;
    if (depth_ > 0) {
      TFrame& f = frames_[depth_ - 1];
      // "Element 'X', attribute 'Y': ...": the attribute is a place of its own.
      const qsizetype attr = e.Message.indexOf(QLatin1String("', attribute '"));
      const qsizetype colon = e.Message.indexOf(QLatin1String("': "));
      if (attr >= 0 && (colon < 0 || attr < colon)) {
        const qsizetype from = attr + 14;
        const QString name = e.Message.mid(from, e.Message.indexOf(QLatin1Char('\''), from) - from);
        if (f.AttrReported.contains(name)) return;
        f.AttrReported << name;
      } else {
        if (f.Reported) return;
        f.Reported = true;
      }
      if (static_cast<int>(pending_.size()) >= kMaxSchemaFindings) {
        ++left_;
        return;
      }
      facts.IsElement = true;
      facts.Line = f.Line;
      facts.Field = FromXml(f.Name);
      if (depth_ > 1) facts.Entry = FromXml(frames_[depth_ - 2].Name);
      const size_t index = pending_.size();
      f.WaitText.push_back(index);
      for (size_t d = depth_; d-- > 0;)
        if (Is(frames_[d].Name, n_.Kupac)) {
          facts.InCustomer = true;
          frames_[d].WaitCustomer.push_back(index);
          break;
        }
      for (size_t d = depth_; d-- > 0;)
        if (Is(frames_[d].Name, n_.Racun)) {
          facts.InInvoice = true;
          frames_[d].WaitInvoice.push_back(index);
          break;
        }
    } else if (static_cast<int>(pending_.size()) >= kMaxSchemaFindings) {
      ++left_;
      return;
    }
    pending_.push_back({std::move(e), std::move(facts)});
  }

  xmlSchemaPtr schema_;
  bool withLines_;
  bool trace_;
  bool faulty_ = false;
  xmlParserCtxtPtr ctxt_ = nullptr;
  TNames n_;
  std::vector<TFrame> frames_;  // frames_[0, depth_) are open; the rest keep their buffers
  size_t depth_ = 0;
  bool popPending_ = false;
  bool doctype_ = false;
  std::vector<TPending> pending_;
  int left_ = 0;
};

// The document from memory, in pieces, for the parser.
struct TMemoryInput {
  const char* Data;
  qsizetype Size;
  qsizetype At = 0;
  static int Read(void* ctx, char* buffer, int len) {
    auto* in = static_cast<TMemoryInput*>(ctx);
    const qsizetype n = std::min<qsizetype>(len, in->Size - in->At);
    std::memcpy(buffer, in->Data + in->At, static_cast<size_t>(n));
    in->At += n;
    return static_cast<int>(n);
  }
};

int ReadFromFile(void* ctx, char* buffer, int len) {
  return static_cast<int>(static_cast<QFile*>(ctx)->read(buffer, len));
}

}  // namespace

QString SchemaFileIn(const QString& appFolder) {
  return appFolder + QStringLiteral("schema/ObrazacOPZ-v1-0.xsd");
}

namespace {

// A document with a DOCTYPE is checked on its tree, where what its declarations mean is
// kept as the parser gives it.
Findings CheckWithDoctype(const QByteArray& xml, const QString& schemaFile) {
  if (xml.size() > INT_MAX) {
    Finding f;
    f.Problem = QStringLiteral("Dokument je prevelik za provjeru.");
    return {f};
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return {SchemaUnusable(QStringLiteral("Nema dovoljno memorije za provjeru."))};
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.constData(), static_cast<int>(xml.size()),
                                    "izvjestaj.xml", nullptr, kParseOptions);
  Findings out = CheckParsed(ctxt, doc, schemaFile, false);
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return out;
}

// What the last check with remember found, for the writer's check of the same document.
void Remember(bool remember, const QByteArray& xml, const QString& schemaFile,
              const Findings& found) {
  Remembered() = remember && !xml.isEmpty()
                     ? TRemembered{xml, schemaFile, Cache().Generation(), found}
                     : TRemembered();
}

// The findings of a document held in memory.
Findings CheckInMemory(const QByteArray& xml, xmlSchemaPtr schema, const QString& schemaFile) {
  Findings out;
  TMemoryInput input{xml.constData(), xml.size()};
  if (!TStreamCheck(schema, false).Run(&TMemoryInput::Read, &input, out))
    out = CheckWithDoctype(xml, schemaFile);
  return out;
}

}  // namespace

Findings CheckDocumentAgainstSchema(const QByteArray& xml, const QString& schemaFile,
                                    bool remember) {
  QString why;
  xmlSchemaPtr schema = Cache().Get(schemaFile, &why);
  TRemembered& last = Remembered();
  const bool same = schema && !xml.isEmpty() && last.Document.isSharedWith(xml) &&
                    last.SchemaFile == schemaFile && last.Generation == Cache().Generation();
  Findings out = same ? std::move(last.Found) : Findings();
  last = TRemembered();
  if (same) return out;
  if (!schema) return {SchemaUnusable(why)};
  out = CheckInMemory(xml, schema, schemaFile);
  Remember(remember, xml, schemaFile, out);
  return out;
}

struct SchemaCheckInBackground::State {
  QString SchemaFile;
  xmlSchemaPtr Schema = nullptr;
  QString Why;  // without a schema: why
  std::thread Worker;
  std::mutex Lock;
  std::condition_variable Ready;
  std::deque<QByteArray> Pieces;  // fed, not yet read by the parser
  qsizetype At = 0;               // read of Pieces.front()
  bool Done = false;              // nothing more comes
  bool Abandoned = false;
  qsizetype Fed = 0;
  bool Streamed = true;  // false: the document has a DOCTYPE
  bool Faulty = false;   // something to report: the findings are made by a traced run
  Findings Found;

  // The parser's input. Like a file's read it fills the buffer unless the document ends
  // first (the parser takes a short read for a short document): it waits for the pieces.
  static int Read(void* ctx, char* buffer, int len) {
    auto* s = static_cast<State*>(ctx);
    std::unique_lock<std::mutex> hold(s->Lock);
    int n = 0;
    while (n < len) {
      s->Ready.wait(hold, [s] { return !s->Pieces.empty() || s->Done || s->Abandoned; });
      if (s->Abandoned) return -1;
      if (s->Pieces.empty()) break;
      const QByteArray& piece = s->Pieces.front();
      const qsizetype take = std::min<qsizetype>(len - n, piece.size() - s->At);
      std::memcpy(buffer + n, piece.constData() + s->At, static_cast<size_t>(take));
      n += static_cast<int>(take);
      s->At += take;
      if (s->At == piece.size()) {
        s->Pieces.pop_front();
        s->At = 0;
      }
    }
    return n;
  }

  void Push(QByteArray piece, bool last) {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Fed += piece.size();
      if (!piece.isEmpty()) Pieces.push_back(std::move(piece));
      Done = last;
    }
    Ready.notify_one();
  }

  void Stop() {
    if (!Worker.joinable()) return;
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Abandoned = true;
    }
    Ready.notify_one();
    Worker.join();
  }
};

SchemaCheckInBackground::SchemaCheckInBackground(const QString& schemaFile)
    : s_(std::make_unique<State>()) {
  s_->SchemaFile = schemaFile;
  s_->Schema = Cache().Get(schemaFile, &s_->Why);
  if (!s_->Schema) return;
  State* s = s_.get();
  try {
    s->Worker = std::thread([s] {
      TStreamCheck check(s->Schema, false, false);
      s->Streamed = check.Run(&State::Read, s, s->Found);
      s->Faulty = check.Faulty();
    });
  } catch (const std::system_error&) {
    // No thread to be had: Finish checks the whole document itself.
  }
}

SchemaCheckInBackground::~SchemaCheckInBackground() { s_->Stop(); }

void SchemaCheckInBackground::Feed(const char* data, qsizetype size) {
  if (s_->Worker.joinable() && size > 0) s_->Push(QByteArray(data, size), false);
}

qsizetype SchemaCheckInBackground::Fed() const { return s_->Fed; }

Findings SchemaCheckInBackground::Finish(const QByteArray& whole, bool remember) {
  Remembered() = TRemembered();
  if (!s_->Schema) return {SchemaUnusable(s_->Why)};
  if (!s_->Worker.joinable()) return CheckDocumentAgainstSchema(whole, s_->SchemaFile, remember);
  s_->Push(whole.mid(std::min(s_->Fed, whole.size())), true);
  s_->Worker.join();
  Findings out = !s_->Streamed ? CheckWithDoctype(whole, s_->SchemaFile)
                 : s_->Faulty  ? CheckInMemory(whole, s_->Schema, s_->SchemaFile)
                               : std::move(s_->Found);
  Remember(remember, whole, s_->SchemaFile, out);
  return out;
}

Findings ValidateFileAgainstSchema(const QString& xmlFile, const QString& schemaFile) {
  QFile file(xmlFile);
  if (!file.open(QIODevice::ReadOnly)) {
    Finding f;
    f.Place = xmlFile;
    f.Problem = QStringLiteral("Datoteka se ne može pročitati.");
    f.Fix = QStringLiteral("Provjerite putanju i prava pristupa.");
    return {f};
  }
  if (file.size() > INT_MAX) {
    Finding f;
    f.Place = xmlFile;
    f.Problem = QStringLiteral("Datoteka je prevelika za provjeru.");
    return {f};
  }
  QString why;
  xmlSchemaPtr schema = Cache().Get(schemaFile, &why);
  if (!schema) return {SchemaUnusable(why)};
  // Read as it is parsed: the file is never held whole.
  Findings out;
  if (TStreamCheck(schema, true).Run(&ReadFromFile, &file, out)) return out;

  // A document with a DOCTYPE: on its tree, from the start.
  if (!file.seek(0)) return {SchemaUnusable(QStringLiteral("Datoteka se ne može pročitati."))};
  const QByteArray bytes = file.readAll();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return {SchemaUnusable(QStringLiteral("Nema dovoljno memorije za provjeru."))};
  const QByteArray url = QFile::encodeName(QFileInfo(xmlFile).absoluteFilePath());
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), static_cast<int>(bytes.size()),
                                    url.constData(), nullptr, kParseOptions);
  out = CheckParsed(ctxt, doc, schemaFile, true);
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return out;
}

}  // namespace kavrel
