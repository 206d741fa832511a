#include "xml/gui/unitformxml.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include "model/core.h"
#include "xml/gui/reporttree.h"

TFormXML::TFormXML(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormXML"));
  setWindowTitle(QStringLiteral("XML"));
  resize(491, 449);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  TreeView1 = new QTreeView(this);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  kavrel::ConfigureReportTree(TreeView1);
  layout->addWidget(TreeView1, 1);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFixedHeight(34);
  auto* pl = new QVBoxLayout(panel);
  pl->setContentsMargins(4, 4, 4, 4);
  Edit1 = new QLineEdit(panel);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setReadOnly(true);
  QPalette pal = Edit1->palette();
  pal.setColor(QPalette::Base, palette().color(QPalette::Inactive, QPalette::Window));
  Edit1->setPalette(pal);
  pl->addWidget(Edit1);
  layout->addWidget(panel);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect r = s->availableGeometry();
    move(r.center() - QPoint(491 / 2, 449 / 2));
  }
}

void ShowXmlViewer(TKavrelCore& core, const QString& file, QWidget* parent) {
  xmlDoc* doc = ParseXmlFile(file);
  TFormXML form(parent);
  auto* sink = new kavrel::ReportTreeModel(&form);
  form.TreeView1->setModel(sink);
  // The walk also fills report tables. Those of the window already hold this report, and
  // adding the shown file's rows after them would double every customer and invoice that
  // "Editiraj" or a database write takes from them: the viewer fills tables of its own.
  TKavrelCore viewerCore(core.Fw, core.Prompts);
  sink->BeginUpdate();
  try {
    WalkXmlDocument(viewerCore, sink, doc);
  } catch (...) {
    sink->EndUpdate();
    FreeXmlDoc(doc);
    throw;
  }
  sink->EndUpdate();
  FreeXmlDoc(doc);
  form.Edit1->setText(file);
  form.exec();
}
