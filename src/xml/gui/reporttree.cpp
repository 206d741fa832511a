/*
 * Stores the report tree as an array of nodes linked by their positions in it, with all labels in
 * one long string, and serves it to a Qt view. AddItem appends a node and links it to its parent;
 * its position is the id that later calls and the model indexes carry. Between BeginUpdate and the
 * matching EndUpdate the model is in one reset; outside such a pair each change is announced by
 * itself.
 */
#include "xml/gui/reporttree.h"

#include <QTreeView>

namespace kavrel {

namespace {

// Below this many children a node's rows are found by walking its sibling list; above it
// they are looked up in a vector made once.
constexpr int kDirectAccessFrom = 32;

// The blank at the end counts: labels are compared whole, and Shown puts the number straight after
// it.
const QString kCustomer = QStringLiteral("Kupac ");

}  // namespace

void ReportTreeModel::Clear() {
  // Inside an update the reset has already begun, and a second one must not be started within it.
  if (updateDepth_ == 0) beginResetModel();
  nodes_.clear();
  top_.clear();
  text_.clear();
  children_.clear();
  if (updateDepth_ == 0) endResetModel();
}

void ReportTreeModel::BeginUpdate() {
  // During a walk the view is told nothing per item: one reset at the end costs less than
  // two million insertions.
  if (updateDepth_++ == 0) beginResetModel();
}

void ReportTreeModel::EndUpdate() {
  // An unmatched call is ignored; a depth of -1 would make the next BeginUpdate skip its reset.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0) endResetModel();
}

int ReportTreeModel::AddItem(int parent, const QString& text) {
  // An id not yet given out, like a negative one, puts the item at the top level.
  if (parent >= static_cast<int>(nodes_.size())) parent = -1;
  const int id = static_cast<int>(nodes_.size());
  Node n;
  n.Parent = parent;
  n.TextOffset = text_.size();
  n.TextLength = static_cast<int>(text.size());
  if (parent < 0) {
    n.Row = static_cast<int>(top_.size());
    // Qt must hear of the insertion before the data changes, so the row is worked out first and
    // the arrays are touched afterwards.
    if (updateDepth_ == 0) beginInsertRows(QModelIndex(), n.Row, n.Row);
  } else {
    Node& p = nodes_[static_cast<size_t>(parent)];
    n.Row = p.ChildCount;
    if (updateDepth_ == 0) beginInsertRows(createIndex(p.Row, 0, parent), n.Row, n.Row);
  }
  text_.append(text);
  nodes_.push_back(n);
  if (parent < 0) {
    top_.push_back(id);
  } else {
    // Looked up again because push_back may have moved the array, which leaves the earlier
    // reference dangling.
    Node& p = nodes_[static_cast<size_t>(parent)];
    if (p.LastChild >= 0)
      nodes_[static_cast<size_t>(p.LastChild)].NextSibling = id;
    else
      p.FirstChild = id;
    p.LastChild = id;
    ++p.ChildCount;
    // A row list made earlier lacks the new child, and ChildAt would read past its end.
    children_.erase(parent);
  }
  if (updateDepth_ == 0) endInsertRows();
  return id;
}

// Turns a row into a node id, with -1 for a row out of range. A negative parent means the top
// level.
int ReportTreeModel::ChildAt(int parent, int row) const {
  if (parent < 0) return row >= 0 && row < static_cast<int>(top_.size()) ? top_[row] : -1;
  const Node& p = nodes_[static_cast<size_t>(parent)];
  if (row < 0 || row >= p.ChildCount) return -1;
  // With 31 children the last row costs 30 steps; from 32 on the list is used.
  if (p.ChildCount < kDirectAccessFrom) {
    int c = p.FirstChild;
    for (int i = 0; i < row && c >= 0; ++i) c = nodes_[static_cast<size_t>(c)].NextSibling;
    return c;
  }
  auto it = children_.find(parent);
  if (it == children_.end()) {
    std::vector<int> list;
    list.reserve(static_cast<size_t>(p.ChildCount));
    for (int c = p.FirstChild; c >= 0; c = nodes_[static_cast<size_t>(c)].NextSibling)
      list.push_back(c);
    it = children_.emplace(parent, std::move(list)).first;
  }
  return it->second[static_cast<size_t>(row)];
}

QModelIndex ReportTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0) return QModelIndex();
  const int p = parent.isValid() ? static_cast<int>(parent.internalId()) : -1;
  const int c = ChildAt(p, row);
  return c < 0 ? QModelIndex() : createIndex(row, 0, static_cast<quintptr>(c));
}

QModelIndex ReportTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return QModelIndex();
  const int p = nodes_[static_cast<size_t>(child.internalId())].Parent;
  if (p < 0) return QModelIndex();
  // The parent's index needs the parent's own row among its siblings, so that it equals the one
  // index() makes.
  return createIndex(nodes_[static_cast<size_t>(p)].Row, 0, static_cast<quintptr>(p));
}

int ReportTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(top_.size());
  if (parent.column() != 0) return 0;
  return nodes_[static_cast<size_t>(parent.internalId())].ChildCount;
}

int ReportTreeModel::columnCount(const QModelIndex&) const { return 1; }

QString ReportTreeModel::Label(int node) const {
  if (node < 0 || node >= static_cast<int>(nodes_.size())) return QString();
  const Node& n = nodes_[static_cast<size_t>(node)];
  return text_.mid(n.TextOffset, n.TextLength);
}

// Expects a valid id, since unlike Label it does not check the range.
QString ReportTreeModel::ValueOf(int node) const {
  const int c = nodes_[static_cast<size_t>(node)].FirstChild;
  return c < 0 ? QString() : Label(c);
}

QString ReportTreeModel::Shown(int node) const {
  const QString label = Label(node);
  if (label != kCustomer) return label;
  // A customer says which one it is, so the user finds it without opening every node.
  QString number, name;
  // With a K1 value of 7 and a K4 value of ABC the result is "Kupac 7 ABC"; without K1 it is
  // "Kupac ABC", as the label already ends in a blank.
  for (int c = nodes_[static_cast<size_t>(node)].FirstChild; c >= 0;
       c = nodes_[static_cast<size_t>(c)].NextSibling) {
    const QString child = Label(c);
    if (child == QLatin1String("K1 "))
      number = ValueOf(c);
    else if (child == QLatin1String("K4 "))
      name = ValueOf(c);
  }
  QString shown = label + number;
  if (!name.isEmpty()) shown += (number.isEmpty() ? QString() : QStringLiteral(" ")) + name;
  return shown;
}

QVariant ReportTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const int node = static_cast<int>(index.internalId());
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Shown(node);
  return QVariant();
}

void ConfigureReportTree(QTreeView* t) {
  t->setHeaderHidden(true);
  t->setRootIsDecorated(true);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lets the view measure one row instead of every row.
  t->setUniformRowHeights(true);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
}

}  // namespace kavrel
