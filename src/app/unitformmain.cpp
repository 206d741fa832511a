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
#include <QRegularExpression>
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
#include "app/findingsdialog.h"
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

// Qt's filter form from the "Caption|*.a;*.b" form the commands use.
QString QtFilter(const QString& filter) {
  const QString caption = filter.section('|', 0, 0);
  QString patterns = filter.section('|', 1, 1);
  patterns.replace(';', ' ');
  return caption + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

}  // namespace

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

int TSummaryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : buf_.RecordCount();
}

int TSummaryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TSummaryModel::data(const QModelIndex& index, int role) const {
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
    return section >= 0 && section < 3 ? kTitles[section] : QString();
  }
  return QAbstractTableModel::headerData(section, o, role);
}

TFormMain::TFormMain(TFW_Framework& fw, QWidget* parent) : QMainWindow(parent), fw_(fw) {
  setObjectName(QStringLiteral("FormMain"));
  core_ = std::make_unique<TKavrelCore>(fw_, *this);
  BuildUi();

  // Creation, in the order the program has always followed.
  ExpertMode = false;
  ApplyMode();
  setWindowTitle(kTitle);
  core_->StartUp();  // old project database deleted, system format, sample paths, summary
  DefineSummaryFields(core_->Summary);
  Edit1->setText(core_->XmlPath);
  Edit2->setText(core_->WorkbookPath);
  AdminMode = fw_.Info.AdminMode;
  UpdateTitle();
  Summary->Reset();
}

TFormMain::~TFormMain() = default;

void TFormMain::ToggleMode() {
  // Only the view changes: the report, its totals and its state stay as they are.
  ExpertMode = !ExpertMode;
  ApplyMode();
}

void TFormMain::UpdateTitle() {
  pnlAdmin->setVisible(AdminMode);
  if (AdminMode) pnlAdmin->raise();
  setWindowTitle(kTitle + QLatin1Char(' ') + kVersion);
}

const QString TFormMain::kCommandRunning =
    QStringLiteral("Naredba je još u tijeku. Pričekajte da završi.");

void TFormMain::Guard(const std::function<void()>& f) {
  if (running_) {
    ShowMessage(kCommandRunning);
    return;
  }
  SyncPathsToCore();
  running_ = true;
  stopAsked_ = false;
  // What the previous step said belongs to it: a new step starts without it.
  statusBar()->clearMessage();
  try {
    f();
  } catch (const TKavrelError& e) {
    ShowMessage(e.Message());
  } catch (const std::bad_alloc&) {
    // What was loaded so far is no report: nothing goes on from here.
    core_->Report = kavrel::ReportState::Incomplete;
    OnCheckChanged();
    ShowProblem(QStringLiteral("Nema dovoljno memorije za ovaj izvještaj. Zatvorite druge programe "
                               "i pokušajte ponovno."),
                true);
  } catch (const std::exception& e) {
    ShowMessage(QString::fromUtf8(e.what()));
  }
  running_ = false;
  // The buttons come back now that the step has really ended, not when STOP was clicked.
  SetControlsBusy(false);
  OnCheckChanged();
  if (stopAsked_)
    statusBar()->showMessage(QStringLiteral("Zaustavljeno"));
  else
    statusBar()->showMessage(NextStepText());
  UpdateGuide();
  Edit1->setText(core_->XmlPath);
  Edit2->setText(core_->WorkbookPath);
  Edit3->setText(core_->XmlOutPath);
  if (closePending_) QTimer::singleShot(0, this, &QWidget::close);
}

void TFormMain::SyncPathsToCore() {
  core_->XmlPath = Edit1->text();
  core_->WorkbookPath = Edit2->text();
  core_->XmlOutPath = Edit3->text();
}

