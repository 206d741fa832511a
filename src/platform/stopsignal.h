// Ctrl-C, SIGTERM and SIGHUP belong to the program, not to the embedded database engine
// (whose client library would otherwise shut the engine down under a running step).
//
// The first signal only sets a flag: the steps see it at their next safe point (the command
// line's event pump turns it into STOP) and the program ends with 128 + the signal's number.
// A second signal while stopping ends the program at once, after removing the files named
// with SetStopLeftovers (the run's database and its lock file).
//
// Writers ask CommitUnlessStopped before they put a finished temporary file in place, so no
// output replaces anything once a signal has come. The window watches StopSignalNotifyFd()
// (a self-pipe that receives one byte a signal) and treats a signal as a close request.
//
// Windows: Ctrl-C and Ctrl-Break through the C runtime's signal(); no notify descriptor.
#pragma once

#include <QStringList>
#include <functional>

namespace kavrel {

// Takes the three signals; again after the engine started, in case it took them since.
void InstallStopSignals();
// The first stop signal that came, 0 while none has.
int StopSignal();
// The exit code for the signal that came: 130 (SIGINT), 143 (SIGTERM), 129 (SIGHUP).
int StopExitCode();
// How the signal is named to the user: "Ctrl-C", "SIGTERM", "SIGHUP".
QString StopSignalName();
// The user has been told of the stop: a second signal ends the program without another line.
void StopAnnounced();
// Files removed when a second signal ends the program at once (replaces the list).
void SetStopLeftovers(const QStringList& files);
// Runs commit (a rename of a finished file over its target) unless a signal has come;
// false without running it when one has.
bool CommitUnlessStopped(const std::function<bool()>& commit);
// The read end of the self-pipe, -1 where there is none; DrainStopSignalNotify empties it.
int StopSignalNotifyFd();
void DrainStopSignalNotify();
// Forgets a signal that came (tests that signal their own process).
void ForgetStopSignalForTest();

}  // namespace kavrel
