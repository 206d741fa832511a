// The "XML Load" step: one depth-first walk over the DOM that opens a row for every
// element named like a catalogue table and stores the texts of the elements directly
// inside it, while the same walk fills the tree.
#include "xml/xmlreader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QHash>
#include <algorithm>
#include <memory>

#include "model/core.h"
#include "model/loadfindings.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

const QString kText = QStringLiteral("#text");
const QString kComment = QStringLiteral("#comment");
const QString kDocument = QStringLiteral("#document");
const QString kRacun = QStringLiteral("Racun");

struct TDocDeleter {
  void operator()(xmlDoc* d) const { FreeXmlDoc(d); }
};

// Text between elements that holds only XML white space is layout, not data.
bool IsBlank(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  return true;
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

class TWalker {
 public:
  TWalker(TKavrelCore& core, ITreeSink* tree, xmlDoc* doc)
      : core_(core), tree_(tree), dict_(doc ? doc->dict : nullptr) {}

  void Visit(xmlNode* n, int parentItem, int depth, const QString& parentName,
             const QString& grandparentName) {
    TName name;
    QString label;
    switch (n->type) {
      case XML_ELEMENT_NODE:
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
    if (core_.StopRequested) return;
    core_.ProcessPending();
    // The bar moves by the source line the walk has reached; every few thousand nodes is
    // often enough for the eye and costs nothing.
    if (lastLine_ > 0 && (++visited_ & 0xFFF) == 0) core_.Progress(xmlGetLineNo(n), lastLine_);
    const int line = static_cast<int>(std::max(0L, xmlGetLineNo(n)));
    // Entering or leaving a node that names no table changes nothing; skip the look-up.
    if (name.slot >= 0) core_.Catalogue.EnterElement(name.text, depth, line);
    TakeNodeValue(core_, name.text, depth, parentName, grandparentName, label, line);
    const int item = tree_ ? tree_->AddItem(parentItem, label) : -1;
    if (n->type == XML_ELEMENT_NODE) {
      xmlNode* next = nullptr;
      for (xmlNode* c = n->children; c != nullptr; c = next) {
        next = c->next;
        Visit(c, item, depth + 1, name.text, parentName);
        if (consume_) {
          xmlUnlinkNode(c);
          xmlFreeNode(c);
        }
      }
    }
    if (name.slot >= 0) LeaveElement(core_, name.text, depth + 1);
  }

  // The load owns its document: every node is freed once it has been walked, so that the
  // DOM shrinks while the tables grow.
  void ConsumeNodes() { consume_ = true; }
  // The line of the document's last node: the walk's progress is measured against it.
  void SetLastLine(long line) { lastLine_ = line; }

 private:
  struct TName {
    QString text;
    int slot = -1;  // the first catalogue entry of that name, -1 when none
  };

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
  xmlDict* dict_;
  bool consume_ = false;
  long lastLine_ = 0;
  qint64 visited_ = 0;
  QHash<const xmlChar*, TName> names_;
};

void Walk(TKavrelCore& core, ITreeSink* tree, xmlDoc* doc, bool consume) {
  if (doc == nullptr) return;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) return;
  TWalker walker(core, tree, doc);
  if (consume) walker.ConsumeNodes();
  xmlNode* last = root;
  while (last->last != nullptr) last = last->last;
  walker.SetLastLine(xmlGetLineNo(last));
  const QString rootName = Utf8(root->name);
  xmlNode* next = nullptr;
  for (xmlNode* c = root->children; c != nullptr; c = next) {
    next = c->next;
    walker.Visit(c, -1, 0, rootName, kDocument);
    if (consume) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
  }
}

// Adds text to the log as raw lines; collected dataset messages are CR LF separated.
void LogRawLines(TKavrelCore& core, const QString& text) {
  for (const QString& line : TEX_StringDataset::SplitLines(text)) core.LogLine(line, true);
}

}  // namespace

void WalkXmlDocument(TKavrelCore& core, ITreeSink* tree, xmlDoc* doc) {
  Walk(core, tree, doc, /*consume=*/false);
}

void TakeNodeValue(TKavrelCore& core, const QString& name, int depth, const QString& parentName,
                   const QString& grandparentName, const QString& label, int line) {
  TCatalogue& cat = core.Catalogue;
  for (int i = 0; i < cat.Count(); ++i) {
    TXInfo& slot = cat[i];
    if (slot.OpenDepth == -1) continue;
    if (slot.OpenDepth + slot.ValueLevel != depth) continue;
    const QString owner = TrimControl(slot.ValueLevel == 1 ? parentName : grandparentName);
    if (owner.isEmpty() || owner != slot.Name) continue;
    const QString field = (name == kText) ? parentName : TrimControl(name);
    if (field == TrimControl(label)) continue;
    if (slot.Name == kRacun && slot.NewRow) {
      // The invoice row repeats its customer's columns. Before any customer row there is
      // nothing to copy, and the customer columns stay empty.
      const TXInfo& kupac = cat[core.KupacIndex];
      const TEX_StringDataset& src = *kupac.Data;
      if (src.RecNo >= 0 && src.RecNo < src.RecordCount) {
        for (const auto& f : src.Fields) slot.Data->SetValue(f->Name, src.GetValue(f->Name), true);
      }
    }
    slot.Data->SourceLine = line;
    slot.Data->SetValue(field, label, true);
    slot.Data->SourceLine = 0;
    slot.NewRow = false;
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
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadXml);
  core.StopRequested = false;
  if (tree) tree->Clear();
  // The tables are empty now, and so is the summary: a file that fails to parse must not
  // leave the previous report's totals for the commands that check them.
  core.Summary.Reopen();
  core.SummaryChanged();

  // The caller shows why; the run log stays empty, as for a file that is not there.
  auto fail = [](const QString& why) { return kavrel::StepResult::Failed(why); };
  std::unique_ptr<xmlDoc, TDocDeleter> doc;
  try {
    TXmlDiagnostic why;
    doc.reset(ParseXmlDocument(file, &why));
    if (!doc) {
      if (why.Line > 0)
        return fail(QStringLiteral("Datoteka nije ispravan XML (redak %1, stupac %2): %3")
                        .arg(why.Line)
                        .arg(why.Column)
                        .arg(why.Message));
      return fail(QStringLiteral("Datoteka nije ispravan XML: %1").arg(why.Message));
    }
  } catch (const TKavrelError& e) {
    return fail(e.Message());
  }
  // A well-formed file of something else would load as a report of zeros.
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  const QString rootName = root ? Utf8(root->name) : QString();
  if (rootName != QLatin1String("ObrazacOPZ"))
    return fail(rootName.isEmpty()
                    ? QStringLiteral("Datoteka nije OPZ-STAT-1 izvještaj")
                    : QStringLiteral("Datoteka nije OPZ-STAT-1 izvještaj (korijenski element je "
                                     "%1, a ne ObrazacOPZ)")
                          .arg(rootName));
  {
    TTreeUpdate update(tree);
    Walk(core, tree, doc.get(), /*consume=*/true);
  }
  doc.reset();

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
