// The window's widgets: layouts that follow the window's size, the menu, the keys.
#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/commands.h"
#include "app/unitformmain.h"
#include "xml/gui/reporttree.h"

namespace {

// The parent owns the button. The object name is what style sheets and findChild go by; with an
// empty accessible name, screen readers fall back to the caption.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption,
                    const QString& accessible) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAccessibleName(accessible);
  return b;
}

// The caller gives the panel its layout. Grouping controls under one widget lets ApplyMode show or
// hide a whole row with one call.
QWidget* Panel(QWidget* parent, const char* name) {
  auto* p = new QWidget(parent);
  p->setObjectName(QString::fromLatin1(name));
  return p;
}

}  // namespace

// RestoreWindowGeometry and SaveWindowGeometry both open the settings under this name; with
// another name, a geometry saved earlier would no longer be found.
const QString TFormMain::kSettingsName = QStringLiteral("BRENVIK_VAV_IVEV_1");

// Builds a new pair of labels on each call, since a widget can sit in only one parent and both the
// expert and the simple row show them. It reads fw_.Info, which must be filled in before BuildUi
// runs.
QWidget* TFormMain::MakerLabels(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* maker = new QLabel(QStringLiteral("Brenvik"), box);
  maker->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
  maker->setAlignment(Qt::AlignRight);
  auto* link = new QLabel(box);
  const QString url = fw_.Info.WebUrl;
  // The link shows only the host but leads to the full URL. Both are escaped because the label
  // reads the string as HTML, where a bare & or quote would break the tag.
  link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(url.toHtmlEscaped(), QUrl(url).host().toHtmlEscaped()));
  link->setOpenExternalLinks(true);
  link->setAlignment(Qt::AlignRight);
  link->setAccessibleName(QStringLiteral("Mrežna stranica"));
  l->addWidget(maker);
  l->addWidget(link);
  return box;
}