void TFormMain::btnLoadXMLClick() {
  Guard([this] {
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

void TFormMain::btnPickXMLClick() {
  const QString f = PickOpenFile(QStringLiteral("XML datoteke|*.xml"), Edit1->text());
  if (!f.isEmpty()) Edit1->setText(f);
}

void TFormMain::btnPickXLSClick() {
  const QString f = PickOpenFile(QStringLiteral("Excel datoteke|*.xls;*.xlsx"), Edit2->text());
  if (!f.isEmpty()) Edit2->setText(f);
}

void TFormMain::BitBtn1Click() {
  Edit1->setText(core_->SampleXml());
  Edit2->setText(core_->SampleWorkbook());
}

void TFormMain::Button7Click() {
  Guard([this] { CmdValidate(*core_); });
}

void TFormMain::ListBox1DblClick() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (!item) return;
  TXInfo entry;
  core_->Catalogue.FindTable(item->text(), entry);
  if (!entry.Data) return;
  QGuiApplication::clipboard()->setText(entry.Data->GetText(entry.Vertical, false));
  ShowMessage(QStringLiteral("Kopirano u međuspremnik."));
}

void TFormMain::Timer2Timer() {
  const int t = core_->CurrentTable;
  if (t < 0 || t >= core_->Catalogue.Count()) return;
  const TEX_StringDataset& data = *core_->Catalogue[t].Data;
  if (!stopAsked_) statusBar()->showMessage(StatusText(data.Status));
  // The rows of the table being written, against its rows.
  if (running_ && data.WrittenCount > 0 && data.RecordCount > 0)
    OnProgress(data.WrittenCount, data.RecordCount);
}

void TFormMain::mnuHelpClick() {
  const QString url = fw_.Info.HelpUrl.trimmed();
  if (!url.isEmpty() && QDesktopServices::openUrl(QUrl(url))) return;
  ShowProblem(url.isEmpty() ? QStringLiteral("Adresa pomoći nije upisana u postavke (HelpUrl).")
                            : QStringLiteral("Pomoć se nije mogla otvoriti: nema preglednika.\n"
                                             "Otvorite adresu ručno: ") +
                                  url);
}

void TFormMain::btnCheckClick() {
  if (core_->CheckFindings.empty()) {
    ShowMessage(QString(btnCheck->text()).remove(QLatin1Char('&')));
    return;
  }
  // Only a list to read here; the choice to write anyway is asked when a file is written.
  TFindingsDialog(this, core_->CheckFindings, false).exec();
}

void TFormMain::closeEvent(QCloseEvent* e) {
  if (running_) {
    // Closing the project under a running step would cut its work off half-way: ask it to
    // stop, and close once it has ended.
    core_->StopRequested = true;
    closePending_ = true;
    e->ignore();
    return;
  }
  closePending_ = false;
  SaveWindowGeometry();
  CloseProject(fw_);
  // Remembered for the record only: every start shows the sample paths again.
  QSettings reg(QSettings::NativeFormat, QSettings::UserScope, kSettingsName);
  if (QFileInfo(Edit1->text()).isFile()) reg.setValue(QStringLiteral("XML_FILE"), Edit1->text());
  if (QFileInfo(Edit2->text()).isFile()) reg.setValue(QStringLiteral("XLS_FILE"), Edit2->text());
  reg.sync();
  e->accept();
}

// IPrompts ---------------------------------------------------------------------------

void TFormMain::ShowMessage(const QString& text, const QString& caption) {
  if (dialogs_) return dialogs_->ShowMessage(text, caption);
  QMessageBox::information(this, caption.isEmpty() ? windowTitle() : caption, text);
}

int TFormMain::Ask(const QString& caption, const QString& text, const QStringList& buttons) {
  if (dialogs_) return dialogs_->Ask(caption, text, buttons);
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, this);
  QList<QAbstractButton*> added;
  for (const QString& b : buttons) added << box.addButton(b, QMessageBox::ActionRole);
  // Closing the box (Esc or the title bar) answers -1, as the caller expects.
  QAbstractButton* closed = box.addButton(QMessageBox::Cancel);
  closed->hide();
  box.setEscapeButton(closed);
  box.exec();
  return static_cast<int>(added.indexOf(box.clickedButton()));
}

QString TFormMain::PickOpenFile(const QString& filter, const QString& current) {
  if (dialogs_) return dialogs_->PickOpenFile(filter, current);
  return QFileDialog::getOpenFileName(this, QString(), QFileInfo(current).absolutePath(),
                                      QtFilter(filter));
}

QString TFormMain::PickSaveFile(const QString& filter, const QString& defaultSuffix) {
  if (dialogs_) return dialogs_->PickSaveFile(filter, defaultSuffix);
  QFileDialog dlg(this);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setNameFilter(QtFilter(filter));
  dlg.setDefaultSuffix(defaultSuffix);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().first();
}

void TFormMain::ProcessEvents() {
  QCoreApplication::processEvents();
  if (dialogs_) dialogs_->ProcessEvents();
}

bool TFormMain::OpenInDesktop(const QString& command, const QString& path) {
  if (dialogs_) return dialogs_->OpenInDesktop(command, path);
  if (command.trimmed().isEmpty() || command.trimmed() == QLatin1String("xdg-open"))
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  TStderrPrompts p;
  return p.OpenInDesktop(command, path);
}

bool TFormMain::ShiftHeld() {
  if (dialogs_) return dialogs_->ShiftHeld();
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void TFormMain::ShowProblem(const QString& text, bool critical) {
  if (dialogs_) return dialogs_->ShowProblem(text, critical);
  if (critical)
    QMessageBox::critical(this, windowTitle(), text);
  else
    QMessageBox::warning(this, windowTitle(), text);
}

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

bool TFormMain::ConfirmFindings(const kavrel::Findings& findings) {
  if (dialogs_) return dialogs_->ConfirmFindings(findings);
  if (findings.empty()) return true;
  TFindingsDialog dlg(this, findings, true);
  const int answer = dlg.exec();
  return kavrel::CountOf(findings, kavrel::Severity::Error) > 0 ? answer == 2
                                                                : answer == QDialog::Accepted;
}

void TFormMain::OnProgress(qint64 done, qint64 total) {
  if (total <= 0) {
    Progress->hide();
    return;
  }
  // One bar a phase, named: a bar that starts again from zero says which step it measures.
  Progress->setFormat(PhaseText(core_->StepName) + QStringLiteral(" %p %"));
  Progress->setValue(static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100)));
  Progress->show();
}

