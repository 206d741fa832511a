// A QTreeWidget as the target of the XML walk.
#pragma once

#include <QTreeWidget>
#include <vector>

#include "xml/xmlreader.h"

// Nested updates are counted, so only the outermost pair acts on the widget.
class TTreeWidgetSink : public ITreeSink {
 public:
  explicit TTreeWidgetSink(QTreeWidget* tree) : tree_(tree) {}
  void Clear() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  int AddItem(int parent, const QString& text) override;

 private:
  QTreeWidget* tree_;
  // Indexed by the id AddItem returned.
  std::vector<QTreeWidgetItem*> items_;
  // Top-level items not yet in the tree.
  QList<QTreeWidgetItem*> pendingTop_;
  int depth_ = 0;
};