// Creates the controls of both modes at once; ApplyMode then decides which are visible, so it has
// to run after this. core_ must already exist, because the summary model is built from it. The
// signals are connected last, so nothing set while building reaches a handler.
void TFormMain::BuildUi() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(6, 0, 6, 0);
  v->setSpacing(4);

  Panel1 = new QLabel(central);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAlignment(Qt::AlignCenter);
  QFont f = Panel1->font();
  f.setBold(true);
  Panel1->setFont(f);
  v->addWidget(Panel1);

  // Expert mode: the steps one by one, then the two input files.
  pnlExpert1 = Panel(central, "pnlExpert1");
  auto* e1 = new QHBoxLayout(pnlExpert1);
  e1->setContentsMargins(0, 0, 0, 0);
  btnLoadXML = Button(pnlExpert1, "btnLoadXML", QStringLiteral("Pročitaj &XML"),
                      QStringLiteral("Pročitaj XML izvještaj"));
  btnLoadXLS = Button(pnlExpert1, "btnLoadXLS", QStringLiteral("Pročitaj &Excel"),
                      QStringLiteral("Pročitaj Excel radnu knjigu"));
  btnEditXLS = Button(pnlExpert1, "btnEditXLS", QStringLiteral("Edi&tiraj"),
                      QStringLiteral("Editiraj radnu knjigu u programu za tablice"));
  btnGenXML = Button(pnlExpert1, "btnGenXML", QStringLiteral("&Napravi XML"),
                     QStringLiteral("Napravi XML datoteku"));
  btnPrint =
      Button(pnlExpert1, "btnPrint", QStringLiteral("&Ispiši"), QStringLiteral("Ispiši izvještaj"));
  btnSTOP = Button(pnlExpert1, "btnSTOP", QStringLiteral("&STOP"),
                   QStringLiteral("Zaustavi korak koji traje"));
  // No step runs yet, so there is nothing to stop.
  btnSTOP->setEnabled(false);
  for (QPushButton* b : {btnLoadXML, btnLoadXLS, btnEditXLS, btnGenXML, btnPrint, btnSTOP}) {
    b->setMinimumHeight(34);
    e1->addWidget(b);
  }
  // The stretch takes up the free width and pushes the maker's labels to the right edge.
  e1->addStretch(1);
  e1->addWidget(MakerLabels(pnlExpert1));
  v->addWidget(pnlExpert1);

  pnlExpert2 = Panel(central, "pnlExpert2");
  auto* e2 = new QGridLayout(pnlExpert2);
  e2->setContentsMargins(0, 0, 0, 0);
  auto* label1 = new QLabel(QStringLiteral("&Ulazni XML:"), pnlExpert2);
  label1->setObjectName(QStringLiteral("Label1"));
  Edit1 = new QLineEdit(pnlExpert2);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setAccessibleName(QStringLiteral("Ulazni XML"));
  // The buddy makes Alt+U on the label put the cursor into this field; a label cannot take the
  // input itself.
  label1->setBuddy(Edit1);
  btnPickXML = Button(pnlExpert2, "btnPickXML", QStringLiteral("&Odaberi…"),
                      QStringLiteral("Odaberi ulazni XML"));
  auto* label2 = new QLabel(QStringLiteral("Ulazni Exce&l:"), pnlExpert2);
  label2->setObjectName(QStringLiteral("Label2"));
  Edit2 = new QLineEdit(pnlExpert2);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setAccessibleName(QStringLiteral("Ulazni Excel"));
  label2->setBuddy(Edit2);
  btnPickXLS = Button(pnlExpert2, "btnPickXLS", QStringLiteral("Oda&beri…"),
                      QStringLiteral("Odaberi ulazni Excel"));
  BitBtn1 = Button(pnlExpert2, "BitBtn1", QStringLiteral("&Primjeri"),
                   QStringLiteral("Vrati putove na primjere"));
  BitBtn1->setToolTip(QStringLiteral("Vraća oba puta na priložene primjere"));
  // A push button normally keeps a fixed height; Expanding lets this one fill both grid rows it
  // spans below.
  BitBtn1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  e2->addWidget(label1, 0, 0);
  e2->addWidget(Edit1, 0, 1);
  e2->addWidget(btnPickXML, 0, 2);
  e2->addWidget(label2, 1, 0);
  e2->addWidget(Edit2, 1, 1);
  e2->addWidget(btnPickXLS, 1, 2);
  e2->addWidget(BitBtn1, 0, 3, 2, 1);
  // Only the column with the path fields grows with the window; labels and buttons keep their
  // width.
  e2->setColumnStretch(1, 1);
  v->addWidget(pnlExpert2);

  // Simple mode: the three steps.
  pnlSimple = Panel(central, "pnlSimple");
  auto* s1 = new QHBoxLayout(pnlSimple);
  s1->setContentsMargins(0, 0, 0, 0);
  btnNewReport = Button(pnlSimple, "btnNewReport", QStringLiteral("&Novi izvještaj…"),
                        QStringLiteral("Novi izvještaj"));
  btnGenXMLSimple = Button(pnlSimple, "btnGenXMLSimple", QStringLiteral("Napravi &XML…"),
                           QStringLiteral("Napravi XML datoteku"));
  btnPrintSimple = Button(pnlSimple, "btnPrintSimple", QStringLiteral("&Ispiši…"),
                          QStringLiteral("Ispiši izvještaj"));
  // STOP in simple mode too: a long load must not leave the user waiting without a way out.
  btnSTOPSimple = Button(pnlSimple, "btnSTOPSimple", QStringLiteral("&STOP"),
                         QStringLiteral("Zaustavi korak koji traje"));
  btnSTOPSimple->setEnabled(false);
  for (QPushButton* b : {btnNewReport, btnGenXMLSimple, btnPrintSimple, btnSTOPSimple}) {
    b->setMinimumHeight(40);
    // STOP stays narrow beside the three steps, which share a minimum width.
    b->setMinimumWidth(b == btnSTOPSimple ? 64 : 150);
    s1->addWidget(b);
  }
  s1->addStretch(1);
  s1->addWidget(MakerLabels(pnlSimple));
  v->addWidget(pnlSimple);

  // What an empty window asks of the user first.
  lblGuide = new QLabel(central);
  lblGuide->setObjectName(QStringLiteral("lblGuide"));
  lblGuide->setWordWrap(true);
  // The label always reads its text as HTML, so plain text put into it needs its markup characters
  // escaped.
  lblGuide->setTextFormat(Qt::RichText);
  lblGuide->setAccessibleName(QStringLiteral("Upute"));
  v->addWidget(lblGuide);

  // The report: tree and totals side by side over the run log; the user moves the borders.
  auto* split = new QSplitter(Qt::Vertical, central);
  split->setObjectName(QStringLiteral("splitMain"));
  // The user can move the border but not drag either part down to nothing.
  split->setChildrenCollapsible(false);
  Panel4 = Panel(split, "Panel4");
  auto* h = new QHBoxLayout(Panel4);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(4);
  auto* splitReport = new QSplitter(Qt::Horizontal, Panel4);
  splitReport->setObjectName(QStringLiteral("splitReport"));
  splitReport->setChildrenCollapsible(false);
  TreeView1 = new QTreeView(splitReport);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setAccessibleName(QStringLiteral("Stablo izvještaja"));
  kavrel::ConfigureReportTree(TreeView1);
  // setModel does not take ownership, so the window is the model's parent and deletes it. The same
  // holds for the summary model below.
  Tree = new kavrel::ReportTreeModel(this);
  TreeView1->setModel(Tree);
  grdTijeloBuf = new QTableView(splitReport);
  grdTijeloBuf->setObjectName(QStringLiteral("grdTijeloBuf"));
  grdTijeloBuf->setAccessibleName(QStringLiteral("Zbrojevi izvještaja"));
  Summary = new TSummaryModel(core_->Summary, this);
  grdTijeloBuf->setModel(Summary);
  // The totals are for reading only; a click selects the whole row.
  grdTijeloBuf->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdTijeloBuf->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab goes on to the next control; the arrows move inside the grid.
  grdTijeloBuf->setTabKeyNavigation(false);
  TreeView1->setTabKeyNavigation(false);
  grdTijeloBuf->verticalHeader()->setDefaultSectionSize(20);
  grdTijeloBuf->setColumnWidth(0, 200);
  grdTijeloBuf->setColumnWidth(1, 100);
  // The first two columns start at set widths and the last one fills what remains of the grid.
  grdTijeloBuf->horizontalHeader()->setStretchLastSection(true);
  splitReport->addWidget(TreeView1);
  splitReport->addWidget(grdTijeloBuf);
  // The factors share the width 2 to 3 in favour of the totals. In simple mode the tree is hidden
  // and the totals get all of it.
  splitReport->setStretchFactor(0, 2);
  splitReport->setStretchFactor(1, 3);
  h->addWidget(splitReport, 1);

  pnlAdmin = new QWidget(Panel4);
  pnlAdmin->setObjectName(QStringLiteral("pnlAdmin"));
  // The selector by object name keeps the colour on the panel itself; without it the buttons
  // inside would inherit the background. It must match the name set above.
  pnlAdmin->setStyleSheet(QStringLiteral("#pnlAdmin { background: #f0e0c0; }"));
  auto* a = new QVBoxLayout(pnlAdmin);
  a->setContentsMargins(4, 4, 4, 4);
  a->setSpacing(2);
  // The administrator's steps keep their English step names, as the run log does.
  const char* adminNames[] = {"btnAdmin_1", "btnAdmin_2", "btnAdmin_3", "btnAdmin_4",
                              "btnAdmin_5", "btnAdmin_6", "btnAdmin_7"};
  const QString adminCaptions[] = {QStringLiteral("&1 Load XML"), QStringLiteral("&2 XLS paste"),
                                   QStringLiteral("&3 XLS load"), QStringLiteral("&4 DB"),
                                   QStringLiteral("&5 DB calc"),  QStringLiteral("&6 Gen XML"),
                                   QStringLiteral("&7 Stop")};
  // These are the addresses of the member pointers, so the loop below fills the members
  // themselves. The three arrays run in parallel: entry i of each describes the same button.
  QPushButton** admin[] = {&btnAdmin_1, &btnAdmin_2, &btnAdmin_3, &btnAdmin_4,
                           &btnAdmin_5, &btnAdmin_6, &btnAdmin_7};
  // mid(1) drops the leading & from the accessible name: "&1 Load XML" is read out as "1 Load
  // XML". A caption with its & elsewhere would lose its first letter instead.
  for (int i = 0; i < 7; ++i) {
    *admin[i] = Button(pnlAdmin, adminNames[i], adminCaptions[i], adminCaptions[i].mid(1));
    a->addWidget(*admin[i]);
  }
  a->addStretch(1);
  // The panel starts hidden and ApplyMode does not touch it, so its visibility is independent of
  // the expert mode.
  pnlAdmin->hide();
  h->addWidget(pnlAdmin);
  split->addWidget(Panel4);

  Memo1 = new QPlainTextEdit(split);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setAccessibleName(QStringLiteral("Zapis rada"));
  Memo1->setReadOnly(true);
  // Tab leaves the log for the next control, as it does in the tree and the grid.
  Memo1->setTabChangesFocus(true);
  // Each line of the log stays on one row, and long ones scroll sideways.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: lime; }"));
  QFont mono(QStringLiteral("Monospace"));
  // Where no font is called "Monospace", the hint makes Qt choose another typewriter font, so
  // columns in the log still line up.
  mono.setStyleHint(QFont::TypeWriter);
  Memo1->setFont(mono);
  split->addWidget(Memo1);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  // The splitter is the only item with a stretch factor, so it takes the height the rows above
  // leave.
  v->addWidget(split, 1);

  // Hidden diagnostic and scratch controls.
  ListBox1 = new QListWidget(central);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->hide();
  Button7 = Button(central, "Button7", QStringLiteral("Provjeri XML"), QString());
  Button7->hide();
  btnExcelLoad = Button(central, "btnExcelLoad", QStringLiteral("Učitaj Excel"), QString());
  btnExcelLoad->hide();
  Edit3 = new QLineEdit(QStringLiteral("Edit3"), central);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  Edit3->hide();

  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setAccessibleName(QStringLiteral("Napredak koraka"));
  Progress->setMinimumWidth(220);
  Progress->setRange(0, 100);
  // Qt replaces %p with the percentage, so 45 of 100 reads "45 %".
  Progress->setFormat(QStringLiteral("%p %"));
  // Hidden before it is added, the bar stays hidden in the status bar until something shows it. As
  // a permanent widget it is not covered by passing messages. The same goes for btnCheck.
  Progress->hide();
  statusBar()->addPermanentWidget(Progress);
  btnCheck = new QPushButton(this);
  btnCheck->setObjectName(QStringLiteral("btnCheck"));
  btnCheck->setAccessibleName(QStringLiteral("Stanje izvještaja i provjere"));
  btnCheck->setFlat(true);
  btnCheck->hide();
  statusBar()->addPermanentWidget(btnCheck);

  // The menu must exist before ApplyMode runs, which uses its actions without checking them for
  // null.
  BuildMenu();

  // The timer is started before its timeout is connected further down. That loses nothing, as a
  // timeout is delivered only by the event loop, after this method has returned.
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(300);
  // It only copies a status while CurrentTable names a table being written.
  Timer2->start();

  RestoreWindowGeometry();

  // The lambdas drop the checked flag that clicked carries, which the handlers do not take.
  connect(btnLoadXML, &QPushButton::clicked, this, [this] { btnLoadXMLClick(); });
  connect(btnLoadXLS, &QPushButton::clicked, this, [this] { btnLoadXLSClick(); });
  connect(btnEditXLS, &QPushButton::clicked, this, [this] { btnEditXLSClick(); });
  connect(btnGenXML, &QPushButton::clicked, this, [this] { btnGenXMLClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnPrintSimple, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  // The STOP buttons of both modes and the menu's Escape action share one handler, so they behave
  // alike.
  connect(btnSTOP, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(btnSTOPSimple, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(btnCheck, &QPushButton::clicked, this, [this] { btnCheckClick(); });
  connect(btnNewReport, &QPushButton::clicked, this, [this] { btnNewReportClick(); });
  connect(btnGenXMLSimple, &QPushButton::clicked, this, [this] { btnGenXMLSimpleClick(); });
  connect(btnPickXML, &QPushButton::clicked, this, [this] { btnPickXMLClick(); });
  connect(btnPickXLS, &QPushButton::clicked, this, [this] { btnPickXLSClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  // The commands let errors no step foresaw out as exceptions, and Qt does not support exceptions
  // passing through its event loop. Calls that go straight to a command therefore run inside
  // Guard.
  connect(btnExcelLoad, &QPushButton::clicked, this,
          [this] { Guard([this] { ExcelLoad(*core_); }); });
  connect(btnAdmin_1, &QPushButton::clicked, this, [this] {
    Guard([this] {
      // Emptied first, so that a second click does not list the catalogue's names twice.
      ListBox1->clear();
      for (const TXInfo& e : core_->Catalogue.Entries) ListBox1->addItem(e.Name);
      CmdAdminLoadXml(*core_, Tree);
    });
  });
  connect(btnAdmin_2, &QPushButton::clicked, this,
          [this] { Guard([this] { CmdAdminXlsPaste(*core_); }); });
  connect(btnAdmin_3, &QPushButton::clicked, this,
          [this] { Guard([this] { CmdAdminXlsLoad(*core_, Tree); }); });
  connect(btnAdmin_4, &QPushButton::clicked, this,
          [this] { Guard([this] { CmdAdminDb(*core_); }); });
  connect(btnAdmin_5, &QPushButton::clicked, this,
          [this] { Guard([this] { CmdAdminCalc(*core_); }); });
  connect(btnAdmin_6, &QPushButton::clicked, this,
          [this] { Guard([this] { CmdAdminGenXml(*core_); }); });
  // Stopping only sets a flag that the running step looks at, so it needs no Guard.
  connect(btnAdmin_7, &QPushButton::clicked, this, [this] { CmdStop(*core_); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  // textChanged also fires when code sets the text, not just on typing, so a path put into the
  // field reaches core_ by itself. The reverse does not hold: a path assigned directly to core_
  // does not show in the field.
  connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) { core_->XmlPath = t; });
  connect(Edit2, &QLineEdit::textChanged, this,
          [this](const QString& t) { core_->WorkbookPath = t; });
}

void TFormMain::BuildMenu() {
  // Creates one menu entry and returns it, so that a member can keep the action for enabling,
  // hiding or checking it later. The connection holds its own copy of run, so the caller's
  // temporary lambda may go.
  auto add = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& key,
                    const std::function<void()>& run) {
    QAction* act = menu->addAction(text);
    act->setObjectName(QString::fromLatin1(name));
    // An empty sequence means the entry has no key of its own.
    if (!key.isEmpty()) act->setShortcut(key);
    act->setShortcutContext(Qt::WindowShortcut);
    connect(act, &QAction::triggered, this, run);
    return act;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Datoteka"));
  file->setObjectName(QStringLiteral("mnuFile"));
  actNewReport = add(file, "actNewReport", QStringLiteral("&Novi izvještaj…"),
                     QKeySequence(Qt::CTRL | Qt::Key_O), [this] { btnNewReportClick(); });
  actLoadXml = add(file, "actLoadXml", QStringLiteral("&Pročitaj XML"), QKeySequence(),
                   [this] { btnLoadXMLClick(); });
  actLoadXls = add(file, "actLoadXls", QStringLiteral("Pročitaj &Excel"), QKeySequence(),
                   [this] { btnLoadXLSClick(); });
  actEditXls = add(file, "actEditXls", QStringLiteral("E&ditiraj Excel"), QKeySequence(),
                   [this] { btnEditXLSClick(); });
  file->addSeparator();
  // The mode is read when the action is triggered, not when the menu is built, so one entry and
  // one Ctrl+S serve both modes without reconnecting.
  actGenXml =
      add(file, "actGenXml", QStringLiteral("Napravi &XML…"), QKeySequence(Qt::CTRL | Qt::Key_S),
          [this] { ExpertMode ? btnGenXMLClick() : btnGenXMLSimpleClick(); });
  actPrint = add(file, "actPrint", QStringLiteral("&Ispiši…"), QKeySequence(Qt::CTRL | Qt::Key_P),
                 [this] { btnPrintClick(); });
  actStop = add(file, "actStop", QStringLiteral("&Zaustavi"), QKeySequence(Qt::Key_Escape),
                [this] { StopClick(); });
  // While the action is disabled its Escape key is dead too, so Escape does nothing in a window at
  // rest.
  actStop->setEnabled(false);
  file->addSeparator();
  actQuit = add(file, "actQuit", QStringLiteral("&Kraj"), QKeySequence(Qt::CTRL | Qt::Key_Q),
                [this] { close(); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("Pri&kaz"));
  view->setObjectName(QStringLiteral("mnuView"));
  MenuItem1 = add(view, "MenuItem1", QStringLiteral("&Stručni način"),
                  QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ToggleMode(); });
  // Choosing the entry makes Qt flip its check mark before ToggleMode runs; ApplyMode then sets
  // the mark from ExpertMode, which keeps the two in step.
  MenuItem1->setCheckable(true);

  QMenu* help = menuBar()->addMenu(QStringLiteral("Po&moć"));
  help->setObjectName(QStringLiteral("mnuHelpMenu"));
  mnuHelp = add(help, "mnuHelp", QStringLiteral("&Pomoć"), QKeySequence(Qt::Key_F1),
                [this] { mnuHelpClick(); });

  // F10 opens the menu, as in other desktop programs.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  f10->setObjectName(QStringLiteral("shortcutMenu"));
  connect(f10, &QShortcut::activated, this, [this] {
    const QList<QAction*> menus = menuBar()->actions();
    // first() must not be called on an empty list.
    if (menus.isEmpty()) return;
    menuBar()->setFocus(Qt::ShortcutFocusReason);
    menuBar()->setActiveAction(menus.first());
  });
}

// Brings every control that depends on the mode in line with ExpertMode, which it reads but does
// not change, so calling it again is harmless. It needs the widgets and actions that BuildUi
// creates.
void TFormMain::ApplyMode() {
  pnlSimple->setVisible(!ExpertMode);
  pnlExpert1->setVisible(ExpertMode);
  pnlExpert2->setVisible(ExpertMode);
  TreeView1->setVisible(ExpertMode);
  // A hidden action cannot be triggered, so these steps are out of reach in simple mode, where the
  // fields for their input files are hidden as well.
  for (QAction* a : {actLoadXml, actLoadXls, actEditXls}) a->setVisible(ExpertMode);
  // setChecked does not emit triggered, so this does not call ToggleMode again.
  MenuItem1->setChecked(ExpertMode);
  Panel1->setText(ExpertMode ? QStringLiteral("Stručni način")
                             : QStringLiteral("Jednostavni način"));
  Panel1->setStyleSheet(ExpertMode ? QStringLiteral("color: red;")
                                   : QStringLiteral("color: green;"));
  UpdateGuide();
}

// Without a saved geometry the value is an empty byte array, which restoreGeometry refuses; the
// window then gets a default size in the middle of the primary screen.
void TFormMain::RestoreWindowGeometry() {
  QSettings reg(QSettings::NativeFormat, QSettings::UserScope, kSettingsName);
  if (restoreGeometry(reg.value(QStringLiteral("WindowGeometry")).toByteArray())) return;
  QSize size(880, 680);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect free = s->availableGeometry();
    // A small screen cuts the default down: 800 x 600 free gives a window of that size. With 1920
    // x 1040 free from the origin it stays 880 x 680, the centre is (959, 519) and the top left
    // corner lands at (519, 179).
    size = size.boundedTo(free.size());
    resize(size);
    move(free.center() - QPoint(size.width() / 2, size.height() / 2));
    return;
  }
  // With no screen to measure, only the size is set and the position is left to the system.
  resize(size);
}

void TFormMain::SaveWindowGeometry() {
  QSettings reg(QSettings::NativeFormat, QSettings::UserScope, kSettingsName);
  // The key must be the one RestoreWindowGeometry reads. The value is Qt's own binary form,
  // holding position and size along with the maximized state, and is meant only for
  // restoreGeometry.
  reg.setValue(QStringLiteral("WindowGeometry"), saveGeometry());
}
