// The settings file beside the program ("<program>.ini", section "settings"): every key the
// program knows with its default, read in this one place.
//
// The file is read line by line rather than through an INI library: those decode backslash
// escapes (a Windows-style path would get a form feed), end a value at ';' and split it at
// commas, and a password has to reach the database as it was typed.
#pragma once

#include <QHash>
#include <QString>

namespace kavrel {

class SettingsFile {
 public:
  // Reads the file. False when it cannot be read as a whole (it cannot be opened, is too
  // large, is not UTF-8 or has a section line without its closing bracket): nothing of it
  // is kept then, and every key gives its default.
  bool Read(const QString& path);
  // The value as written (trimmed, one pair of double quotes removed), or the key's default
  // when the file does not have it. Key names are compared without regard to case.
  QString Value(const char* key) const;
  // The default of a key; empty for a key the program does not know.
  static QString Default(const char* key);

 private:
  QHash<QString, QString> values_;  // lower-case key -> value
};

}  // namespace kavrel
