// A core in a temporary program folder with scripted prompts, for the workbook steps.
// (A twin of the shared test support, kept here so that these tests depend on the core
// alone.) A question or picker that was not scripted fails the running test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "db/fw_db.h"
#include "fixtures.h"
#include "model/core.h"
#include "util/fw_prompts.h"

// Plays the user. A test queues its replies in Answers and OpenFiles before the step that asks;
// they are used up from the front, in the order of the asking. Everything shown or asked is
// recorded for later checks.
class TTestPrompts : public IPrompts {
 public:
  void ShowMessage(const QString& text, const QString& caption = QString()) override {
    Messages << text;
    Captions << caption;
  }
  int Ask(const QString& caption, const QString& text, const QStringList& buttons) override {
    // Recorded before the queue is looked at, so an unexpected question is in the list too, in the
    // form caption|text|button/button.
    Questions << caption + QStringLiteral("|") + text + QStringLiteral("|") + buttons.join('/');
    if (Answers.empty()) {
      // ADD_FAILURE doesn't stop the test, so a value must still be returned and the code under
      // test runs on with it.
      ADD_FAILURE() << "unexpected question: " << text.toStdString();
      return -1;
    }
    const int a = Answers.front();
    Answers.pop_front();
    return a;
  }
  QString PickOpenFile(const QString& filter, const QString&) override {
    Filters << filter;
    if (OpenFiles.empty()) {
      ADD_FAILURE() << "unexpected picker: " << filter.toStdString();
      return QString();
    }
    const QString f = OpenFiles.front();
    OpenFiles.pop_front();
    return f;
  }
  // There is no queue for saving: each call fails the test and returns an empty name.
  QString PickSaveFile(const QString& filter, const QString&) override {
    ADD_FAILURE() << "unexpected save picker: " << filter.toStdString();
    return QString();
  }
  void ProcessEvents() override {}
  bool OpenInDesktop(const QString& command, const QString& path) override {
    Commands << command;
    Opened << path;
    // Without an OnOpen handler the opening counts as successful; set one to play a failure or to
    // act on the file.
    return OnOpen ? OnOpen(path) : true;
  }
  void OnLogCleared() override { LogLines.clear(); }
  void OnLogLine(const QString& line) override { LogLines << line; }
  void OnLogAppend(const QString& text) override {
    // Text appended before any line exists is dropped, since last() needs a list that isn't empty.
    if (!LogLines.isEmpty()) LogLines.last() += text;
  }
  void OnBusy(bool busy) override { Busy.push_back(busy); }

  QStringList Messages, Captions, Questions, Filters, Opened, Commands, LogLines;
  std::vector<bool> Busy;
  std::deque<int> Answers;
  std::deque<QString> OpenFiles;
  std::function<bool(const QString&)> OnOpen;
};

// Builds a program folder of its own under a temporary directory and starts a core in it.
class TTestProgram {
 public:
  TTestProgram() {
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one, and the destructor has to restore the right one.
    hadAppData_ = qEnvironmentVariableIsSet("localappdata");
    oldAppData_ = qgetenv("localappdata");
    QDir().mkpath(Folder() + QStringLiteral("data"));
    QDir().mkpath(dir_.path() + QStringLiteral("/appdata"));
    // Set before Init and StartUp, so that a lookup of this variable during them finds the
    // temporary folder and not the user's.
    qputenv("localappdata", (dir_.path() + QStringLiteral("/appdata")).toUtf8());
    CopyIn(SourceFolder() + QStringLiteral("/kavrel.ini"), Folder() + QStringLiteral("kavrel.ini"));
    CopyIn(SourceFolder() + QStringLiteral("/data/primjer.xml"),
           Folder() + QStringLiteral("data/primjer.xml"));
    // The pre-filing check at the end of every road builds the document from the template
    // table and applies the schema: both as the program folder has them.
    for (const char* sub : {"settings", "schema"}) {
      const QDir from(QStringLiteral(KAVREL_PROGRAM_DIR "/") + QLatin1String(sub));
      QDir().mkpath(Folder() + QLatin1String(sub));
      for (const QString& f : from.entryList(QDir::Files))
        CopyIn(from.filePath(f), Folder() + QLatin1String(sub) + QLatin1Char('/') + f);
    }
    // Comes before Init, so that a question asked while starting already reaches the script.
    fw.SetPrompts(&prompts);
    fw.Init(Folder() + QStringLiteral("kavrel"));
    core = std::make_unique<TKavrelCore>(fw, prompts);
    core->StartUp();
  }
  ~TTestProgram() {
    // The core was built on fw and prompts, so it goes first, then the project is closed, and the
    // environment is restored last.
    core.reset();
    CloseProject(fw);
    if (hadAppData_)
      qputenv("localappdata", oldAppData_);
    else
      qunsetenv("localappdata");
  }
  QString Folder() const { return dir_.path() + QStringLiteral("/prog/"); }
  QString Path(const QString& name) const { return dir_.path() + '/' + name; }
  QString Root() const { return dir_.path(); }

  // Declared first and therefore destroyed last: the folder is removed after the members that work
  // in it are gone.
  QTemporaryDir dir_;
  TTestPrompts prompts;
  TFW_Framework fw;
  std::unique_ptr<TKavrelCore> core;

 private:
  static void CopyIn(const QString& from, const QString& to) {
    // QFile::copy doesn't overwrite an existing file, so the old one has to go first.
    QFile::remove(to);
    QFile::copy(from, to);
    // A copy takes over the source's permissions; from a read-only source tree it could not be
    // written to.
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  QByteArray oldAppData_;
  bool hadAppData_ = false;
};

// An empty result means there is no such row, which a test can tell from a row whose value is 0.
inline std::optional<double> SummaryValue(const TKavrelCore& core, const QString& name) {
  for (const TSummaryRow& r : core.Summary.Rows)
    if (r.Naziv == name) return r.Vrijednost;
  return std::nullopt;
}
