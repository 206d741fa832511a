// The "XML Load" step: one depth-first walk over the nodes, in document order as the parser
// makes them, that opens a row for every element named like a catalogue table and stores the
// texts of the elements directly inside it, while the same walk fills the tree. The load
// never holds the whole document: each node is walked and freed as soon as it is whole.
#include "xml/xmlreader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <vector>

#include "model/core.h"
#include "model/loadfindings.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"
#include "xml/formshape.h"

namespace {

const QString kComment = QStringLiteral("#comment");
const QString kRacun = QStringLiteral("Racun");

// Text between elements that holds only XML white space is layout, not data.
bool IsBlank(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  return true;
}

// XML's white space: what the form's types collapse around a value.
bool IsXmlSpace(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
         c == QLatin1Char('\r');
}
bool IsBlankText(const QString& s) { return std::all_of(s.cbegin(), s.cend(), IsXmlSpace); }
QString TrimXml(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsXmlSpace(s[b])) ++b;
  while (e > b && IsXmlSpace(s[e - 1])) --e;
  return b == 0 && e == s.size() ? s : s.mid(b, e - b);
}

// xsd:date may carry a time zone (2024-02-09Z, 2024-02-09+01:00); the report's date is the
// calendar date as written. Anything else is left for the date check to judge.
QString DateWithoutZone(const QString& s) {
  static const QRegularExpression zoned(
      QStringLiteral("^(-?\\d{4,}-\\d\\d-\\d\\d)(Z|[+-](?:(?:0\\d|1[0-3]):[0-5]\\d|14:00))$"));
  const QRegularExpressionMatch m = zoned.match(s);
  return m.hasMatch() ? m.captured(1) : s;
}

