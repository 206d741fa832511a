// What a step needs from a window: message boxes, questions, file pickers, pending-event
// processing, and the views of the run log, status text, busy state and summary.
// The window implements it with widgets, tests with a scripted twin, the command line
// with standard error and fixed answers. Steps never include QtWidgets.
#pragma once

#include <QString>
#include <QStringList>

#include "util/finding.h"

class IPrompts {
 public:
  virtual ~IPrompts() = default;

  // A message box with an OK button. Empty caption: the program's title.
  virtual void ShowMessage(const QString& text, const QString& caption = QString()) = 0;
  // A question with our own button captions; the index of the button, -1 when closed.
  virtual int Ask(const QString& caption, const QString& text, const QStringList& buttons) = 0;
  // File pickers; filter in the form "XML datoteke|*.xml". Empty result: cancelled.
  virtual QString PickOpenFile(const QString& filter, const QString& current) = 0;
  virtual QString PickSaveFile(const QString& filter, const QString& defaultSuffix) = 0;
  // Lets the window handle pending events (STOP clicks, repaint). Callers throttle it.
  virtual void ProcessEvents() = 0;
  // Opens a file in the desktop's application for it (the settings name the command).
  virtual bool OpenInDesktop(const QString& command, const QString& path) = 0;
  // Whether Shift is held right now.
  virtual bool ShiftHeld() { return false; }
  // A message about a problem: the window shows it with the warning icon, or the critical
  // one when the command could not do its work.
  virtual void ShowProblem(const QString& text, bool critical = false) {
    (void)critical;
    ShowMessage(text);
  }
  // A save picker that starts at suggested (folder and file name).
  virtual QString PickSaveFileAt(const QString& filter, const QString& defaultSuffix,
                                 const QString& suggested) {
    (void)suggested;
    return PickSaveFile(filter, defaultSuffix);
  }
  // The pre-filing check's findings before a file is written. With errors: true only when
  // the user explicitly chooses to write anyway. Warnings only: shown, true to go on.
  virtual bool ConfirmFindings(const kavrel::Findings& findings) {
    return kavrel::CountOf(findings, kavrel::Severity::Error) == 0;
  }

  // Views of the core's state; the core calls these after it changed.
  virtual void OnLogCleared() {}
  virtual void OnLogLine(const QString& line) { (void)line; }
  virtual void OnLogAppend(const QString& text) { (void)text; }
  virtual void OnStatus(const QString& text) { (void)text; }
  virtual void OnBusy(bool busy) { (void)busy; }
  virtual void OnSummaryChanged() {}
  virtual void OnPathsChanged() {}
  // Progress of a long step: done of total; total 0 hides the bar.
  virtual void OnProgress(qint64 done, qint64 total) {
    (void)done;
    (void)total;
  }
  // The check's findings or the report's state (whole or cut short) changed.
  virtual void OnCheckChanged() {}
};

// Answers nothing interactively: messages go to standard error, questions are closed,
// pickers cancelled. The command line and library code without a window use it.
class TStderrPrompts : public IPrompts {
 public:
  void ShowMessage(const QString& text, const QString& caption = QString()) override;
  int Ask(const QString& caption, const QString& text, const QStringList& buttons) override;
  QString PickOpenFile(const QString& filter, const QString& current) override;
  QString PickSaveFile(const QString& filter, const QString& defaultSuffix) override;
  void ProcessEvents() override {}
  bool OpenInDesktop(const QString& command, const QString& path) override;
};
