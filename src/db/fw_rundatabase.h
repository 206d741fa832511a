// A project database of one command-line run's own, so that several runs can share a data
// folder at once (an office doing many clients' reports): a name no other run uses, under
// DbFolder, claimed with its lock when the object is made; the database and its lock file
// are removed when it goes. The window keeps its one VAV_IVEV_1.FDB.
//
// Use: make it right after TFW_Framework::Init, give FileName() to the core as DbFileName
// before StartUp, and end the run when Claimed() is not done.
#pragma once

#include <QString>

#include "db/fw_framework.h"
#include "util/step_result.h"

namespace kavrel {

class RunDatabase {
 public:
  explicit RunDatabase(TFW_Framework& fw);
  ~RunDatabase();  // closes the project, removes the database and its lock file
  RunDatabase(const RunDatabase&) = delete;
  RunDatabase& operator=(const RunDatabase&) = delete;

  // Done, or why no database could be claimed (the db folder is not writable, say).
  const StepResult& Claimed() const { return claimed_; }
  // The file name inside DbFolder; empty when none was claimed.
  const QString& FileName() const { return name_; }

  // Names of run databases start with this; a file of this shape whose lock nobody holds
  // was left by a run that was killed, and the next run removes it.
  static QString Prefix() { return QStringLiteral("KAVREL_RUN_"); }

 private:
  TFW_Framework& fw_;
  QString name_;
  StepResult claimed_;
};

}  // namespace kavrel
