/*
 * Builds and runs the main window: it creates the widgets in code, sends their clicks to the
 * command functions, and answers as the prompt and progress handler the core was given. A command
 * click passes through Guard, which copies the paths to the core, refuses a second command while
 * one runs, and turns exceptions into messages. While a command works, the core calls back through
 * the On... methods, which redraw the summary, log, progress bar and check button. The core has to
 * exist before the widgets, because the summary model is built on its table. Closing during a
 * command only asks it to stop; Guard closes the window afterwards.
 */
#include "app/unitformmain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "app/commands.h"
#include "calc/summary.h"
#include "excel/xlsimport.h"
#include "print/gui/printpreview.h"
#include "util/amount.h"
#include "util/fw_error.h"
#include "xml/gui/reporttree.h"
#include "xml/gui/unitformxml.h"

namespace {

const QString kTitle = QStringLiteral("Kavrel");
const QString kVersion = QStringLiteral("2.2");

// Places a button at fixed coordinates inside parent, which also owns it. The panels that hold
// these buttons have no layout, so a wider caption or an extra button means working out the
// neighbouring x values by hand.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                    int h = 28) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, w, h);
  return b;
}

// Only the height is fixed; the width comes from the layout the caller adds the panel to.
QWidget* Panel(QWidget* parent, const char* name, int height) {
  auto* p = new QWidget(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setFixedHeight(height);
  return p;
}

// Qt's filter form from the "Caption|*.a;*.b" form the commands use.
QString QtFilter(const QString& filter) {
  // "Excel datoteke|*.xls;*.xlsx" becomes "Excel datoteke (*.xls *.xlsx)": Qt wants the patterns
  // in parentheses and separated by spaces, not semicolons. Only the first caption and pattern
  // pair is used; further pairs in the string would be dropped.
  const QString caption = filter.section('|', 0, 0);
  QString patterns = filter.section('|', 1, 1);
  patterns.replace(';', ' ');
  return caption + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

// The check's list: one row a finding, the place and the value as typed. With errors and
// offerSave, "Spremi ipak" is the explicit choice to write anyway.
class TFindingsDialog : public QDialog {
 public:
  // The whole dialog is built here and the findings are copied into table items, so the list is
  // not needed once the constructor returns. The result of exec() is 2 for "Spremi ipak",
  // QDialog::Accepted (1) for "Nastavi" or "Zatvori", and QDialog::Rejected (0) for "Odustani" or
  // Escape; ConfirmFindings depends on these values.
  TFindingsDialog(QWidget* parent, const kavrel::Findings& findings, bool offerSave)
      : QDialog(parent) {
    setObjectName(QStringLiteral("FindingsDialog"));
    const int errors = kavrel::CountOf(findings, kavrel::Severity::Error);
    const int warnings = kavrel::CountOf(findings, kavrel::Severity::Warning);
    setWindowTitle(QStringLiteral("Provjera izvještaja"));
    auto* v = new QVBoxLayout(this);
    auto* head = new QLabel(this);
    head->setWordWrap(true);
    // One error is enough for the stern text, however many warnings there are; with none, the user
    // is only asked to look the warnings over.
    head->setText(errors > 0 ? QStringLiteral("Provjera: %1. Porezna uprava odbila bi ovakvu "
                                              "datoteku: ispravite greške u izvoru i učitajte ga "
                                              "ponovno.")
                                   .arg(kavrel::CountsText(errors, warnings))
                             : QStringLiteral("Provjera: %1. Provjerite upozorenja prije predaje.")
                                   .arg(kavrel::CountsText(errors, warnings)));
    v->addWidget(head);
    auto* table = new QTableWidget(static_cast<int>(findings.size()), 6, this);
    table->setObjectName(QStringLiteral("FindingsTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Vrsta"), QStringLiteral("Mjesto"),
                                      QStringLiteral("Polje"), QStringLiteral("Vrijednost"),
                                      QStringLiteral("Što je pogrešno"),
                                      QStringLiteral("Kako ispraviti")});
    for (int i = 0; i < static_cast<int>(findings.size()); ++i) {
      const kavrel::Finding& f = findings[static_cast<size_t>(i)];
      // Empty parts are left out so that no stray commas appear: place "redak 12", no customer and
      // invoice "7" give "redak 12, račun 7".
      QStringList where;
      for (const QString& w : {f.Place, f.Customer})
        if (!w.isEmpty()) where << w;
      if (!f.Invoice.isEmpty()) where << QStringLiteral("račun ") + f.Invoice;
      const QString cells[] = {kavrel::SeverityWord(f.Level),
                               where.join(QStringLiteral(", ")),
                               f.Field,
                               f.Value,
                               f.Problem,
                               f.Fix};
      for (int c = 0; c < 6; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        // The tooltip repeats the cell, so text cut off by a narrow column can still be read in
        // full.
        item->setToolTip(cells[c]);
        // Only the first cell of an error row is red; the rest keeps the normal colour so that
        // long sentences stay readable.
        if (f.Level == kavrel::Severity::Error && c == 0) item->setForeground(Qt::red);
        table->setItem(i, c, item);
      }
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    table->resizeColumnsToContents();
    // What is wrong and how to mend it are sentences: they wrap in columns of their own
    // width instead of running off the dialog.
    for (int c : {1, 4, 5})
      if (table->columnWidth(c) > 230) table->setColumnWidth(c, 230);
    table->horizontalHeader()->setStretchLastSection(true);
    // Row heights are worked out after the column widths, because a sentence wrapped at 230 pixels
    // needs more lines than the same sentence at its full width.
    table->resizeRowsToContents();
    v->addWidget(table, 1);
    auto* buttons = new QDialogButtonBox(this);
    // There are three sets of buttons: errors before a save offer "Spremi ipak" or "Odustani",
    // warnings alone offer "Nastavi" or "Odustani", and a list opened just for reading has
    // "Zatvori".
    if (offerSave && errors > 0) {
      QPushButton* save =
          buttons->addButton(QStringLiteral("Spremi ipak"), QDialogButtonBox::DestructiveRole);
      save->setObjectName(QStringLiteral("btnSaveAnyway"));
      // Writing a file with errors takes a deliberate click: Enter and Escape cancel.
      save->setAutoDefault(false);
      // A button with the destructive role triggers neither accepted() nor rejected() of the
      // button box, so it needs its own connection. The 2 keeps this answer apart from Accepted
      // (1) and Rejected (0).
      connect(save, &QPushButton::clicked, this, [this] { done(2); });
      QPushButton* cancel =
          buttons->addButton(QStringLiteral("Odustani"), QDialogButtonBox::RejectRole);
      cancel->setObjectName(QStringLiteral("btnCancel"));
      cancel->setDefault(true);
      cancel->setFocus();
    } else if (offerSave) {
      buttons->addButton(QStringLiteral("Nastavi"), QDialogButtonBox::AcceptRole);
      buttons->addButton(QStringLiteral("Odustani"), QDialogButtonBox::RejectRole);
    } else {
      buttons->addButton(QStringLiteral("Zatvori"), QDialogButtonBox::AcceptRole);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    resize(1000, 460);
  }
};

}  // namespace

// Gives the plain description for a summary row's Naziv, used for the third column and the
// tooltip. The keys must match Naziv to the letter, including the colon in "Ukupno računa:"; an
// unknown name gives an empty string, so a renamed row loses its description without any error.
QString TSummaryModel::Caption(const QString& naziv) {
  static const QHash<QString, QString> kCaptions = {
      {QStringLiteral("UkupanIznosRacunaObrasca"), QStringLiteral("Ukupan iznos računa bez PDV-a")},
      {QStringLiteral("UkupanIznosPdvObrasca"), QStringLiteral("Ukupan iznos PDV-a")},
      {QStringLiteral("UkupanIznosRacunaSPdvObrasca"),
       QStringLiteral("Ukupan iznos računa s PDV-om")},
      {QStringLiteral("UkupniPlaceniIznosRacunaObrasca"), QStringLiteral("Ukupno plaćeni iznos")},
      {QStringLiteral("NeplaceniIznosRacunaObrasca"), QStringLiteral("Ukupno neplaćeni iznos")},
      {QStringLiteral("OPZUkupanIznosRacunaSPdv"),
       QStringLiteral("Iznos računa s PDV-om iz obrasca (OPZ)")},
      {QStringLiteral("OPZUkupanIznosPdv"), QStringLiteral("Iznos PDV-a iz obrasca (OPZ)")},
      {QStringLiteral("Ukupno računa:"), QStringLiteral("Broj računa u izvještaju")},
      {QStringLiteral("Ukupno kupaca:"), QStringLiteral("Broj kupaca u izvještaju")},
  };
  return kCaptions.value(naziv);
}

// A valid parent means the view is asking for children of a cell. A flat table has none, so both
// counts answer 0 there.
int TSummaryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : buf_.RecordCount();
}

int TSummaryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

// Column 0 is the name and column 2 its description; column 1, the amount, is what remains after
// those two checks. For the amount Cents wins over Vrijednost, and a row with neither shows an
// empty cell rather than a zero.
QVariant TSummaryModel::data(const QModelIndex& index, int role) const {
  // The row is checked against the current count because the table can shrink before the view has
  // been told through Reset.
  if (!index.isValid() || index.row() >= buf_.RecordCount()) return QVariant();
  const TSummaryRow& r = buf_.Rows[index.row()];
  if (role == Qt::DisplayRole) {
    if (index.column() == 0) return r.Naziv;
    if (index.column() == 2) return Caption(r.Naziv);
    // Always local notation: the user checks the totals as a bookkeeper writes them.
    if (r.Cents) {
      const TFW_FormatInfo& f = UtilsInfo().LocalFormat;
      return kavrel::CentsText(*r.Cents, f.DecimalSeparator, f.ThousandSeparator);
    }
    if (!r.Vrijednost) return QString();
    // Counts have no decimals and amounts have two: with a point for thousands and a comma for
    // decimals, a count of 1234 reads 1.234 and an amount of 1234.5 reads 1.234,50.
    return FormatFloat(r.IsCount ? QStringLiteral("#,##0") : QStringLiteral("#,##0.00"),
                       *r.Vrijednost, UtilsInfo().LocalFormat);
  }
  if (role == Qt::ToolTipRole) return Caption(r.Naziv);
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return QVariant();
}

QVariant TSummaryModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole) {
    static const QString kTitles[] = {QStringLiteral("NAZIV"), QStringLiteral("VRIJEDNOST"),
                                      QStringLiteral("OPIS")};
    // The range check keeps a section outside 0 to 2 from reading past the three titles.
    return section >= 0 && section < 3 ? kTitles[section] : QString();
  }
  return QAbstractTableModel::headerData(section, o, role);
}

