// Child processes for tests: every test executable, started again with kTestChildMode and
// one of the modes below, plays a child that behaves or misbehaves on purpose.
//
//   echo            standard input back to standard output, then exit 0
//   exit N          exit with code N, saying nothing
//   crash           abort
//   hang            sleep until killed
//   flood           write without end
//   garbage         a few bytes that are no reader's output, then exit 0
//   allocate MIB    take and touch that much memory: exit 0, or 4 when it is refused
//   spawn           try to start a child of its own (echo); print what RunChild said
//   hold-lock PATH  take kavrel::LockFile on PATH, print "locked" or "refused", then hold
//                   it until standard input closes
#pragma once

#include <QString>
#include <QStringList>

inline const char kTestChildMode[] = "--kavrel-test-child";

// Ends the process when it was started as a test child; returns otherwise.
void RunTestChildIfAsked(int argc, char** argv);

// This test executable and the arguments that start it as a test child.
QString TestChildProgram();
QStringList TestChildArgs(const QStringList& mode);
