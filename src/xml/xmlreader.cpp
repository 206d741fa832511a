// The "XML Load" step: one depth-first walk over the nodes, in document order as the parser
// makes them, that opens a row for every element named like a catalogue table and stores the
// texts of the elements directly inside it, while the same walk fills the tree. The load
// never holds the whole document: each node is walked and freed as soon as it is whole.
#include "xml/xmlreader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QHash>
#include <algorithm>
#include <climits>
#include <vector>

#include "model/core.h"
#include "model/loadfindings.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

const QString kText = QStringLiteral("#text");
const QString kComment = QStringLiteral("#comment");
const QString kDocument = QStringLiteral("#document");
const QString kRacun = QStringLiteral("Racun");
const QString kKupac = QStringLiteral("Kupac");

// Text between elements that holds only XML white space is layout, not data.
bool IsBlank(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  return true;
}

// TrimControl without a copy: every node of the walk compares a few trimmed names.
QStringView Trimmed(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 32) ++b;
  while (e > b && s[e - 1].unicode() <= 32) --e;
  return QStringView(s).mid(b, e - b);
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
      frames_.push_back({{root_, -1}, kDocument, -1, -1, false});
      return;
    }
    Visit(n, line);
  }
  void Leaf(xmlNode* n, long line) override {
    if (!frames_.empty()) Visit(n, line);
  }
  void Close(xmlNode*) override {
    if (frames_.empty()) return;
    const TFrame f = std::move(frames_.back());
    frames_.pop_back();
    if (f.entered && f.name.slot >= 0) LeaveElement(core_, f.name.text, f.depth + 1);
  }
  bool Halt() const override { return core_.StopRequested && !skip_; }
  void Progress(qint64 done, qint64 total) override {
    if (!skip_ && total > 0) core_.Progress(done, total);
  }

  // A walk that ended inside elements (STOP) leaves them as a whole walk would.
  void CloseAll() {
    while (!frames_.empty()) Close(nullptr);
  }
  // The document element's local name; empty before the walk met it.
  const QString& Root() const { return root_; }
  // Whether the walk added anything to the tables or the tree.
  bool Added() const { return added_; }

 private:
  struct TName {
    QString text;
    int slot = -1;  // the first catalogue entry of that name, -1 when none
  };
  struct TFrame {
    TName name;
    QString parentName;
    int item = -1;         // its tree item
    int depth = 0;         // its depth (-1: the document element, whose children are at 0)
    bool entered = false;  // walked, so it is left at its end
    // Its pieces of text since its last child element, joined, and how many: a value split
    // by a comment (<R6>3840<!-- -->.00</R6>) keeps only its last piece, which the load names.
    QString text{};
    int pieces = 0;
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
        // A child element ends the text before it.
        frames_.back().text.clear();
        frames_.back().pieces = 0;
        // The local name: a namespace prefix does not change which table an element is.
        name = Name(n->name);
        label = name.text + QLatin1Char(' ');
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (IsBlank(n->content)) return;
        name = {kText, -1};
        label = Utf8(n->content);
        break;
      case XML_COMMENT_NODE:
        name = {kComment, -1};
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
    const bool text = n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
    if (text && parent.pieces++ == 0)
      parent.text = label;  // shared, not copied: most values are one piece
    else if (text)
      parent.text += label;
    int item = -1;
    // After STOP nothing more is walked; the elements open then are still left at their end.
    const bool enter = !core_.StopRequested;
    if (enter) {
      core_.ProcessPending();
      const int line = static_cast<int>(std::clamp(sourceLine, 0L, long{INT_MAX}));
      // Entering or leaving a node that names no table changes nothing; skip the look-up.
      if (name.slot >= 0) core_.Catalogue.EnterElement(name.text, depth, line);
      TakeNodeValue(core_, name.text, depth, parent.name.text, parent.parentName, label, line,
                    text && parent.pieces > 1 ? &parent.text : nullptr);
      item = tree_ ? tree_->AddItem(parent.item, label) : -1;
      added_ = true;
    }
    if (n->type == XML_ELEMENT_NODE) {
      TFrame f{std::move(name), parent.name.text, item, depth, enter};
      frames_.push_back(std::move(f));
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
    TName n{q, core_.Catalogue.IndexOf(q)};
    if (cached) names_.insert(s, n);
    return n;
  }

  TKavrelCore& core_;
  ITreeSink* tree_;
  bool report_;
  bool skip_ = false;
  bool added_ = false;
  xmlDict* dict_ = nullptr;
  QString root_;
  std::vector<TFrame> frames_;
  QHash<const xmlChar*, TName> names_;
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
  for (int i = 0; i < core.Catalogue.Count(); ++i) {
    TXInfo& slot = core.Catalogue[i];
    slot.Data->ClearRows();
    slot.Data->ErrorText.clear();
    slot.Data->Log.clear();
    slot.Data->SourceSheet.clear();
    slot.RowCount = 0;
    // A walk that ended by an error may have left a table open; start every load clean.
    slot.OpenDepth = -1;
    slot.NewRow = false;
  }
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

void TakeNodeValue(TKavrelCore& core, const QString& name, int depth, const QString& parentName,
                   const QString& grandparentName, const QString& label, int line,
                   const QString* whole) {
  TCatalogue& cat = core.Catalogue;
  for (int i = 0; i < cat.Count(); ++i) {
    TXInfo& slot = cat[i];
    if (slot.OpenDepth == -1) continue;
    if (slot.OpenDepth + slot.ValueLevel != depth) continue;
    const QStringView owner = Trimmed(slot.ValueLevel == 1 ? parentName : grandparentName);
    if (owner.isEmpty() || owner != QStringView(slot.Name)) continue;
    const QString field = (name == kText) ? parentName : TrimControl(name);
    if (QStringView(field) == Trimmed(label)) continue;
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
    // A value of an invoice or a customer under a name the form does not have (R77 for R7)
    // would be left out and its field left empty: named, with the value.
    if (name == kText && (slot.Name == kRacun || slot.Name == kKupac) && at < 0) {
      slot.Data->AddIssue(-1, TIssueKind::UnknownElement, field, Trimmed(label).toString(), line);
      slot.NewRow = false;
      continue;
    }
    // The same field twice in one row (<K3>..</K3><K3>..</K3>): the later value replaces the
    // earlier one, which the load names. The pieces of one split value are one value.
    if (!whole && at >= 0 && at < 64 && slot.Data->RecNo >= 0) {
      const quint64 bit = quint64{1} << at;
      if (slot.SetInRow & bit)
        slot.Data->AddIssue(at, TIssueKind::RepeatedElement, Trimmed(label).toString(),
                            slot.Data->Cell(at, slot.Data->RecNo), line);
      slot.SetInRow |= bit;
    }
    slot.Data->SourceLine = line;
    if (at >= 0)
      slot.Data->SetValueAt(at, label, true);
    else
      slot.Data->SetValue(field, label, true);
    slot.Data->SourceLine = 0;
    slot.NewRow = false;
    // One finding per value, however many pieces it came in.
    if (whole && at >= 0) {
      std::vector<TValueIssue>& issues = slot.Data->Issues;
      if (!issues.empty() && issues.back().Kind == TIssueKind::SplitValue &&
          issues.back().Row == slot.Data->RecNo && issues.back().Field == at) {
        issues.back().Value = *whole;
        issues.back().Read = label;
      } else {
        slot.Data->AddIssue(at, TIssueKind::SplitValue, *whole, label, line);
      }
    }
  }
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
  CollectLoadFindings(core.Catalogue, core.LoadFindings);
  if (core.StopRequested)
    return kavrel::StepResult::Stopped(
        QStringLiteral("Učitavanje je prekinuto; tablice imaju samo ono što je pročitano."));
  return kavrel::StepResult::Done();
}

void LogXmlError(TKavrelCore& core, int line, int column, const QString& message) {
  core.LogLine(QStringLiteral("Line: %1,%2").arg(line).arg(column), true);
  core.LogLine(QStringLiteral("Error: ") + message, true);
}

int ValidateXmlFile(TKavrelCore& core, const QString& file) {
  return ValidateXmlFileWith(
      file, [&core](const TXmlDiagnostic& d) { LogXmlError(core, d.Line, d.Column, d.Message); });
}