QString Utf8(const xmlChar* s) {
  return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// Resumes the tree's painting on every way out of the walk.
class TTreeUpdate {
 public:
  explicit TTreeUpdate(ITreeSink* tree) : tree_(tree) {
    if (tree_) tree_->BeginUpdate();
  }
  ~TTreeUpdate() {
    if (tree_) tree_->EndUpdate();
  }
  TTreeUpdate(const TTreeUpdate&) = delete;
  TTreeUpdate& operator=(const TTreeUpdate&) = delete;

 private:
  ITreeSink* tree_;
};

// The walk over the nodes in document order, whether they come from a whole document
// (WalkXmlDocument) or from the stream of a parse (LoadXmlReport). The first element opened
// is the document element: it names the document and is no item of its own.
//
// Every element is placed by the form's shape (xml/formshape.h): an element of a report
// table opens a row, a field's element gathers its text, which is stored whole when the
// element ends. An element the form does not have, or has in another parent, is a finding,
// and nothing inside it is read: its invoices are no customer's. A field in the wrong place
// whose own parent encloses it (OIB inside the taxpayer's Adresa) is read into that parent,
// and named all the same.
class TWalker : public IXmlNodeSink {
 public:
  // report: a document whose root is not ObrazacOPZ is not walked (its nodes are skipped).
  TWalker(TKavrelCore& core, ITreeSink* tree, bool report)
      : core_(core), tree_(tree), report_(report) {}

  void Open(xmlNode* n, long line) override {
    if (frames_.empty()) {
      root_ = Utf8(n->name);
      dict_ = n->doc ? n->doc->dict : nullptr;
      skip_ = report_ && root_ != QLatin1String("ObrazacOPZ");
      TFrame f;
      f.name = {root_, -1, kavrel::FormElement(root_)};
      f.kind = TKind::Holder;
      f.depth = -1;
      frames_.push_back(std::move(f));
      return;
    }
    Visit(n, line);
  }
  void Leaf(xmlNode* n, long line) override {
    if (!frames_.empty()) Visit(n, line);
  }
  void Close(xmlNode*) override {
    if (frames_.empty()) return;
    TFrame f = std::move(frames_.back());
    frames_.pop_back();
    Finish(f);
  }
  bool Halt() const override { return core_.StopRequested && !skip_; }
  void Progress(qint64 done, qint64 total) override {
    if (!skip_ && total > 0) core_.Progress(done, total);
  }
  void Utf8UnderSingleByte(const QString& declared) override { declared_ = declared; }

  // A walk that ended inside elements (STOP) leaves them as a whole walk would; a value
  // still open is not whole, and is not stored.
  void CloseAll() {
    closing_ = true;
    while (!frames_.empty()) Close(nullptr);
    closing_ = false;
  }
  // The document element's local name; empty before the walk met it.
  const QString& Root() const { return root_; }
  // Whether the walk added anything to the tables or the tree.
  bool Added() const { return added_; }
  // What the walk itself names, which goes before the findings of the tables: a wrong
  // encoding first, then the elements out of the form, in the order of the file.
  void FileFindings(kavrel::Findings& out) const {
    out.clear();
    if (!declared_.isEmpty() && !garbled_.isEmpty())
      out.push_back(XmlEncodingFinding(declared_, garbled_, garbledLine_));
    for (const TXmlElementFault& f : faults_) out.push_back(XmlElementFinding(f));
  }

 private:
  struct TName {
    QString text;
    int slot = -1;  // the first catalogue entry of that name, -1 when none
    const kavrel::TFormElement* form = nullptr;
  };
  enum class TKind {
    Holder,   // holds elements and no report row (the root, Kupci, Racuni)
    Table,    // opens a row of its catalogue table
    Field,    // a value of the row of table target
    Outside,  // not read: out of the form, or inside such an element, or after STOP
  };
  struct TFrame {
    TName name;
    TKind kind = TKind::Outside;
    int item = -1;         // its tree item
    int depth = 0;         // its depth (-1: the document element, whose children are at 0)
    int line = 0;          // where it starts
    bool entered = false;  // walked, so it is finished at its end
    bool child = false;    // it has a child element
    int target = -1;       // Field: the catalogue slot its value goes to
    int fault = -1;        // Outside: the fault of the element it is (or stands in)
    bool faulty = false;   // Outside: it is that element itself
    QString text{};        // Field, or a faulty element: its texts joined
    QString written{};     // Field with an entity reference: the text as written
  };

  void Visit(xmlNode* n, long sourceLine) {
    if (skip_) {
      if (n->type == XML_ELEMENT_NODE) frames_.push_back({});
      return;
    }
    TName name;
    QString label;
    switch (n->type) {
      case XML_ELEMENT_NODE:
        // The local name: a namespace prefix does not change which element it is.
        name = Name(n->name);
        label = name.text + QLatin1Char(' ');
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (IsBlank(n->content)) return;
        label = Utf8(n->content);
        break;
      case XML_COMMENT_NODE:
        label = kComment + QLatin1Char(' ') + Utf8(n->content);
        break;
      case XML_PI_NODE:
        name = Name(n->name);
        label = name.text + QLatin1Char(' ') + Utf8(n->content);
        break;
      case XML_ENTITY_REF_NODE:
        // An entity that is not one of XML's own: shown by name, never expanded (its
        // content could be external or multiply without bound).
        name = Name(n->name);
        label = name.text + QLatin1Char(' ');
        break;
      default:
        return;
    }
    TFrame& parent = frames_.back();
    const int depth = parent.depth + 1;
    const int line = static_cast<int>(std::clamp(sourceLine, 0L, long{INT_MAX}));
    int item = -1;
    // After STOP nothing more is walked; the elements open then are still left at their end.
    const bool enter = !core_.StopRequested;
    if (enter) {
      core_.ProcessPending();
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
        Text(parent, label, line);
      else if (n->type == XML_ENTITY_REF_NODE && parent.kind == TKind::Field)
        parent.written = (parent.written.isEmpty() ? parent.text : parent.written) +
                         QLatin1Char('&') + name.text + QLatin1Char(';');
      item = tree_ ? tree_->AddItem(parent.item, label) : -1;
      added_ = true;
    }
    if (n->type != XML_ELEMENT_NODE) return;
    parent.child = true;
    TFrame f = enter ? Place(std::move(name), depth, line) : TFrame{};
    f.item = item;
    f.depth = depth;
    f.line = line;
    f.entered = enter;
    frames_.push_back(std::move(f));
  }

  // Where an element stands in the form, and what the walk does with it.
  TFrame Place(TName name, int depth, int line) {
    const TFrame& parent = frames_.back();
    TFrame f;
    f.name = std::move(name);
    if (parent.kind == TKind::Outside) {
      f.fault = parent.fault;
      if (f.fault >= 0 && f.name.text == kRacun) ++faults_[f.fault].Invoices;
      return f;
    }
    const kavrel::TFormElement* form = f.name.form;
    if (form != nullptr && kavrel::MayStandIn(*form, parent.name.text)) {
      if (f.name.slot >= 0) {
        f.kind = TKind::Table;
        core_.Catalogue.EnterElement(f.name.text, depth, line);
      } else if (form->Holds) {
        f.kind = TKind::Holder;
      } else {
        f.kind = parent.kind == TKind::Table ? TKind::Field : TKind::Outside;
        f.target = parent.name.slot;
      }
      return f;
    }
    TXmlElementFault fault;
    fault.Name = f.name.text;
    fault.Parent = parent.name.text;
    fault.Line = line;
    if (form == nullptr) {
      if (const kavrel::TFormElement* meant = kavrel::FormElementIgnoringCase(f.name.text))
        fault.Meant = QString::fromLatin1(meant->Name);
    } else {
      fault.Belongs = kavrel::ParentsOf(*form);
    }
    // The row it stands in, for the customer and invoice the finding names.
    for (auto a = frames_.rbegin(); a != frames_.rend(); ++a) {
      if (a->kind != TKind::Table) continue;
      fault.Data = core_.Catalogue[a->name.slot].Data;
      fault.Row = fault.Data->RecNo;
      break;
    }
    // A field that its own parent encloses, further out: read into that parent's row.
    if (form != nullptr && !form->Holds) {
      for (auto a = frames_.rbegin(); a != frames_.rend(); ++a) {
        if (a->kind != TKind::Table || !kavrel::MayStandIn(*form, a->name.text)) continue;
        f.kind = TKind::Field;
        f.target = a->name.slot;
        fault.Read = true;
        break;
      }
    }
    faults_.push_back(std::move(fault));
    if (f.kind != TKind::Field) {
      f.fault = static_cast<int>(faults_.size()) - 1;
      f.faulty = true;
    }
    return f;
  }

  void Text(TFrame& parent, const QString& text, int line) {
    if (parent.kind == TKind::Field) {
      parent.text += text;
      if (!parent.written.isEmpty()) parent.written += text;
    } else if (parent.faulty) {
      parent.text += text;
    }
    // The first value with letters beyond ASCII shows what a wrong encoding made of it.
    if (garbled_.isEmpty() &&
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x7F; })) {
      garbled_ = text;
      garbledLine_ = line;
    }
  }

  void Finish(TFrame& f) {
    if (!f.entered) return;
    switch (f.kind) {
      case TKind::Table:
        LeaveElement(core_, f.name.text, f.depth);
        break;
      case TKind::Field:
        if (!closing_ && f.target >= 0 && !IsBlankText(f.text))
          StoreFieldValue(core_, f.target, f.name.text, f.text, f.line,
                          f.written.isEmpty() ? nullptr : &f.written);
        break;
      case TKind::Outside:
        if (f.faulty && !f.child) faults_[f.fault].Text = TrimXml(f.text);
        break;
      case TKind::Holder:
        break;
    }
  }

  // Names come from the document's dictionary, so a pointer identifies a name.
  TName Name(const xmlChar* s) {
    const bool cached = dict_ != nullptr && s != nullptr && xmlDictOwns(dict_, s) == 1;
    if (cached) {
      auto it = names_.constFind(s);
      if (it != names_.constEnd()) return it.value();
    }
    const QString q = Utf8(s);
    TName n{q, core_.Catalogue.IndexOf(q), kavrel::FormElement(q)};
    if (cached) names_.insert(s, n);
    return n;
  }

  TKavrelCore& core_;
  ITreeSink* tree_;
  bool report_;
  bool skip_ = false;
  bool added_ = false;
  bool closing_ = false;
  xmlDict* dict_ = nullptr;
  QString root_;
  std::vector<TFrame> frames_;
  QHash<const xmlChar*, TName> names_;
  std::vector<TXmlElementFault> faults_;
  QString declared_;  // the single-byte encoding a UTF-8 file declares
  QString garbled_;
  int garbledLine_ = 0;
};

