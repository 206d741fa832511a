// The XML viewer window: the tree of a written report and its path.
#pragma once

#include <QDialog>

class QLineEdit;
class QTreeView;
class TKavrelCore;

class TFormXML : public QDialog {
  Q_OBJECT
 public:
  explicit TFormXML(QWidget* parent = nullptr);
  QTreeView* TreeView1;
  QLineEdit* Edit1;
};

// Parses file, fills a new viewer with the walk (which also feeds the datasets) and
// shows it modally; the window is destroyed when it closes. Errors go to the caller.
void ShowXmlViewer(TKavrelCore& core, const QString& file, QWidget* parent);