void TFormMain::OnCheckChanged() {
  const kavrel::Findings& f = core_->CheckFindings;
  const int errors = kavrel::CountOf(f, kavrel::Severity::Error);
  const int warnings = kavrel::CountOf(f, kavrel::Severity::Warning);
  QString text;
  QString colour = QStringLiteral("green");
  if (running_ && !stopAsked_) {
    // A step that runs has not failed: the report is on its way, not incomplete.
    text = QStringLiteral("Učitavanje…");
    colour = QStringLiteral("black");
  } else if (running_) {
    text = QStringLiteral("Zaustavljanje…");
    colour = QStringLiteral("black");
  } else if (core_->Report == kavrel::ReportState::Incomplete) {
    text = stopAsked_ ? QStringLiteral("NEPOTPUNO: zaustavljeno, učitajte ponovno")
                      : QStringLiteral("NEPOTPUNO: učitavanje nije dovršeno, učitajte ponovno");
    colour = QStringLiteral("red");
  } else if (core_->Report == kavrel::ReportState::Complete) {
    text = QStringLiteral("Pro&vjera: %1, %2")
               .arg(kavrel::ErrorsText(errors), kavrel::WarningsText(warnings));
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

void TFormMain::OnLogAppend(const QString& text) {
  QTextCursor c = Memo1->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(text);
}

void TFormMain::OnStatus(const QString& text) { statusBar()->showMessage(text); }

void TFormMain::OnBusy(bool busy) {
  // A step that ends inside a command (STOP, or the first of several steps) does not give
  // the buttons back: the command ending does, in Guard.
  if (!busy && running_) return;
  SetControlsBusy(busy);
  if (busy) OnCheckChanged();
}

void TFormMain::SetControlsBusy(bool busy) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           Edit1, Edit2, btnPickXML, btnPickXLS, TreeView1, btnLoadXML, btnEditXLS, btnLoadXLS,
           btnGenXML, btnGenXMLSimple, btnNewReport, btnPrint, btnPrintSimple, btnCheck, BitBtn1})
    w->setEnabled(!busy);
  for (QAction* a : {MenuItem1, mnuHelp, actNewReport, actLoadXml, actLoadXls, actEditXls,
                     actGenXml, actPrint, actQuit})
    a->setEnabled(!busy);
  btnSTOP->setEnabled(busy && !stopAsked_);
  btnSTOPSimple->setEnabled(busy && !stopAsked_);
  actStop->setEnabled(busy && !stopAsked_);
  if (!busy) {
    // What a step said it was doing is over once it has ended.
    statusBar()->clearMessage();
    Progress->hide();
  }
}

void TFormMain::StopClick() {
  if (!running_) {
    core_->StopRequested = true;
    return;
  }
  // The step stops at its next look at the flag; until it has, the buttons stay as they are
  // and the window says it is stopping.
  stopAsked_ = true;
  core_->StopRequested = true;
  btnSTOP->setEnabled(false);
  btnSTOPSimple->setEnabled(false);
  actStop->setEnabled(false);
  statusBar()->showMessage(QStringLiteral("Zaustavljanje…"));
  OnCheckChanged();
}