// The order matters. The core comes first because BuildUi hands core_->Summary to the grid's
// model. The widgets come before StartUp because the core holds this window as its prompt handler,
// and the handlers write to Memo1, Progress, btnCheck and the grid. The paths are read after
// StartUp, which sets them.
TFormMain::TFormMain(TFW_Framework& fw, QWidget* parent) : QMainWindow(parent), fw_(fw) {
  setObjectName(QStringLiteral("FormMain"));
  core_ = std::make_unique<TKavrelCore>(fw_, *this);
  BuildUi();

  // Creation, in the order the program has always followed.
  ExpertMode = false;
  ApplyMode();
  setWindowTitle(kTitle);
  core_->StartUp();  // old project database deleted, system format, sample paths, summary
  // The rows are defined after StartUp, and the Reset at the end of the constructor makes the grid
  // read them.
  DefineSummaryFields(core_->Summary);
  Edit1->setText(core_->XmlPath);
  Edit2->setText(core_->WorkbookPath);
  // Admin mode comes from the settings the framework has already read; UpdateTitle then shows or
  // hides pnlAdmin to match.
  AdminMode = fw_.Info.AdminMode;
  UpdateTitle();
  Summary->Reset();
}

TFormMain::~TFormMain() = default;

// Called once for each of the two button panels, since a widget can have only one parent. The
// visible link text is just the host of WebUrl, while the whole address stays in the href.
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
  // Both values are escaped because the label reads the string as rich text: a bare & or quote in
  // the address would break the tag.
  link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(url.toHtmlEscaped(), QUrl(url).host().toHtmlEscaped()));
  link->setOpenExternalLinks(true);
  link->setAlignment(Qt::AlignRight);
  l->addWidget(maker);
  l->addWidget(link);
  // In a window 706 wide the box starts at x = 706 - 160 - 8 = 538 and ends at 698. The STOP
  // buttons end at 534 and 538, so a wider button there would run under the labels.
  box->setGeometry(706 - 160 - 8, 4, 160, 36);
  return box;
}

