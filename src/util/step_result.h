// How a step ended. Every step (loads, database write, calculation, summary fill, XML
// writer, print preparation) returns one; the window, the wizard and the command line
// decide from it, and the command line takes its exit code from it.
#pragma once

#include <QString>

namespace kavrel {

enum class StepStatus {
  Done,     // the step did all its work
  Stopped,  // STOP ended it early; what it did is incomplete
  Failed,   // it could not do its work; Message says why
};

struct StepResult {
  StepStatus Status = StepStatus::Done;
  // For the user, in Croatian; empty when the step is done.
  QString Message;

  static StepResult Done() { return {}; }
  static StepResult Stopped(const QString& message = QString()) {
    return {StepStatus::Stopped, message};
  }
  static StepResult Failed(const QString& message) { return {StepStatus::Failed, message}; }

  bool IsDone() const { return Status == StepStatus::Done; }
  bool IsStopped() const { return Status == StepStatus::Stopped; }
  bool IsFailed() const { return Status == StepStatus::Failed; }
};

}  // namespace kavrel

namespace kavrel {

// What the loaded report is worth: nothing loaded, whole, or cut short by STOP or a failed
// step (then it must not be filed or printed as if whole).
enum class ReportState { None, Complete, Incomplete };

}  // namespace kavrel
