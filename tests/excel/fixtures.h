// Workbook fixtures made at test time by tests/excel/wbfixtures.py (Debian's python3 with
// openpyxl), each in the test's own temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline QString SourceFolder() { return QStringLiteral(KAVREL_SOURCE_DIR); }

inline QByteArray ReadWhole(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a program; its exit code (-1 when it did not start or finish), output into out.
inline int RunProgram(const QString& program, const QStringList& args, QString* out,
                      int timeoutMs = 300000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    if (out) *out = QStringLiteral("cannot run ") + program;
    return -1;
  }
  if (out) *out = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline QString FixtureScript() {
  return SourceFolder() + QStringLiteral("/tests/excel/wbfixtures.py");
}

// Runs the script; the output goes into out.
inline int RunFixtureScript(const QStringList& args, QString* out = nullptr) {
  return RunProgram(kPython, QStringList{FixtureScript()} + args, out);
}

// Makes fixture kind as folder/<kind>.xlsx; fails the test when the script fails.
inline QString MakeFixture(const QString& folder, const QString& kind) {
  const QString path = folder + '/' + kind + QStringLiteral(".xlsx");
  QString out;
  const int rc = RunFixtureScript({QStringLiteral("make"), kind, path}, &out);
  EXPECT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(QFile::exists(path)) << kind.toStdString();
  return path;
}