// Creates the widgets, then the window's size and flags, then the connections. Each widget is
// parented as it is made, so Qt deletes them with the window and the pointers kept as members must
// not be deleted by hand.
void TFormMain::BuildUi() {
  // 706 x 662 outside, not resizable, centred.
  auto* central = new QWidget(this);
  setCentralWidget(central);
  // The rows have fixed heights, and Memo1 with stretch 1 takes what is left. Hidden panels give
  // up their space: the expert rows need 24 + 72 + 66 + 268 = 430 pixels and the simple ones 24 +
  // 66 + 268 = 358, so the log is 72 pixels taller in simple mode.
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  Panel1 = new QLabel(central);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(24);
  Panel1->setAlignment(Qt::AlignCenter);
  QFont f = Panel1->font();
  f.setBold(true);
  Panel1->setFont(f);
  v->addWidget(Panel1);

  pnlExpert1 = Panel(central, "pnlExpert1", 72);
  btnLoadXML = Button(pnlExpert1, "btnLoadXML", QStringLiteral("Pročitaj XML"), 8, 22, 100, 36);
  btnLoadXLS = Button(pnlExpert1, "btnLoadXLS", QStringLiteral("Pročitaj Excel"), 112, 22, 100, 36);
  btnEditXLS = Button(pnlExpert1, "btnEditXLS", QStringLiteral("Editiraj"), 216, 22, 80, 36);
  btnGenXML = Button(pnlExpert1, "btnGenXML", QStringLiteral("Napravi XML"), 300, 22, 100, 36);
  btnPrint = Button(pnlExpert1, "btnPrint", QStringLiteral("Ispiši"), 404, 22, 70, 36);
  btnSTOP = Button(pnlExpert1, "btnSTOP", QStringLiteral("STOP"), 478, 22, 56, 36);
  // Off until OnBusy(true); the same holds for btnSTOPSimple.
  btnSTOP->setEnabled(false);
  MakerLabels(pnlExpert1);
  v->addWidget(pnlExpert1);

  pnlExpert2 = Panel(central, "pnlExpert2", 66);
  auto* label1 = new QLabel(QStringLiteral("Pročitaj XML:"), pnlExpert2);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setGeometry(8, 8, 96, 24);
  Edit1 = new QLineEdit(pnlExpert2);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(104, 8, 480, 24);
  btnPickXML = Button(pnlExpert2, "btnPickXML", QStringLiteral("..."), 588, 8, 28, 24);
  auto* label2 = new QLabel(QStringLiteral("Pročitaj Excel:"), pnlExpert2);
  label2->setObjectName(QStringLiteral("Label2"));
  label2->setGeometry(8, 36, 96, 24);
  Edit2 = new QLineEdit(pnlExpert2);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setGeometry(104, 36, 480, 24);
  btnPickXLS = Button(pnlExpert2, "btnPickXLS", QStringLiteral("..."), 588, 36, 28, 24);
  BitBtn1 = Button(pnlExpert2, "BitBtn1", QStringLiteral("Defaults"), 624, 8, 74, 52);
  v->addWidget(pnlExpert2);

  pnlSimple = Panel(central, "pnlSimple", 66);
  btnNewReport =
      Button(pnlSimple, "btnNewReport", QStringLiteral("Novi izvještaj..."), 8, 14, 150, 40);
  btnGenXMLSimple =
      Button(pnlSimple, "btnGenXMLSimple", QStringLiteral("Napravi XML..."), 166, 14, 150, 40);
  btnPrintSimple =
      Button(pnlSimple, "btnPrintSimple", QStringLiteral("Ispiši.."), 324, 14, 150, 40);
  // STOP in simple mode too: a long load must not leave the user waiting without a way out.
  btnSTOPSimple = Button(pnlSimple, "btnSTOPSimple", QStringLiteral("STOP"), 482, 14, 56, 40);
  btnSTOPSimple->setEnabled(false);
  MakerLabels(pnlSimple);
  v->addWidget(pnlSimple);

  Panel4 = Panel(central, "Panel4", 268);
  auto* h = new QHBoxLayout(Panel4);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  TreeView1 = new QTreeView(Panel4);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  // The tree has a fixed width and the grid beside it stretches, so the grid fills the whole row
  // when ApplyMode hides the tree.
  TreeView1->setFixedWidth(344);
  kavrel::ConfigureReportTree(TreeView1);
  Tree = new kavrel::ReportTreeModel(this);
  TreeView1->setModel(Tree);
  h->addWidget(TreeView1);
  grdTijeloBuf = new QTableView(Panel4);
  grdTijeloBuf->setObjectName(QStringLiteral("grdTijeloBuf"));
  // The model shows the core's own summary table and does not notice changes to it. After the rows
  // change somebody has to call Summary->Reset(), as OnSummaryChanged does.
  Summary = new TSummaryModel(core_->Summary, this);
  grdTijeloBuf->setModel(Summary);
  grdTijeloBuf->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdTijeloBuf->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdTijeloBuf->verticalHeader()->setDefaultSectionSize(20);
  grdTijeloBuf->setColumnWidth(0, 200);
  grdTijeloBuf->setColumnWidth(1, 100);
  grdTijeloBuf->horizontalHeader()->setStretchLastSection(true);
  h->addWidget(grdTijeloBuf, 1);
  v->addWidget(Panel4);

  // A child of Panel4 but not part of its layout, so it floats over the right end of the grid
  // instead of taking width from it.
  pnlAdmin = new QWidget(Panel4);
  pnlAdmin->setObjectName(QStringLiteral("pnlAdmin"));
  pnlAdmin->setStyleSheet(QStringLiteral("#pnlAdmin { background: #f0e0c0; }"));
  btnAdmin_1 = Button(pnlAdmin, "btnAdmin_1", QStringLiteral("1 Load XML"), 4, 4, 88, 26);
  btnAdmin_2 = Button(pnlAdmin, "btnAdmin_2", QStringLiteral("2 XLS paste"), 4, 32, 88, 26);
  btnAdmin_3 = Button(pnlAdmin, "btnAdmin_3", QStringLiteral("3 XLS  load "), 4, 60, 88, 26);
  btnAdmin_4 = Button(pnlAdmin, "btnAdmin_4", QStringLiteral("4 DB"), 4, 88, 88, 26);
  btnAdmin_5 = Button(pnlAdmin, "btnAdmin_5", QStringLiteral("5 DB calc"), 4, 116, 88, 26);
  btnAdmin_6 = Button(pnlAdmin, "btnAdmin_6", QStringLiteral("6 Gen XML"), 4, 144, 88, 26);
  btnAdmin_7 = Button(pnlAdmin, "btnAdmin_7", QStringLiteral("7 Stop"), 4, 172, 88, 26);
  // x = 706 - 96 - 4 = 606, which leaves a 4 pixel margin at the right edge.
  pnlAdmin->setGeometry(706 - 96 - 4, 4, 96, 204);  // anchored right
  pnlAdmin->hide();

  Memo1 = new QPlainTextEdit(central);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: lime; }"));
  QFont mono(QStringLiteral("Monospace"));
  mono.setStyleHint(QFont::TypeWriter);
  Memo1->setFont(mono);
  v->addWidget(Memo1, 1);

  // Hidden diagnostic and scratch controls.
  ListBox1 = new QListWidget(central);
  // The list is filled with the catalogue's table names by btnLoadXMLClick and btnAdmin_1, and
  // ListBox1DblClick looks the table up by the text of the chosen row, so the rows must hold the
  // bare names.
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->hide();
  Button7 = Button(central, "Button7", QStringLiteral("Validate"), 0, 0, 80);
  Button7->hide();
  btnExcelLoad = Button(central, "btnExcelLoad", QStringLiteral("Excel load"), 0, 0, 80);
  btnExcelLoad->hide();
  Edit3 = new QLineEdit(QStringLiteral("Edit3"), central);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  Edit3->hide();

  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->setSizeGripEnabled(false);
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setFixedWidth(160);
  // A fixed scale of 0 to 100: OnProgress turns row counts into a percentage first.
  Progress->setRange(0, 100);
  Progress->setFormat(QStringLiteral("%p %"));
  Progress->hide();
  statusBar()->addPermanentWidget(Progress);
  // Doubles as the status line's verdict on the report and as the way into the findings list;
  // OnCheckChanged sets its text and colour and decides whether it is shown.
  btnCheck = new QPushButton(this);
  btnCheck->setObjectName(QStringLiteral("btnCheck"));
  btnCheck->setFlat(true);
  btnCheck->hide();
  statusBar()->addPermanentWidget(btnCheck);

  MenuItem1 = menuBar()->addAction(QStringLiteral("Expert mode ON/OFF"));
  MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
  mnuHelp = menuBar()->addAction(QStringLiteral("Help"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));

  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(300);
  // It only copies a status while CurrentTable names a table being written.
  Timer2->start();

  setFixedSize(706, 662);
  // move() sets the top left corner, so half the size is taken off the centre: a centre at (960,
  // 540) puts the window at (607, 209).
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - QPoint(706 / 2, 662 / 2));
  // CustomizeWindowHint: without it the window manager adds a maximise button to a window
  // that cannot grow.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  connect(btnLoadXML, &QPushButton::clicked, this, [this] { btnLoadXMLClick(); });
  connect(btnLoadXLS, &QPushButton::clicked, this, [this] { btnLoadXLSClick(); });
  connect(btnEditXLS, &QPushButton::clicked, this, [this] { btnEditXLSClick(); });
  connect(btnGenXML, &QPushButton::clicked, this, [this] { btnGenXMLClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnPrintSimple, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  // The stop buttons bypass Guard on purpose. They are needed exactly while a command runs, and
  // then Guard would refuse the click with kCommandRunning. btnAdmin_7 is connected directly for
  // the same reason.
  connect(btnSTOP, &QPushButton::clicked, this, [this] { CmdStop(*core_); });
  connect(btnSTOPSimple, &QPushButton::clicked, this, [this] { CmdStop(*core_); });
  connect(btnCheck, &QPushButton::clicked, this, [this] { btnCheckClick(); });
  connect(btnNewReport, &QPushButton::clicked, this, [this] { btnNewReportClick(); });
  connect(btnGenXMLSimple, &QPushButton::clicked, this, [this] { btnGenXMLSimpleClick(); });
  connect(btnPickXML, &QPushButton::clicked, this, [this] { btnPickXMLClick(); });
  connect(btnPickXLS, &QPushButton::clicked, this, [this] { btnPickXLSClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connect(btnExcelLoad, &QPushButton::clicked, this,
          [this] { Guard([this] { ExcelLoad(*core_); }); });
  connect(btnAdmin_1, &QPushButton::clicked, this, [this] {
    Guard([this] {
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
  connect(btnAdmin_7, &QPushButton::clicked, this, [this] { CmdAdminStop(*core_); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
  connect(MenuItem1, &QAction::triggered, this, [this] { ToggleMode(); });
  connect(mnuHelp, &QAction::triggered, this, [this] { mnuHelpClick(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  // Typing and setText both end up here, so the core's paths follow the two fields without waiting
  // for the next command.
  connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) { core_->XmlPath = t; });
  connect(Edit2, &QLineEdit::textChanged, this,
          [this](const QString& t) { core_->WorkbookPath = t; });
}

// The model is reset after Reopen so that the grid rereads the table as it stands now. The new
// mode only changes what is visible; the paths and the fields stay as they are.
void TFormMain::ToggleMode() {
  ExpertMode = !ExpertMode;
  ApplyMode();
  core_->Summary.Reopen();
  Summary->Reset();
}

// Sets visibility from ExpertMode alone, so calling it twice does no harm. The simple panel and
// the two expert panels are never shown together.
void TFormMain::ApplyMode() {
  pnlSimple->setVisible(!ExpertMode);
  pnlExpert1->setVisible(ExpertMode);
  pnlExpert2->setVisible(ExpertMode);
  TreeView1->setVisible(ExpertMode);
  Panel1->setText(ExpertMode ? QStringLiteral("Expert mode") : QStringLiteral("Simple mode"));
  Panel1->setStyleSheet(ExpertMode ? QStringLiteral("color: red;")
                                   : QStringLiteral("color: green;"));
}

void TFormMain::UpdateTitle() {
  pnlAdmin->setVisible(AdminMode);
  // The panel lies over the grid without a layout, so it has to be on top to be seen and clicked.
  if (AdminMode) pnlAdmin->raise();
  setWindowTitle(kTitle + QLatin1Char(' ') + kVersion);
}

const QString TFormMain::kCommandRunning =
    QStringLiteral("Naredba je još u tijeku. Pričekajte da završi.");

// The common way into a command. A command lets the window handle events while it works, so a
// second click can arrive before the first has returned; running_ turns that one away before it
// touches any path. Exceptions derived from the caught types end here as a message instead of
// leaving through Qt's event loop, and the lines after the handlers run for success and caught
// failure alike.
void TFormMain::Guard(const std::function<void()>& f) {
  if (running_) {
    ShowMessage(kCommandRunning);
    return;
  }
  SyncPathsToCore();
  // Set only after the check above, and cleared once f has returned or its exception was caught.
  // closeEvent and Timer2Timer read it too.
  running_ = true;
  try {
    f();
  } catch (const TKavrelError& e) {
    ShowMessage(e.Message());
  } catch (const std::bad_alloc&) {
    // What was loaded so far is no report: nothing goes on from here.
    core_->Report = kavrel::ReportState::Incomplete;
    // Called after Report is changed because it reads Report: the button then shows the red
    // "NEPOTPUNO" text.
    OnCheckChanged();
    ShowProblem(QStringLiteral("Nema dovoljno memorije za ovaj izvještaj. Zatvorite druge programe "
                               "i pokušajte ponovno."),
                true);
  } catch (const std::exception& e) {
    // The general handler comes last: bad_alloc is a std::exception as well, and would land here
    // without marking the report incomplete if the order were turned round.
    ShowMessage(QString::fromUtf8(e.what()));
  }
  running_ = false;
  // A command may have chosen other files, so the fields are refreshed from the core, the reverse
  // of SyncPathsToCore at the start.
  Edit1->setText(core_->XmlPath);
  Edit2->setText(core_->WorkbookPath);
  Edit3->setText(core_->XmlOutPath);
  // closeEvent put the close off because of this command. The zero timer lets this call return to
  // the event loop first; running_ is false by then, so the second close goes through.
  if (closePending_) QTimer::singleShot(0, this, &QWidget::close);
}

// Guard calls this first so that a command works with what the fields show, even if a path in the
// core was changed without the fields being told.
void TFormMain::SyncPathsToCore() {
  core_->XmlPath = Edit1->text();
  core_->WorkbookPath = Edit2->text();
  core_->XmlOutPath = Edit3->text();
}

void TFormMain::btnLoadXMLClick() {
  Guard([this] {
    // Cleared before filling, or every load would add the same table names again.
    ListBox1->clear();
    for (const TXInfo& e : core_->Catalogue.Entries) ListBox1->addItem(e.Name);
    CmdLoadXml(*core_, Tree);
  });
}

void TFormMain::btnGenXMLClick() {
  Guard([this] { CmdGenXml(*core_, Tree); });
}

void TFormMain::btnGenXMLSimpleClick() {
  Guard([this] {
    CmdGenXmlSimple(*core_, [this](const QString& file) {
      // A ShowViewer that has been set takes the place of the built-in viewer, so the written file
      // can be handed on without opening that window.
      if (ShowViewer)
        ShowViewer(file);
      else
        ShowXmlViewer(*core_, file, this);
    });
  });
}

void TFormMain::btnPrintClick() {
  Guard([this] { ShowPrintPreview(*core_, this); });
}

void TFormMain::btnNewReportClick() {
  Guard([this] { RunNewReportWizard(*core_, Tree); });
}

void TFormMain::btnLoadXLSClick() {
  Guard([this] { CmdLoadXls(*core_, Tree); });
}
void TFormMain::btnEditXLSClick() {
  Guard([this] { CmdEditXls(*core_, Tree); });
}

// An empty result means the dialog was cancelled, and the old path stays. A chosen file is not
// loaded yet: setText only passes the path on to the core through textChanged.
void TFormMain::btnPickXMLClick() {
  const QString f = PickOpenFile(QStringLiteral("XML datoteke|*.xml"), Edit1->text());
  if (!f.isEmpty()) Edit1->setText(f);
}

void TFormMain::btnPickXLSClick() {
  const QString f = PickOpenFile(QStringLiteral("Excel datoteke|*.xls;*.xlsx"), Edit2->text());
  if (!f.isEmpty()) Edit2->setText(f);
}

// Puts the two sample paths back in the fields; nothing is read until a load button is pressed.
void TFormMain::BitBtn1Click() {
  Edit1->setText(core_->SampleXml());
  Edit2->setText(core_->SampleWorkbook());
}

void TFormMain::Button7Click() {
  Guard([this] { CmdValidate(*core_); });
}

// Copies the table named in the current row to the clipboard as text. Without a current row, or
// when the entry found has no Data, it leaves the clipboard alone.
void TFormMain::ListBox1DblClick() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (!item) return;
  TXInfo entry;
  core_->Catalogue.FindTable(item->text(), entry);
  if (!entry.Data) return;
  QGuiApplication::clipboard()->setText(entry.Data->GetText(entry.Vertical, false));
  ShowMessage(QStringLiteral("Copied"));
}

// Runs every 300 ms, also when nothing is going on. A CurrentTable outside the catalogue means
// there is no table to report on, and the status line is then left as it is.
void TFormMain::Timer2Timer() {
  const int t = core_->CurrentTable;
  if (t < 0 || t >= core_->Catalogue.Count()) return;
  const TEX_StringDataset& data = *core_->Catalogue[t].Data;
  statusBar()->showMessage(data.Status);
  // The rows of the table being written, against its rows.
  if (running_ && data.WrittenCount > 0 && data.RecordCount > 0)
    OnProgress(data.WrittenCount, data.RecordCount);
}

void TFormMain::mnuHelpClick() {
  const QString url = fw_.Info.HelpUrl.trimmed();
  // An empty address is never tried. When opening fails, the message includes the address so that
  // the user can copy it into a browser.
  if (!url.isEmpty() && QDesktopServices::openUrl(QUrl(url))) return;
  ShowProblem(url.isEmpty() ? QStringLiteral("Adresa pomoći nije upisana u postavke (HelpUrl).")
                            : QStringLiteral("Pomoć se nije mogla otvoriti: nema preglednika.\n"
                                             "Otvorite adresu ručno: ") +
                                  url);
}

void TFormMain::btnCheckClick() {
  // With no findings there is nothing to list, so the button's own text, the result with its
  // counts, is shown as the message.
  if (core_->CheckFindings.empty()) {
    ShowMessage(btnCheck->text());
    return;
  }
  // Only a list to read here; the choice to write anyway is asked when a file is written.
  TFindingsDialog(this, core_->CheckFindings, false).exec();
}

// Every close comes through here: the title bar, form.close() after a stop signal, and the delayed
// close from Guard. With a command running it only asks for a stop and refuses the event;
// otherwise it closes the project, stores the paths and lets the window go.
void TFormMain::closeEvent(QCloseEvent* e) {
  if (running_) {
    // Closing the project under a running step would cut its work off half-way: ask it to
    // stop, and close once it has ended.
    core_->StopRequested = true;
    // Guard looks at this flag when the command ends. Without it the refused close would be
    // forgotten and the user would have to close the window again.
    closePending_ = true;
    e->ignore();
    return;
  }
  // The request is being carried out now, so no later Guard call should close the window once
  // more.
  closePending_ = false;
  CloseProject(fw_);
  // Remembered for the record only: every start shows the sample paths again.
  QSettings reg(QSettings::NativeFormat, QSettings::UserScope,
                QStringLiteral("BRENVIK_VAV_IVEV_1"));
  // Only a path that names an existing file is stored, so a mistyped or empty field does not
  // replace the last good one.
  if (QFileInfo(Edit1->text()).isFile()) reg.setValue(QStringLiteral("XML_FILE"), Edit1->text());
  if (QFileInfo(Edit2->text()).isFile()) reg.setValue(QStringLiteral("XLS_FILE"), Edit2->text());
  reg.sync();
  e->accept();
}

// IPrompts ---------------------------------------------------------------------------

void TFormMain::ShowMessage(const QString& text, const QString& caption) {
  // When dialogs_ is set it answers in place of the window, and no box opens. The other dialog
  // methods below begin the same way, so a new one needs the same line.
  if (dialogs_) return dialogs_->ShowMessage(text, caption);
  QMessageBox::information(this, caption.isEmpty() ? windowTitle() : caption, text);
}

// Returns the position of the pressed button in buttons: with two captions, pressing the second
// gives 1. Callers compare by index, so the order of the list is part of the question.
int TFormMain::Ask(const QString& caption, const QString& text, const QStringList& buttons) {
  if (dialogs_) return dialogs_->Ask(caption, text, buttons);
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, this);
  QList<QAbstractButton*> added;
  for (const QString& b : buttons) added << box.addButton(b, QMessageBox::ActionRole);
  // Closing the box (Esc or the title bar) answers -1, as the caller expects.
  QAbstractButton* closed = box.addButton(QMessageBox::Cancel);
  // A message box made of action buttons alone has no button for Esc and ignores it. The hidden
  // Cancel supplies one, and because it is not in added, indexOf gives -1 for it.
  closed->hide();
  box.setEscapeButton(closed);
  box.exec();
  return static_cast<int>(added.indexOf(box.clickedButton()));
}

QString TFormMain::PickOpenFile(const QString& filter, const QString& current) {
  if (dialogs_) return dialogs_->PickOpenFile(filter, current);
  // The dialog opens in the folder of the current path; cancelling returns an empty string, which
  // callers treat as no choice.
  return QFileDialog::getOpenFileName(this, QString(), QFileInfo(current).absolutePath(),
                                      QtFilter(filter));
}

QString TFormMain::PickSaveFile(const QString& filter, const QString& defaultSuffix) {
  if (dialogs_) return dialogs_->PickSaveFile(filter, defaultSuffix);
  QFileDialog dlg(this);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setNameFilter(QtFilter(filter));
  // Added when the typed name has no extension: "izvjestaj" with the suffix "xml" becomes
  // "izvjestaj.xml".
  dlg.setDefaultSuffix(defaultSuffix);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().first();
}

// Lets the window repaint, the timer tick and a click on STOP arrive while a command is still
// running. This is also why commands can be started on top of each other, which Guard prevents.
// Unlike the dialog methods it serves both: the window's events first, then dialogs_.
void TFormMain::ProcessEvents() {
  QCoreApplication::processEvents();
  if (dialogs_) dialogs_->ProcessEvents();
}

bool TFormMain::OpenInDesktop(const QString& command, const QString& path) {
  if (dialogs_) return dialogs_->OpenInDesktop(command, path);
  // An empty command and plain xdg-open both mean the desktop's default program, which Qt can
  // start itself. Any other command is left to TStderrPrompts, which has the code for running it.
  if (command.trimmed().isEmpty() || command.trimmed() == QLatin1String("xdg-open"))
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  TStderrPrompts p;
  return p.OpenInDesktop(command, path);
}

bool TFormMain::ShiftHeld() {
  if (dialogs_) return dialogs_->ShiftHeld();
  // Asks for the state of the keys at this moment; keyboardModifiers() would give the state as of
  // the last event handled, which can be out of date during a long step.
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void TFormMain::ShowProblem(const QString& text, bool critical) {
  if (dialogs_) return dialogs_->ShowProblem(text, critical);
  if (critical)
    QMessageBox::critical(this, windowTitle(), text);
  else
    QMessageBox::warning(this, windowTitle(), text);
}

// As PickSaveFile, but opens in the folder of suggested with its file name filled in. An empty
// suggestion leaves the folder and the name to the dialog.
QString TFormMain::PickSaveFileAt(const QString& filter, const QString& defaultSuffix,
                                  const QString& suggested) {
  if (dialogs_) return dialogs_->PickSaveFileAt(filter, defaultSuffix, suggested);
  QFileDialog dlg(this);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setNameFilter(QtFilter(filter));
  dlg.setDefaultSuffix(defaultSuffix);
  const QFileInfo at(suggested);
  if (!suggested.isEmpty()) {
    dlg.setDirectory(at.absolutePath());
    dlg.selectFile(at.fileName());
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().first();
}

// True means the file may be written. No findings need no question. With errors only "Spremi ipak"
// (2) counts as consent; with warnings alone it is "Nastavi" (Accepted, 1). Closing the dialog
// gives 0 and so refuses in both cases.
bool TFormMain::ConfirmFindings(const kavrel::Findings& findings) {
  if (dialogs_) return dialogs_->ConfirmFindings(findings);
  if (findings.empty()) return true;
  TFindingsDialog dlg(this, findings, true);
  const int answer = dlg.exec();
  return kavrel::CountOf(findings, kavrel::Severity::Error) > 0 ? answer == 2
                                                                : answer == QDialog::Accepted;
}

// A total of 0 is the signal to hide the bar, as the Progress(0, 0) calls at the end of a road use
// it.
void TFormMain::OnProgress(qint64 done, qint64 total) {
  if (total <= 0) {
    Progress->hide();
    return;
  }
  // Multiplied before dividing, since integer division would otherwise give 0 until the end: 76145
  // of 100000 rows is 7614500 / 100000 = 76. The clamp keeps the bar within its range if done runs
  // past total.
  Progress->setValue(static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100)));
  Progress->show();
}

// Draws the check button from core_->Report and core_->CheckFindings, so both must be up to date
// before the call. RunRoad marks the report incomplete and calls this before it loads, so the red
// text is already there during the load and gives way to the counts when the check has run.
void TFormMain::OnCheckChanged() {
  const kavrel::Findings& f = core_->CheckFindings;
  const int errors = kavrel::CountOf(f, kavrel::Severity::Error);
  const int warnings = kavrel::CountOf(f, kavrel::Severity::Warning);
  QString text;
  QString colour = QStringLiteral("green");
  // An incomplete report hides the counts altogether. For a complete one errors outrank warnings:
  // 0 errors and 2 warnings give dark orange, 1 error and 2 warnings red. In a state that is
  // neither, text stays empty and the button is hidden.
  if (core_->Report == kavrel::ReportState::Incomplete) {
    text = QStringLiteral("NEPOTPUNO: učitavanje nije dovršeno, učitajte ponovno");
    colour = QStringLiteral("red");
  } else if (core_->Report == kavrel::ReportState::Complete) {
    text = QStringLiteral("Provjera: ") + kavrel::CountsText(errors, warnings);
    if (errors > 0)
      colour = QStringLiteral("red");
    else if (warnings > 0)
      colour = QStringLiteral("darkorange");
  }
  btnCheck->setText(text);
  btnCheck->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(colour));
  btnCheck->setVisible(!text.isEmpty());
}

void TFormMain::OnLogCleared() { Memo1->clear(); }

void TFormMain::OnLogLine(const QString& line) { Memo1->appendPlainText(line); }

// Continues the last line, where OnLogLine starts a new one. The cursor is a copy that is not set
// back on Memo1, so the user's own cursor position and selection are not replaced by it.
void TFormMain::OnLogAppend(const QString& text) {
  QTextCursor c = Memo1->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(text);
}

void TFormMain::OnStatus(const QString& text) { statusBar()->showMessage(text); }

// Called with true when a step begins and false when it ends; BusyScope does this for the road.
// The two STOP buttons always get the opposite state of the other controls, so a new control that
// starts a command belongs in the list above them.
void TFormMain::OnBusy(bool busy) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           Edit1, Edit2, btnPickXML, btnPickXLS, TreeView1, btnLoadXML, btnEditXLS, btnLoadXLS,
           btnGenXML, btnGenXMLSimple, btnNewReport, btnPrint, btnPrintSimple, btnCheck})
    w->setEnabled(!busy);
  for (QAction* a : {MenuItem1, mnuHelp}) a->setEnabled(!busy);
  btnSTOP->setEnabled(busy);
  btnSTOPSimple->setEnabled(busy);
  if (!busy) {
    // What a step said it was doing ("Writing Racun:76145") is over once it has ended.
    statusBar()->clearMessage();
    // A step that was stopped or failed may end without a last progress call, so the bar is hidden
    // here as well.
    Progress->hide();
  }
}

void TFormMain::OnSummaryChanged() {
  // The reset comes first, because the widths below are measured from the rows the model now
  // shows.
  Summary->Reset();
  // Wide enough for what the rows hold (amounts of a hundred million and more), never
  // narrower than the grid's usual columns.
  const int minimum[] = {200, 100};
  for (int c = 0; c < 2; ++c) {
    // Name and amount only; the description column stretches over the rest. A name column that
    // needs 140 pixels is set back to 200, while an amount column that needs 130 keeps its 130.
    grdTijeloBuf->resizeColumnToContents(c);
    if (grdTijeloBuf->columnWidth(c) < minimum[c]) grdTijeloBuf->setColumnWidth(c, minimum[c]);
  }
}

// For path changes made by the core itself. Setting the fields sends the same text back through
// textChanged, which leaves the core's paths as they were.
void TFormMain::OnPathsChanged() {
  Edit1->setText(core_->XmlPath);
  Edit2->setText(core_->WorkbookPath);
  Edit3->setText(core_->XmlOutPath);
}
