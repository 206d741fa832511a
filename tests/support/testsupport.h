// Test support: a scripted twin of the window interface and a temporary program folder.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "db/fw_db.h"
#include "model/core.h"
#include "util/finding.h"
#include "util/fw_prompts.h"

// Records what a step shows and answers questions and pickers from queues. A question or
// picker that was not scripted fails the running test.
class TScriptedPrompts : public IPrompts {
 public:
  void ShowMessage(const QString& text, const QString& caption = QString()) override;
  int Ask(const QString& caption, const QString& text, const QStringList& buttons) override;
  QString PickOpenFile(const QString& filter, const QString& current) override;
  QString PickSaveFile(const QString& filter, const QString& defaultSuffix) override;
  QString PickSaveFileAt(const QString& filter, const QString& defaultSuffix,
                         const QString& suggested) override {
    SaveSuggestions << suggested;
    return PickSaveFile(filter, defaultSuffix);
  }
  bool ConfirmFindings(const kavrel::Findings& findings) override {
    ConfirmedFindings.push_back(findings);
    if (kavrel::CountOf(findings, kavrel::Severity::Error) == 0) return true;
    return SaveAnyway;
  }
  void ShowProblem(const QString& text, bool critical = false) override {
    Problems << text;
    Critical.push_back(critical);
    ShowMessage(text);
  }
  void ProcessEvents() override;
  bool OpenInDesktop(const QString& command, const QString& path) override;
  bool ShiftHeld() override { return Shift; }

  void OnLogCleared() override { LogLines.clear(); }
  void OnLogLine(const QString& line) override { LogLines << line; }
  void OnLogAppend(const QString& text) override {
    if (!LogLines.isEmpty()) LogLines.last() += text;
  }
  void OnStatus(const QString& text) override { Statuses << text; }
  void OnBusy(bool busy) override { BusyChanges.push_back(busy); }

  // What happened.
  QStringList Messages;   // texts of message boxes
  QStringList Captions;   // their captions
  QStringList Questions;  // texts of the questions asked
  QStringList Asked;      // each question as "caption|text|button/button"
  QStringList Filters;    // filters of the open pickers shown
  QStringList Commands;   // desktop commands named with each file handed over
  QStringList Opened;     // files handed to the desktop
  QStringList LogLines;   // mirror of the run log
  QStringList Statuses;
  std::vector<bool> BusyChanges;
  int EventsProcessed = 0;
  QStringList SaveSuggestions;  // where each save dialog started
  QStringList Problems;         // messages shown with a warning or critical icon
  std::vector<bool> Critical;
  std::vector<kavrel::Findings> ConfirmedFindings;  // lists shown before a file was written

  // Scripted answers.
  std::deque<int> Answers;        // button index, -1 closes the dialog
  std::deque<QString> OpenFiles;  // "" cancels
  std::deque<QString> SaveFiles;  // "" cancels
  bool Shift = false;
  // The answer to a list with errors before a file is written: "Spremi ipak" or not.
  bool SaveAnyway = false;
  // Called on every ProcessEvents (for example to press STOP in the middle of a step).
  std::function<void()> OnEvents;
  // Called on OpenInDesktop (the "user" of a handed-over workbook); returns success.
  std::function<bool(const QString& path)> OnOpen;
};

// A temporary program folder: <tmp>/prog/kavrel with kavrel.ini (from the repository),
// data/, settings/ and reports/ copied from the built program folder when present, and
// "localappdata" pointed at <tmp>/appdata. Init() gives a framework ready to use.
class TTempProgram {
 public:
  TTempProgram();
  ~TTempProgram();
  QString Root() const { return dir_.path(); }
  QString ProgramPath() const { return Root() + QStringLiteral("/prog/kavrel"); }
  QString ProgramFolder() const { return Root() + QStringLiteral("/prog/"); }
  // Overwrites a key of the settings file before Init.
  void SetSetting(const QString& key, const QString& value);
  // Creates and initialises the framework (prompts attached).
  TFW_Framework& Init();
  // Init, then a core over it started as the window starts it (owned here, ended first).
  TKavrelCore& StartCore();
  TFW_Framework& Fw() { return *fw_; }
  TScriptedPrompts Prompts;
  // A path inside the temporary folder.
  QString Path(const QString& name) const { return Root() + '/' + name; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<TFW_Framework> fw_;
  std::unique_ptr<TKavrelCore> core_;
  QByteArray oldAppData_;
  bool hadAppData_ = false;
};

// Copies a repository file (relative to the source dir) into dest; returns dest.
QString CopyFixture(const QString& repoRelative, const QString& dest);
// The source and program folders of this build.
QString SourceDir();
QString ProgramDir();
// Writes bytes to a file (a test's input), failing the test when it cannot; returns path.
QString WriteBytes(const QString& path, const QByteArray& bytes);
// Reads a whole file as bytes ("" when missing).
QByteArray ReadAll(const QString& path);
// Runs a command, returns its exit code; output captured into out (stdout+stderr).
int RunCommand(const QString& program, const QStringList& args, QString* out = nullptr,
               int timeoutMs = 120000);
// Each row of a query as "v|v|...": NULL as "~", doubles to the last digit, anything else
// as the driver reads it, passed through cell when given. A failing query fails the test.
QStringList SelectRows(TFW_Connection& c, const QString& sql,
                       const std::function<QString(const QString&)>& cell = {});
// xmllint --schema of the official OPZ-STAT-1 schema; returns "" when valid, else output.
QString ValidateAgainstSchema(const QString& xmlPath);

// GoogleTest prints QString as text, not as a list of UTF-16 units.
// Where a finding must point and what it must quote (UTF-8 texts, compared exactly).
struct TFindingAt {
  kavrel::Severity Level;
  const char* Place;
  const char* Customer;
  const char* Invoice;
  const char* Field;
  const char* Value;
};
// Each finding as the user reads it, one line each.
inline QStringList FindingLines(const kavrel::Findings& list) {
  QStringList lines;
  for (const kavrel::Finding& f : list) lines << kavrel::FindingLine(f);
  return lines;
}
inline void ExpectFindingAt(const kavrel::Finding& f, const TFindingAt& at) {
  EXPECT_EQ(f.Level, at.Level);
  EXPECT_EQ(f.Place, QString::fromUtf8(at.Place));
  EXPECT_EQ(f.Customer, QString::fromUtf8(at.Customer));
  EXPECT_EQ(f.Invoice, QString::fromUtf8(at.Invoice));
  EXPECT_EQ(f.Field, QString::fromUtf8(at.Field));
  EXPECT_EQ(f.Value, QString::fromUtf8(at.Value));
}

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
