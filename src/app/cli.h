// The command line: thin adapters over the core. Output goes to the streams handed in, so
// tests run them in-process.
#pragma once

#include <QStringList>
#include <QTextStream>

// args without the program name, e.g. {"report", "in.xml", "-o", "out.xml"}.
// programPath: the executable's full path (the program folder holds settings and data).
// Returns the process exit code: 0 success, 1 failure (with a clear message on err).
int RunCli(const QString& programPath, const QStringList& args, QTextStream& out, QTextStream& err);
// True when args name a subcommand of the command line (else the window opens).
bool IsCliInvocation(const QStringList& args);
