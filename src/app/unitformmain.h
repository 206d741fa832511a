// The main window: widgets over the core. It implements the window interface the steps
// talk through, and wires the buttons to the commands; the logic lives in the core.
#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>
#include <memory>

#include "model/core.h"
#include "util/fw_prompts.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class QTreeView;
class QWidget;
class QAction;
namespace kavrel {
class ReportTreeModel;
}

// The summary grid's view of the summary buffer: NAZIV, VRIJEDNOST ("#,##0.00" local).
class TSummaryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TSummaryModel(const TSummaryBuffer& buf, QObject* parent = nullptr)
      : QAbstractTableModel(parent), buf_(buf) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  // The Croatian caption of a summary row, from its NAZIV.
  static QString Caption(const QString& naziv);
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const TSummaryBuffer& buf_;
};

class TFormMain : public QMainWindow, public IPrompts {
  Q_OBJECT
 public:
  explicit TFormMain(TFW_Framework& fw, QWidget* parent = nullptr);
  ~TFormMain() override;

  TKavrelCore& Core() { return *core_; }
  bool ExpertMode = false;
  bool AdminMode = false;

  void ToggleMode();
  void ApplyMode();
  void UpdateTitle();

  // IPrompts
  void ShowMessage(const QString& text, const QString& caption = QString()) override;
  int Ask(const QString& caption, const QString& text, const QStringList& buttons) override;
  QString PickOpenFile(const QString& filter, const QString& current) override;
  QString PickSaveFile(const QString& filter, const QString& defaultSuffix) override;
  void ProcessEvents() override;
  bool OpenInDesktop(const QString& command, const QString& path) override;
  bool ShiftHeld() override;
  void ShowProblem(const QString& text, bool critical = false) override;
  QString PickSaveFileAt(const QString& filter, const QString& defaultSuffix,
                         const QString& suggested) override;
  bool ConfirmFindings(const kavrel::Findings& findings) override;
  void OnProgress(qint64 done, qint64 total) override;
  void OnCheckChanged() override;
  void OnLogCleared() override;
  void OnLogLine(const QString& line) override;
  void OnLogAppend(const QString& text) override;
  void OnStatus(const QString& text) override;
  void OnBusy(bool busy) override;
  void OnSummaryChanged() override;
  void OnPathsChanged() override;

  // Components the tests and the screenshot script reach by name.
  QLabel* Panel1 = nullptr;
  QWidget* pnlExpert1 = nullptr;
  QWidget* pnlExpert2 = nullptr;
  QWidget* pnlSimple = nullptr;
  QWidget* Panel4 = nullptr;
  QWidget* pnlAdmin = nullptr;
  QPushButton *btnLoadXML, *btnLoadXLS, *btnEditXLS, *btnGenXML, *btnPrint, *btnSTOP;
  QPushButton *btnPickXML, *btnPickXLS, *BitBtn1;
  QPushButton *btnNewReport, *btnGenXMLSimple, *btnPrintSimple, *btnSTOPSimple;
  // The state of the report and the check ("Provjera: 2 greške, 1 upozorenje"); a click
  // shows the list.
  QPushButton* btnCheck = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton *btnAdmin_1, *btnAdmin_2, *btnAdmin_3, *btnAdmin_4, *btnAdmin_5, *btnAdmin_6,
      *btnAdmin_7;
  QPushButton *Button7, *btnExcelLoad;
  QLineEdit *Edit1, *Edit2, *Edit3;
  QTreeView* TreeView1 = nullptr;
  kavrel::ReportTreeModel* Tree = nullptr;
  QTableView* grdTijeloBuf = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QTimer* Timer2 = nullptr;
  // Prikaz > Stručni način (checkable) and Pomoć > Pomoć.
  QAction* MenuItem1 = nullptr;
  QAction* mnuHelp = nullptr;
  // Datoteka: the steps, with their keys (Ctrl+O, Ctrl+S, Ctrl+P, Esc while a step runs).
  QAction *actNewReport = nullptr, *actLoadXml = nullptr, *actLoadXls = nullptr,
          *actEditXls = nullptr, *actGenXml = nullptr, *actPrint = nullptr, *actStop = nullptr,
          *actQuit = nullptr;
  // What an empty window asks of the user: the three steps of simple mode.
  QLabel* lblGuide = nullptr;
  TSummaryModel* Summary = nullptr;

  // Tests hand scripted dialogs: messages, questions, pickers and the desktop go there.
  void SetDialogs(IPrompts* p) { dialogs_ = p; }
  // How the viewer of a written file is shown (default: the modal viewer window).
  std::function<void(const QString&)> ShowViewer;

  // Runs a command: errors reach the default handler (a message box); the window stays.
  // A command started while another one still runs (STOP gives the buttons back before the
  // step has finished) is refused with kCommandRunning: both would work on the same
  // datasets and database.
  void Guard(const std::function<void()>& f);
  bool CommandRunning() const { return running_; }
  static const QString kCommandRunning;
  // The click handlers.
  void btnLoadXMLClick();
  void btnGenXMLClick();
  void btnGenXMLSimpleClick();
  void btnPrintClick();
  void btnNewReportClick();
  void btnLoadXLSClick();
  void btnEditXLSClick();
  void btnPickXMLClick();
  void btnPickXLSClick();
  void BitBtn1Click();
  void Button7Click();
  void ListBox1DblClick();
  void Timer2Timer();
  void btnCheckClick();
  void mnuHelpClick();
  // STOP: asks the step to stop; the buttons come back when it has ended.
  void StopClick();

  // Where the window keeps its size and the remembered paths.
  static const QString kSettingsName;
  // The Croatian name of a step of the road ("DB write" -> "Upis u bazu").
  static QString PhaseText(const QString& step);
  // A dataset's status in Croatian ("Writing Racun:76952" -> "Upis u bazu: Racun, redak
  // 76952"); empty for one it does not know.
  static QString StatusText(const QString& status);
  // What the user does next, from the state of the report.
  QString NextStepText() const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildUi();
  void BuildMenu();
  void RestoreWindowGeometry();
  void SaveWindowGeometry();
  void SetControlsBusy(bool busy);
  void UpdateGuide();
  void SyncPathsToCore();
  QWidget* MakerLabels(QWidget* parent);
  TFW_Framework& fw_;
  std::unique_ptr<TKavrelCore> core_;
  IPrompts* dialogs_ = nullptr;
  bool running_ = false;
  // STOP was clicked during the running command.
  bool stopAsked_ = false;
  // The window was asked to close while a command ran; it closes when the command ends.
  bool closePending_ = false;
};
