/*
 * Builds widget items as the walk reports them and returns each one's position in items_ as its
 * id. During an update top-level items are held back until the outermost EndUpdate, while children
 * attach at once to their parent, even one still waiting.
 */
#include "xml/gui/treesink.h"

void TTreeWidgetSink::Clear() {
  items_.clear();
  pendingTop_.clear();
  tree_->clear();
}

void TTreeWidgetSink::BeginUpdate() {
  if (depth_++ == 0) tree_->setUpdatesEnabled(false);
}

void TTreeWidgetSink::EndUpdate() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    // Top-level items go in as one batch: far cheaper than one insertion per item.
    if (!pendingTop_.isEmpty()) tree_->addTopLevelItems(pendingTop_);
    pendingTop_.clear();
    tree_->setUpdatesEnabled(true);
  }
}

int TTreeWidgetSink::AddItem(int parent, const QString& text) {
  QTreeWidgetItem* item;
  // Any other parent id makes a top-level item.
  if (parent >= 0 && parent < static_cast<int>(items_.size())) {
    item = new QTreeWidgetItem(items_[parent], QStringList(text));
  } else {
    item = new QTreeWidgetItem(QStringList(text));
    if (depth_ > 0)
      pendingTop_.append(item);
    else
      tree_->addTopLevelItem(item);
  }
  item->setToolTip(0, text);
  items_.push_back(item);
  return static_cast<int>(items_.size()) - 1;
}
