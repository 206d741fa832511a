// Workbook fixtures made at test time by tests/excel/wbfixtures.py (Debian's python3 with
// openpyxl), each in the test's own temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include "testsupport.h"

inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline QString FixtureScript() {
  return SourceDir() + QStringLiteral("/tests/excel/wbfixtures.py");
}

// Runs the script; the output goes into out.
inline int RunFixtureScript(const QStringList& args, QString* out = nullptr) {
  return RunCommand(kPython, QStringList{FixtureScript()} + args, out, 300000);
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
