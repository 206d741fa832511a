/*
 * Stands in for a window without ever waiting for input: questions and pickers return at once as
 * if dismissed, and files open in a separate process.
 */
#include "util/fw_prompts.h"

#include <QProcess>
#include <cstdio>

void TStderrPrompts::ShowMessage(const QString& text, const QString& caption) {
  const QString line = caption.isEmpty() ? text : caption + QStringLiteral(": ") + text;
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

int TStderrPrompts::Ask(const QString&, const QString&, const QStringList&) { return -1; }
QString TStderrPrompts::PickOpenFile(const QString&, const QString&) { return QString(); }
QString TStderrPrompts::PickSaveFile(const QString&, const QString&) { return QString(); }

bool TStderrPrompts::OpenInDesktop(const QString& command, const QString& path) {
  if (command.trimmed().isEmpty()) return false;
  QStringList args = QProcess::splitCommand(command);
  if (args.isEmpty()) return false;
  const QString program = args.takeFirst();
  // Added after the split, so a path with blanks stays one argument: "viewer -n" runs viewer with
  // -n and the path.
  args << path;
  return QProcess::startDetached(program, args);
}
