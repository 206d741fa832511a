/*
 * Shows the report in a print preview and lets its layout be edited as XML text. ShowPrintPreview
 * has the data prepared, then opens either the layout editor or the preview itself. The editor
 * parses its current text anew for each check, preview and save, and text that does not parse is
 * neither shown nor written. Its preview runs through the same ShowReportPreview as the normal
 * path, so unsaved changes can be tried on the real data first.
 */
#include "print/gui/printpreview.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include "model/core.h"
#include "print/printreport.h"
#include "util/fw_files.h"
#include "util/fw_prompts.h"

namespace {

// The starting text when the layout file is missing or cannot be loaded; it reaches the disk only
// through Save. The title's width of 277 is the 297 mm of landscape A4 less a margin of 10 on each
// side.
const char* kSkeleton =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<report page=\"A4\" orientation=\"landscape\" margins=\"10 10 10 10\" font=\"DejaVu Sans\" "
    "fontsize=\"8\">\n"
    "  <band kind=\"title\" height=\"10\">\n"
    "    <text x=\"0\" y=\"0\" w=\"277\" h=\"10\" align=\"center\" bold=\"1\" "
    "size=\"14\">OPZ-STAT-1</text>\n"
    "  </band>\n"
    "</report>\n";

// Moves the cursor to "redak N, stupac M" of a parser message.
void GoToFault(QPlainTextEdit* edit, const QString& error) {
  // The message counts from 1, blocks and positions from 0: "redak 3, stupac 5" selects block 2
  // and moves 4 characters right. A message without a place leaves the cursor alone.
  static const QRegularExpression re(QStringLiteral("redak (\\d+), stupac (\\d+)"));
  const QRegularExpressionMatch m = re.match(error);
  if (!m.hasMatch()) return;
  const QTextBlock block = edit->document()->findBlockByNumber(m.captured(1).toInt() - 1);
  if (!block.isValid()) return;
  QTextCursor c(block);
  // A block's length includes its line separator, so length() - 1 is the end of the line. In a
  // line of 10 characters, column 50 stops at 10 instead of running into the next line.
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                 std::max(0, std::min(m.captured(2).toInt() - 1, block.length() - 1)));
  edit->setTextCursor(c);
  edit->setFocus();
}

}  // namespace

void ShowReportPreview(const TReportData& data, QWidget* parent, IPrompts& prompts) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QStringLiteral("OPZ-STAT-1"));
  printer.setPageLayout(data.Layout.PageLayout());
  QPrintPreviewDialog dlg(&printer, parent);
  dlg.setWindowTitle(QStringLiteral("Pregled ispisa - OPZ-STAT-1"));
  dlg.resize(1100, 800);
  QString error;
  // Can run several times while the dialog is open. The last failure is kept and shown after
  // exec() returns, so no message box opens in the middle of a paint.
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&](QPrinter* p) {
    QString e;
    if (!RenderReport(data, *p, &e)) error = e;
  });
  // Saving the report as PDF straight from the preview.
  if (QToolBar* bar = dlg.findChild<QToolBar*>()) {
    bar->addSeparator();
    QAction* pdf = bar->addAction(QStringLiteral("Spremi PDF"));
    QObject::connect(pdf, &QAction::triggered, &dlg, [&] {
      const QString path =
          prompts.PickSaveFile(QStringLiteral("PDF datoteke|*.pdf"), QStringLiteral("pdf"));
      if (path.isEmpty()) return;
      QString e;
      // Rendered again from data, not taken from the preview's printer: page settings changed in
      // the dialog are not passed on.
      if (!WriteReportPdfFile(data, path, &e)) prompts.ShowMessage(e);
    });
  }
  dlg.exec();
  if (!error.isEmpty()) prompts.ShowMessage(error);
}

void ShowPrintPreview(TKavrelCore& core, QWidget* parent) {
  // Design request: Shift as it is at the click, before anything else takes time.
  const bool design = core.Prompts.ShiftHeld();
  TReportData data;
  const kavrel::StepResult prepared = PrepareReport(core, data);
  const bool ready = prepared.IsDone();
  // The preview's one place to tell why the report cannot be shown.
  if (prepared.IsFailed()) core.Prompts.ShowProblem(prepared.Message);
  // Tests DataReady, not ready: with the data there but the step failed, the editor still opens
  // after the message.
  if (design && data.DataReady) {
    TLayoutEditor editor(core.Prompts, data, data.LayoutPath, parent);
    editor.exec();
    return;
  }
  if (!ready) return;
  ShowReportPreview(data, parent, core.Prompts);
}

