/*
 * Turns the running test executable into a scripted child process when its command line asks for
 * one. An ordinary start comes straight back from RunTestChildIfAsked; once the flag and a mode
 * are present, control never returns to the caller. An unknown mode, or a missing extra argument,
 * falls through to exit code 2. TestChildProgram and TestChildArgs build the matching command line
 * for the parent.
 */
#include "testchild.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "db/fw_lockfile.h"
#include "platform/platform.h"

void RunTestChildIfAsked(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], kTestChildMode) != 0) return;
  const QByteArray mode = argv[2];
  auto say = [](const QByteArray& text) {
    kavrel::WriteStandardOutput(text.constData(), size_t(text.size()));
  };
  // std::_Exit: a test child leaves no leak report or test summary behind.
  if (mode == "echo") {
    QByteArray in;
    if (!kavrel::ReadStandardInput(64 << 20, &in)) std::_Exit(2);
    say(in);
    std::_Exit(0);
  }
  if (mode == "exit" && argc == 4) std::_Exit(std::atoi(argv[3]));
  if (mode == "crash") std::abort();
  if (mode == "hang")
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (mode == "flood") {
    const QByteArray block(65536, 'x');
    for (;;)
      if (!kavrel::WriteStandardOutput(block.constData(), size_t(block.size()))) std::_Exit(3);
  }
  if (mode == "garbage") {
    say(QByteArray("E\x01\x02 not cells\n"));
    std::_Exit(0);
  }
  if (mode == "allocate" && argc == 4) {
    try {
      // The argument is shifted to bytes: 3 becomes 3 << 20 = 3145728, which is also the number
      // printed.
      std::vector<char> block(size_t(std::atoll(argv[3])) << 20);
      for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
      say(QByteArray::number(qulonglong(block.size())));
    } catch (const std::bad_alloc&) {
      std::_Exit(4);
    }
    std::_Exit(0);
  }
  if (mode == "spawn") {
    const kavrel::ChildRun run = kavrel::RunChild(
        QFile::decodeName(argv[0]), {QString::fromLatin1(kTestChildMode), QStringLiteral("echo")},
        "x", kavrel::ChildLimits{});
    // Any end but NotStarted prints "started", even if the grandchild failed later.
    say(run.Ended == kavrel::ChildRun::End::NotStarted ? "not started: " + run.Why.toUtf8()
                                                       : QByteArray("started"));
    std::_Exit(0);
  }
  if (mode == "hold-lock" && argc == 4) {
    kavrel::LockFile lock;
    const bool locked =
        lock.Acquire(QString::fromUtf8(argv[3])) == kavrel::LockFile::Outcome::Locked;
    say(locked ? "locked\n" : "refused\n");
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    // Released by hand because std::_Exit runs no destructors.
    lock.Release();
    std::_Exit(0);
  }
  std::_Exit(2);
}

QString TestChildProgram() { return QCoreApplication::applicationFilePath(); }

QStringList TestChildArgs(const QStringList& mode) {
  // The flag lands in argv[1], so {"exit", "7"} arrives with argc 4 and 7 in argv[3].
  return QStringList{QString::fromLatin1(kTestChildMode)} + mode;
}
