// The report tree without a widget item per node: the walk's nodes kept in compact arrays and
// shown through a model whose indexes the view asks for only when it draws or expands them.
// A report of 100,000 invoices has about two million nodes; as widget items they took a
// minute and gigabytes, here a few bytes each.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <unordered_map>
#include <vector>

#include "xml/xmlreader.h"

class QTreeView;

namespace kavrel {

class ReportTreeModel : public QAbstractItemModel, public ITreeSink {
  Q_OBJECT
 public:
  explicit ReportTreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

  // ITreeSink: the walk's items, added in document order.
  void Clear() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  int AddItem(int parent, const QString& text) override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  int NodeCount() const { return static_cast<int>(nodes_.size()); }
  // The label the walk gave a node.
  QString Label(int node) const;
  // What the tree shows for a node: a customer also shows its number and name.
  QString Shown(int node) const;

 private:
  struct Node {
    int Parent = -1;
    int FirstChild = -1;
    int LastChild = -1;
    int NextSibling = -1;
    int ChildCount = 0;
    int Row = 0;  // among its siblings
    qsizetype TextOffset = 0;
    int TextLength = 0;
  };
  int ChildAt(int parent, int row) const;
  // The text of a node's first child (an element's value), "" when there is none.
  QString ValueOf(int node) const;

  std::vector<Node> nodes_;
  std::vector<int> top_;
  QString text_;  // every label, one after the other
  // Children of nodes with many (a report's customers) for direct access by row, made when
  // the view first asks.
  mutable std::unordered_map<int, std::vector<int>> children_;
  int updateDepth_ = 0;
};

// The settings both report trees share: read-only, no header, buttons, uniform rows.
void ConfigureReportTree(QTreeView* t);

}  // namespace kavrel