// Hands a whole document's nodes to the walker, the bar moving by source lines.
class TDocumentWalk {
 public:
  TDocumentWalk(TWalker& walker, xmlNode* root) : walker_(walker) {
    xmlNode* last = root;
    while (last->last != nullptr) last = last->last;
    lastLine_ = xmlGetLineNo(last);
  }
  void Element(xmlNode* e) {
    walker_.Open(e, xmlGetLineNo(e));
    for (xmlNode* c = e->children; c != nullptr; c = c->next) {
      if (lastLine_ > 0 && (++nodes_ & 0xFFF) == 0) walker_.Progress(xmlGetLineNo(c), lastLine_);
      if (c->type == XML_ELEMENT_NODE)
        Element(c);
      else
        walker_.Leaf(c, xmlGetLineNo(c));
    }
    walker_.Close(e);
  }

 private:
  TWalker& walker_;
  long lastLine_ = 0;
  qint64 nodes_ = 0;
};

// Empty tables, as a load starts from.
void ForgetLoadedRows(TKavrelCore& core) {
  core.Catalogue.ForgetRows();
  core.LoadFindings.clear();
}

// Adds text to the log as raw lines; collected dataset messages are CR LF separated.
void LogRawLines(TKavrelCore& core, const QString& text) {
  for (const QString& line : TEX_StringDataset::SplitLines(text)) core.LogLine(line, true);
}

}  // namespace

