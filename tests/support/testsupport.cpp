/*
 * Gives tests scripted user answers, a throwaway program folder, and helpers for files, commands
 * and queries. Prompt calls are recorded in lists, while questions and pickers take their answers
 * from the front of queues. A TTempProgram builds its folder on construction, takes SetSetting
 * calls next, then Init or StartCore, and tears everything down in its destructor.
 */
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>

void TScriptedPrompts::ShowMessage(const QString& text, const QString& caption) {
  Messages << text;
  Captions << caption;
}

int TScriptedPrompts::Ask(const QString& caption, const QString& text, const QStringList& buttons) {
  Questions << text;
  Asked << caption + QLatin1Char('|') + text + QLatin1Char('|') + buttons.join(QLatin1Char('/'));
  // The question is already recorded here, so an unscripted one still shows in Questions and
  // Asked. ADD_FAILURE does not stop the test: the caller goes on with -1, as if the dialog had
  // been closed.
  if (Answers.empty()) {
    ADD_FAILURE() << "unexpected question: " << caption.toStdString() << ": " << text.toStdString();
    return -1;
  }
  const int a = Answers.front();
  Answers.pop_front();
  return a;
}

QString TScriptedPrompts::PickOpenFile(const QString& filter, const QString&) {
  Filters << filter;
  if (OpenFiles.empty()) {
    ADD_FAILURE() << "unexpected open picker: " << filter.toStdString();
    return QString();
  }
  QString f = OpenFiles.front();
  OpenFiles.pop_front();
  return f;
}

// PickSaveFileAt also ends here, so both draw from SaveFiles in call order. Unlike the open
// picker, the filter is not recorded.
QString TScriptedPrompts::PickSaveFile(const QString& filter, const QString&) {
  if (SaveFiles.empty()) {
    ADD_FAILURE() << "unexpected save picker: " << filter.toStdString();
    return QString();
  }
  QString f = SaveFiles.front();
  SaveFiles.pop_front();
  return f;
}

void TScriptedPrompts::ProcessEvents() {
  // Counted before the callback, so OnEvents sees 1 on its first call and can act on a chosen
  // round.
  ++EventsProcessed;
  if (OnEvents) OnEvents();
}

bool TScriptedPrompts::OpenInDesktop(const QString& command, const QString& path) {
  Commands << command;
  Opened << path;
  return OnOpen ? OnOpen(path) : true;
}

QString SourceDir() { return QStringLiteral(KAVREL_SOURCE_DIR); }
QString ProgramDir() { return QStringLiteral(KAVREL_PROGRAM_DIR); }

static void CopyTree(const QString& from, const QString& to) {
  QDir src(from);
  // A missing source folder is skipped silently, which lets a test run without the optional
  // folders.
  if (!src.exists()) return;
  QDir().mkpath(to);
  for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (fi.isDir())
      CopyTree(fi.filePath(), to + '/' + fi.fileName());
    else
      QFile::copy(fi.filePath(), to + '/' + fi.fileName());
  }
}

TTempProgram::TTempProgram() {
  // qgetenv gives an empty value for both unset and empty, so this flag tells the destructor
  // whether to restore the variable or remove it.
  hadAppData_ = qEnvironmentVariableIsSet("localappdata");
  oldAppData_ = qgetenv("localappdata");
  QDir().mkpath(ProgramFolder());
  QDir().mkpath(Root() + QStringLiteral("/appdata"));
  qputenv("localappdata", (Root() + QStringLiteral("/appdata")).toUtf8());
  QFile::copy(SourceDir() + QStringLiteral("/kavrel.ini"),
              ProgramFolder() + QStringLiteral("kavrel.ini"));
  // QFile::copy carries permissions over; a read-only source would leave a settings file that
  // SetSetting could not write.
  QFile(ProgramFolder() + QStringLiteral("kavrel.ini"))
      .setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  for (const char* sub : {"data", "settings", "reports", "schema"})
    CopyTree(ProgramDir() + '/' + sub, ProgramFolder() + sub);
}

TTempProgram::~TTempProgram() {
  // The core was built on the framework and must go first; the project is then closed while the
  // framework still exists.
  core_.reset();
  if (fw_) CloseProject(*fw_);
  fw_.reset();
  if (hadAppData_)
    qputenv("localappdata", oldAppData_);
  else
    qunsetenv("localappdata");
}

void TTempProgram::SetSetting(const QString& key, const QString& value) {
  QSettings s(ProgramFolder() + QStringLiteral("kavrel.ini"), QSettings::IniFormat);
  s.setValue(QStringLiteral("settings/") + key, value);
  // Flushed to disk now, so that a following Init can read the new value from the file.
  s.sync();
}

TFW_Framework& TTempProgram::Init() {
  fw_ = std::make_unique<TFW_Framework>();
  // Attached before Init, so anything asked during initialisation reaches the script.
  fw_->SetPrompts(&Prompts);
  fw_->Init(ProgramPath());
  return *fw_;
}

TKavrelCore& TTempProgram::StartCore() {
  core_ = std::make_unique<TKavrelCore>(Init(), Prompts);
  core_->StartUp();
  return *core_;
}

QString CopyFixture(const QString& repoRelative, const QString& dest) {
  // QFile::copy refuses to overwrite, so an older file at dest has to go first.
  QFile::remove(dest);
  QFile::copy(SourceDir() + '/' + repoRelative, dest);
  QFile(dest).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return dest;
}

QString WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  EXPECT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
  return path;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// Negative results are kept for failures of the run itself: -1 not started within 10 seconds, -2
// timed out, -3 crashed. Otherwise the result is the program's own exit code.
int RunCommand(const QString& program, const QStringList& args, QString* out, int timeoutMs) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) {
    if (out) *out = QStringLiteral("cannot start ") + program;
    return -1;
  }
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    // Waits for the killed process to end before p is destroyed; its partial output is replaced by
    // "timeout".
    p.waitForFinished();
    if (out) *out = QStringLiteral("timeout");
    return -2;
  }
  if (out) *out = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

QString ValidateAgainstSchema(const QString& xmlPath) {
  QString out;
  const int rc = RunCommand(QStringLiteral("xmllint"),
                            {QStringLiteral("--noout"), QStringLiteral("--nonet"),
                             QStringLiteral("--schema"), QStringLiteral(KAVREL_SCHEMA), xmlPath},
                            &out);
  // An empty string means valid, so a failure without output needs the fallback text. A missing
  // xmllint also comes back as an error text, through the -1 of RunCommand.
  return rc == 0 ? QString() : (out.isEmpty() ? QStringLiteral("xmllint failed") : out);
}

QStringList SelectRows(TFW_Connection& c, const QString& sql,
                       const std::function<QString(const QString&)>& cell) {
  QStringList rows;
  TFW_Query q(c);
  QString error;
  EXPECT_TRUE(q.Open(sql, &error)) << error.toStdString();
  for (; !q.Eof(); q.Next()) {
    QStringList cells;
    for (int i = 0; i < q.Record().count(); ++i) {
      // NULL is asked of the statement: the query's own values are trimmed copies.
      if (q.Raw().isNull(i)) {
        cells << QStringLiteral("~");
        continue;
      }
      // 17 significant digits identify a double exactly: 0.1 prints as 0.10000000000000001, so
      // tiny differences show up in comparisons. A row of NULL, 0.5 and "a" becomes "~|0.5|a";
      // cell never sees the NULL.
      const QVariant v = q.Value(i);
      const QString text =
          v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toString();
      cells << (cell ? cell(text) : text);
    }
    rows << cells.join(QLatin1Char('|'));
  }
  return rows;
}