QString TFormMain::PhaseText(const QString& step) {
  static const QHash<QString, QString> kPhases = {
      {QStringLiteral("XML Load"), QStringLiteral("Učitavanje XML-a")},
      {QStringLiteral("XLS Load"), QStringLiteral("Učitavanje Excela")},
      {QStringLiteral("XLS Paste"), QStringLiteral("Učitavanje Excela")},
      {QStringLiteral("E-invoice load"), QStringLiteral("Učitavanje e-računa")},
      {QStringLiteral("DB write"), QStringLiteral("Upis u bazu")},
      {QStringLiteral("DB calculate"), QStringLiteral("Izračun")},
      {QStringLiteral("Gen XML"), QStringLiteral("Izrada XML-a")},
      {QStringLiteral("Check"), QStringLiteral("Provjera")},
  };
  return kPhases.value(step, QStringLiteral("Rad"));
}

QString TFormMain::StatusText(const QString& status) {
  // The datasets say what they do in the run log's words: "Writing Racun:76952",
  // "Loading 120".
  static const QRegularExpression kWriting(QStringLiteral("^Writing\\s*(\\S+?):\\s*(\\d+)$"));
  static const QRegularExpression kLoading(QStringLiteral("^Loading\\s*(\\d+)$"));
  QRegularExpressionMatch m = kWriting.match(status.trimmed());
  if (m.hasMatch())
    return QStringLiteral("Upis u bazu: %1, redak %2").arg(m.captured(1), m.captured(2));
  m = kLoading.match(status.trimmed());
  if (m.hasMatch()) return QStringLiteral("Učitavanje: redak %1").arg(m.captured(1));
  return QString();
}

void TFormMain::OnSummaryChanged() {
  Summary->Reset();
  // Wide enough for what the rows hold (amounts of a hundred million and more), never
  // narrower than the grid's usual columns.
  const int minimum[] = {200, 100};
  for (int c = 0; c < 2; ++c) {
    grdTijeloBuf->resizeColumnToContents(c);
    if (grdTijeloBuf->columnWidth(c) < minimum[c]) grdTijeloBuf->setColumnWidth(c, minimum[c]);
  }
}

void TFormMain::OnPathsChanged() {
  Edit1->setText(core_->XmlPath);
  Edit2->setText(core_->WorkbookPath);
  Edit3->setText(core_->XmlOutPath);
}

QString TFormMain::NextStepText() const {
  if (core_->Report == kavrel::ReportState::Incomplete)
    return QStringLiteral("Sljedeći korak: učitajte izvještaj ponovno (Novi izvještaj, Ctrl+O).");
  if (core_->Report != kavrel::ReportState::Complete) return QString();
  if (kavrel::CountOf(core_->CheckFindings, kavrel::Severity::Error) > 0)
    return QStringLiteral("Sljedeći korak: ispravite greške (gumb Provjera) i učitajte ponovno.");
  if (!core_->XmlOutPath.isEmpty() && QFileInfo::exists(core_->XmlOutPath))
    return QStringLiteral("Sljedeći korak: ispišite izvještaj (Ispiši, Ctrl+P).");
  return QStringLiteral("Sljedeći korak: napravite XML datoteku (Napravi XML, Ctrl+S).");
}

void TFormMain::UpdateGuide() {
  // Until a report is loaded, simple mode says its three steps and what each needs.
  const bool empty = core_->Report == kavrel::ReportState::None;
  lblGuide->setText(QStringLiteral(
      "<b>Tri koraka do izvještaja OPZ-STAT-1</b><ol>"
      "<li><b>Novi izvještaj</b> (Ctrl+O): odaberite ispunjenu Excel radnu knjigu. Nemate je? "
      "Odgovorite \"Ne\" i Kavrel sprema predložak u mapu koju pokaže; ispunite crvena polja, "
      "spremite i opet odaberite Novi izvještaj.</li>"
      "<li><b>Napravi XML</b> (Ctrl+S): nakon provjere sprema datoteku za Poreznu upravu.</li>"
      "<li><b>Ispiši</b> (Ctrl+P): ispis izvještaja na papir ili u PDF.</li></ol>"));
  lblGuide->setVisible(empty && !ExpertMode);
}