void WalkXmlDocument(TKavrelCore& core, ITreeSink* tree, xmlDoc* doc) {
  xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (root == nullptr) return;
  TWalker walker(core, tree, /*report=*/false);
  TDocumentWalk(walker, root).Element(root);
}

void StoreFieldValue(TKavrelCore& core, int slotIndex, const QString& field, const QString& text,
                     int line, const QString* written) {
  TCatalogue& cat = core.Catalogue;
  if (slotIndex < 0 || slotIndex >= cat.Count()) return;
  TXInfo& slot = cat[slotIndex];
  if (slot.Name == kRacun && slot.NewRow) {
    // The invoice row repeats its customer's columns. Before any customer row there is
    // nothing to copy, and the customer columns stay empty.
    const TXInfo& kupac = cat[core.KupacIndex];
    const TEX_StringDataset& src = *kupac.Data;
    if (src.RecNo >= 0 && src.RecNo < src.RecordCount) {
      for (const auto& f : src.Fields) {
        const int to = slot.Data->Fields.IndexOfName(f->Name);
        const QString value = src.Cell(f->Index, src.RecNo);
        if (to >= 0)
          slot.Data->SetValueAt(to, value, true);
        else
          slot.Data->SetValue(f->Name, value, true);
      }
    }
  }
  const int at = slot.Data->Fields.IndexOfName(field);
  QString value = TrimXml(text);
  if (at >= 0 && slot.Data->Fields[at]->DataType == QLatin1String("DATE"))
    value = DateWithoutZone(value);
  // The same field twice in one row (<K3>..</K3><K3>..</K3>): the later value replaces the
  // earlier one, which the load names.
  if (at >= 0 && at < 64 && slot.Data->RecNo >= 0) {
    const quint64 bit = quint64{1} << at;
    if (slot.SetInRow & bit)
      slot.Data->AddIssue(at, TIssueKind::RepeatedElement, value,
                          slot.Data->Cell(at, slot.Data->RecNo), line);
    slot.SetInRow |= bit;
  }
  slot.Data->SourceLine = line;
  if (at >= 0)
    slot.Data->SetValueAt(at, value, true);
  else
    slot.Data->SetValue(field, value, true);
  slot.Data->SourceLine = 0;
  slot.NewRow = false;
  // An entity the reader does not expand leaves a hole in the value: named, with the text
  // as written.
  if (written != nullptr && at >= 0)
    slot.Data->AddIssue(at, TIssueKind::SplitValue, TrimXml(*written), value, line);
}

void LeaveElement(TKavrelCore& core, const QString& name, int depth) {
  (void)depth;
  const int i = core.Catalogue.IndexOf(name);
  if (i >= 0) core.Catalogue[i].OpenDepth = -1;
}

void LogLoadedRowCounts(TKavrelCore& core) {
  for (int i = 0; i < core.Catalogue.Count(); ++i) {
    const TXInfo& slot = core.Catalogue[i];
    core.LogLine(slot.Name);
    core.LogAppend(QLatin1Char(' ') + QString::number(slot.Data->RecordCount));
    if (!slot.Data->ErrorText.isEmpty()) LogRawLines(core, slot.Data->ErrorText);
    if (!slot.Data->Log.isEmpty()) LogRawLines(core, slot.Data->Log);
  }
  // The counts of a stopped walk are not the file's; the steps after it work on them all the
  // same, so the log has to say so.
  if (core.StopRequested)
    core.LogLine(QStringLiteral("STOP: the load ended early, the tables hold only what was read"));
  core.LogLine(QStringLiteral("-------------"));
}