TLayoutEditor::TLayoutEditor(IPrompts& prompts, const TReportData& data, const QString& path,
                             QWidget* parent)
    : QDialog(parent), prompts_(prompts), data_(data), path_(path) {
  setWindowTitle(QStringLiteral("Predložak izvještaja - %1").arg(QDir::toNativeSeparators(path)));
  resize(1000, 760);
  auto* layout = new QVBoxLayout(this);
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("edtLayout"));
  edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(edit_);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  layout->addWidget(status_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* check = buttons->addButton(QStringLiteral("Provjeri"), QDialogButtonBox::ActionRole);
  QPushButton* preview =
      buttons->addButton(QStringLiteral("Pregled"), QDialogButtonBox::ActionRole);
  QPushButton* save = buttons->addButton(QStringLiteral("Spremi"), QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton(QStringLiteral("Zatvori"), QDialogButtonBox::RejectRole);
  connect(check, &QPushButton::clicked, this, [this] { Check(); });
  connect(preview, &QPushButton::clicked, this, [this] { Preview(); });
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  // Connected to the button alone; connecting the box's rejected signal as well would run reject()
  // twice for one click.
  connect(close, &QPushButton::clicked, this, &TLayoutEditor::reject);
  layout->addWidget(buttons);

  QFile f(path_);
  const QString native = QDir::toNativeSeparators(path_);
  QString why;
  if (!f.exists())
    why = QStringLiteral("Datoteka predloška ne postoji; ovo je početni predložak.");
  else if (f.size() > 4 * 1024 * 1024)
    why = QStringLiteral(
              "Datoteka predloška %1 je prevelika (više od 4 MB); ovo je početni "
              "predložak. Spremanje bi je zamijenilo.")
              .arg(native);
  else if (!f.open(QIODevice::ReadOnly))
    why = QStringLiteral(
              "Datoteka predloška %1 se ne može pročitati (%2); ovo je početni "
              "predložak. Spremanje bi je zamijenilo.")
              .arg(native, f.errorString());
  // An empty why also means that the last test above opened the file, so it can be read here.
  if (why.isEmpty()) {
    edit_->setPlainText(QString::fromUtf8(f.readAll()));
  } else {
    edit_->setPlainText(QString::fromUtf8(kSkeleton));
    status_->setText(why);
  }
  // The loaded or starting text is no change of the user's: closing at once asks nothing and
  // creates no file.
  edit_->document()->setModified(false);
}

QString TLayoutEditor::StatusText() const { return status_->text(); }

// On failure the reason stays in the status label, where Preview and Save pick it up for their
// messages.
bool TLayoutEditor::Parse(TReportLayout& out) {
  QString error;
  if (ParseReportLayoutText(edit_->toPlainText().toUtf8(), out, &error)) return true;
  status_->setText(QStringLiteral("Predložak nije ispravan: %1").arg(error));
  GoToFault(edit_, error);
  return false;
}

bool TLayoutEditor::Check() {
  TReportLayout layout;
  if (!Parse(layout)) return false;
  status_->setText(QStringLiteral("Predložak je ispravan."));
  return true;
}

bool TLayoutEditor::Preview() {
  TReportLayout layout;
  if (!Parse(layout)) {
    prompts_.ShowMessage(status_->text());
    return false;
  }
  // A copy, so that trying a layout leaves the one in data_ as it was.
  TReportData data = data_;
  data.Layout = std::move(layout);
  ShowReportPreview(data, this, prompts_);
  return true;
}

// Parsing only decides whether to save: the text is written as typed, with its own spacing and XML
// comments. After a failed write the document still counts as modified, so closing asks again.
bool TLayoutEditor::Save() {
  TReportLayout layout;
  if (!Parse(layout)) {
    prompts_.ShowMessage(QStringLiteral("Predložak nije spremljen. ") + status_->text());
    return false;
  }
  QString error;
  if (!WriteFileAtomic(path_, edit_->toPlainText().toUtf8(), &error)) {
    prompts_.ShowMessage(QStringLiteral("Predložak nije spremljen: %1").arg(error));
    return false;
  }
  edit_->document()->setModified(false);
  status_->setText(QStringLiteral("Predložak je spremljen."));
  return true;
}

// Escape and the window's close button come through here too. A failed save keeps the editor open
// with its text.
void TLayoutEditor::reject() {
  if (edit_->document()->isModified()) {
    const int a = prompts_.Ask(
        QStringLiteral("Predložak izvještaja"), QStringLiteral("Spremiti promjene predloška?"),
        {QStringLiteral("Spremi"), QStringLiteral("Odbaci"), QStringLiteral("Odustani")});
    if (a == 0 && !Save()) return;
    // Only 1 (Odbaci) drops the changes; Odustani or any other answer returns to the editor.
    if (a != 0 && a != 1) return;
  }
  QDialog::reject();
}
