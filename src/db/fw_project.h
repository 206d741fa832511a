// Project databases: creation with the system tables and the project stamp, the upgrade of
// older system tables (fw_projectcreate.cpp); opening with the identity check, closing, the
// lock file and the one database a run works on (fw_project.cpp).
//
// A run holds the lock of its project database from the moment it claims it (at start, or
// at the DB write that makes it) until it closes it. Every open of the steps in between
// reconnects under the same lock, and checks that the file is still the database this run
// made; a database whose lock another run holds is never opened, replaced or deleted.
#pragma once

#include <QString>

#include "db/fw_framework.h"
#include "util/step_result.h"

// Creates the database file with the system tables. A failure is shown (one message) and,
// when error is given, its text returned there too.
bool CreateDatabase(TFW_Framework& fw, const QString& file, QString* error = nullptr);
// Leaves the open project (keeping the run's lock), creates the database and stamps its
// FW_SYSTBL row; the stamp of this run goes into the database's description.
bool CreateProject(TFW_Framework& fw, const QString& file, const QString& projectName,
                   QString* error = nullptr);
void UpgradeSystemTables(TFW_Framework& fw);

// Opens fileName (relative to DbFolder) on the shared connection: takes its lock (or keeps
// it, when this run holds it already), connects, checks that it is a project of this
// program and, when this run created that file, that it is still the database it made.
// False with the reason in error: "This is not OPZ-STAT-1 project!", or a Croatian
// sentence when another run holds the database or its lock file is unusable.
bool OpenProject(TFW_Framework& fw, const QString& fileName, QString* error);
// Disconnects and forgets the open project; the run keeps its lock.
void LeaveProject(TFW_Framework& fw);
// Disconnects and lets the lock go (its file removed). Safe when nothing is open.
void CloseProject(TFW_Framework& fw);
// With keepOpen the run holds the lock of path + ".$" from then on; without, only whether
// it could be held (free, or held by another run) is told, and no file stays behind.
bool LockProjectFile(TFW_Framework& fw, const QString& path, bool keepOpen,
                     QString* error = nullptr);
// Lets the run's lock go and removes path + ".$" unless another run holds it.
bool UnlockProjectFile(TFW_Framework& fw, const QString& path);
// Whether another run holds the lock file of the database dbPath ("<dbPath>.$").
bool ProjectLockHeldByOther(const QString& dbPath);

// The run's one project database, dbFileName inside DbFolder.
// At start: takes its lock and removes the file an earlier run left. Another run holding
// it is no failure of the start (its database is left alone), only of every later open.
kavrel::StepResult ClaimProjectDatabase(TFW_Framework& fw, const QString& dbFileName);
// The DB write's new database: replaces the file under the run's lock and opens it. On a
// failure one message has been shown, the project is closed and the result says why.
kavrel::StepResult NewProjectDatabase(TFW_Framework& fw, const QString& dbFileName);
// OpenProject, its failure shown in one message.
bool OpenProjectDatabase(TFW_Framework& fw, const QString& dbFileName);
// What the calculation, the writer and printing do first: reopen the run's project. False
// after one message when it cannot be opened.
bool ReconnectProject(TFW_Framework& fw, const QString& dbFileName);
