// The working-database framework of one run: the process record (folders, settings, format
// sets), the shared connection, the field map, the held project lock and where messages go.
// The core and the command line each make one (tests make their own in a temporary folder).
#pragma once

#include <QString>
#include <memory>

#include "db/fw_connection.h"
#include "db/fw_fieldmap.h"
#include "db/fw_info.h"
#include "db/fw_lockfile.h"
#include "db/fw_readydb.h"
#include "util/fw_prompts.h"

class TFW_Framework {
 public:
  TFW_Framework();
  ~TFW_Framework();

  // Process-wide initialisation from the program's full path: folders (created when
  // missing; TKavrelError when that fails), settings file, format sets, connection
  // settings. Applies the database format set as the current format. Without makeFolders
  // the data folders are named but not made (a command that writes no database).
  void Init(const QString& programPath, bool makeFolders = true);

  TFW_Info Info;
  TFW_Connection Connection;
  TFW_FieldMap FieldMap;

  void SetPrompts(IPrompts* p) { prompts_ = p ? p : &fallback_; }
  IPrompts& Prompts() { return *prompts_; }
  // An error of the engine the user is shown in Croatian, its English text going to the
  // run log; any other text as it is.
  void ShowError(const QString& text);
  // What a helper met, for the run log only: the step that called it returns the reason
  // for the user, who reads it once, where the window or the command line tells it.
  void LogError(const QString& text);

  // New connection with the settings of the shared one (no database set).
  std::unique_ptr<TFW_Connection> NewConnection() const;

  // The lock of this run's project database ("<database>.$"). Held from the moment the run
  // claims its database until it closes it, across every reconnect of the steps in between.
  kavrel::LockFile Lock;
  // The project database this run created last and the stamp it wrote into it: a reopen
  // checks that the file is still that database, not one another run made in its place.
  QString CreatedProjectFile;
  QString CreatedProjectStamp;
  // What every new project database holds beyond the system tables (the DB write sets the
  // report tables); new ones are copies of the ready database of these contents.
  kavrel::DatabaseContents NewDatabaseContents;

 private:
  TStderrPrompts fallback_;
  IPrompts* prompts_ = &fallback_;
};
