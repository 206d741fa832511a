// The working-database framework's process record: program and data folders, the
// settings file beside the program, the format sets. One TFW_Framework object owns it
// together with the shared connection, the field map and the project lock; the core
// and the command line each make one (tests make their own in a temporary folder).
#pragma once

#include <QString>

#include "util/fw_utils.h"

struct TFW_Info {
  QString AppFolder;  // the program's folder, with a trailing '/'; case kept
  QString TempFolder;
  QString DbFolder;
  QString SettingsFolder;
  QString SavedSettingsFolder;
  QString DriversFolder;
  QString PluginsFolder;
  QString AppName;          // executable name, lower case, ".exe" removed
  QString Protocol;         // Qt SQL driver name (QIBASE)
  QString LibraryLocation;  // empty: the system's Firebird client
  QString DefaultCharacterSet;
  QString ClientCodePage;
  bool Portable = false;
  QString ProjectFile;
  TFW_FormatInfo IsoLocalFormat;
  TFW_FormatInfo SystemFormat;
  TFW_FormatInfo DatabaseFormat;

  // The rest of the settings file (section "settings").
  QString SettingsFile;  // full path of <program>.ini
  QString User;          // database administrator
  QString Password;      // never logged or shown
  QString ShortDateFormat;
  QString SpreadsheetCommand;
  QString HelpUrl;
  QString WebUrl;
  bool AdminMode = false;
};