kavrel::StepResult LoadXmlReport(TKavrelCore& core, const QString& file, ITreeSink* tree) {
  core.StepName = QStringLiteral("XML Load");
  core.ClearLog();
  ForgetLoadedRows(core);
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadXml);
  core.StopRequested = false;
  if (tree) tree->Clear();
  // The tables are empty now, and so is the summary: a file that fails to parse must not
  // leave the previous report's totals for the commands that check them.
  core.Summary.Reopen();
  core.SummaryChanged();

  // The caller shows why; the run log stays empty, as for a file that is not there.
  auto fail = [](const QString& why) { return kavrel::StepResult::Failed(why); };
  // The file is read as a stream: its rows reach the tables while the parser goes on.
  TWalker walker(core, tree, /*report=*/true);
  TXmlDiagnostic why;
  QString refused;
  bool wellFormed = false;
  {
    TTreeUpdate update(tree);
    try {
      wellFormed = StreamXmlDocument(file, walker, &why);
    } catch (const TKavrelError& e) {
      refused = e.Message();
    }
    walker.CloseAll();
  }
  // A file refused as a whole keeps nothing of what the walk took from it before the parser
  // found the fault.
  auto forget = [&] {
    if (!walker.Added()) return;
    ForgetLoadedRows(core);
    if (tree) tree->Clear();
  };
  if (!refused.isEmpty()) {
    forget();
    return fail(refused);
  }
  if (!wellFormed) {
    forget();
    if (why.Line > 0)
      return fail(QStringLiteral("Datoteka nije ispravan XML (redak %1, stupac %2): %3")
                      .arg(why.Line)
                      .arg(why.Column)
                      .arg(why.Message));
    return fail(QStringLiteral("Datoteka nije ispravan XML: %1").arg(why.Message));
  }
  // A well-formed file of something else would load as a report of zeros.
  const QString rootName = walker.Root();
  if (rootName != QLatin1String("ObrazacOPZ")) {
    forget();
    return fail(rootName.isEmpty()
                    ? QStringLiteral("Datoteka nije OPZ-STAT-1 izvještaj")
                    : QStringLiteral("Datoteka nije OPZ-STAT-1 izvještaj (korijenski element je "
                                     "%1, a ne ObrazacOPZ)")
                          .arg(rootName));
  }

  LogLoadedRowCounts(core);
  walker.FileFindings(core.Catalogue.FileFindings);
  CollectLoadFindings(core.Catalogue, core.LoadFindings);
  if (core.StopRequested)
    return kavrel::StepResult::Stopped(
        QStringLiteral("Učitavanje je prekinuto; tablice imaju samo ono što je pročitano."));
  return kavrel::StepResult::Done();
}

namespace {

// Takes nothing: the walk of XmlFileBeyondBounds only counts.
class TNoSink : public IXmlNodeSink {
 public:
  void Open(xmlNode*, long) override {}
  void Leaf(xmlNode*, long) override {}
  void Close(xmlNode*) override {}
};

}  // namespace

QString XmlFileBeyondBounds(const QString& file) {
  TXmlParseLimits limits;
  limits.RefuseLongText = true;
  TNoSink sink;
  TXmlDiagnostic why;
  try {
    StreamXmlDocument(file, sink, &why, limits);
  } catch (const TKavrelError& e) {
    return CutQuotedValues(e.Message());
  }
  return QString();
}

QString CutQuotedValues(const QString& line, int max) {
  QString out;
  out.reserve(std::min<qsizetype>(line.size(), 4096));
  qsizetype i = 0;
  while (i < line.size()) {
    const QChar c = line[i];
    const qsizetype end =
        (c == QLatin1Char('\'') || c == QLatin1Char('"')) ? line.indexOf(c, i + 1) : qsizetype{-1};
    if (end < 0) {
      out += c;
      ++i;
      continue;
    }
    const qsizetype length = end - i - 1;
    out += c;
    if (length > max) {
      out += QStringView(line).mid(i + 1, max - 1);
      out += QChar(0x2026);
    } else {
      out += QStringView(line).mid(i + 1, length);
    }
    out += c;
    i = end + 1;
  }
  return out;
}

void LogXmlError(TKavrelCore& core, int line, int column, const QString& message) {
  core.LogLine(QStringLiteral("Line: %1,%2").arg(line).arg(column), true);
  core.LogLine(QStringLiteral("Error: ") + message, true);
}

int ValidateXmlFile(TKavrelCore& core, const QString& file) {
  return ValidateXmlFileWith(
      file, [&core](const TXmlDiagnostic& d) { LogXmlError(core, d.Line, d.Column, d.Message); });
}
