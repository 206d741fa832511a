#include "util/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "util/fw_utils.h"

namespace kavrel {

namespace {

// Every key of the settings file with its default. The defaults also apply when the file
// is missing, so that a program folder without it still starts with working values.
struct TSettingKey {
  const char* Key;
  const char* Default;
};
constexpr TSettingKey kSettings[] = {
    {"portable", "0"},
    {"protocol", "QIBASE"},
    {"librarylocation", ""},
    {"DefaultCharacterSet", "UTF8"},
    {"ClientCodePage", ""},
    {"user", "sysdba"},
    {"password", "plumtrees"},
    {"ShortDateFormat", "d.M.yyyy"},
    {"SpreadsheetCommand", "xdg-open"},
    {"HelpUrl", "https://www.brenvik.hr/kavrel/pomoc"},
    {"WebUrl", "https://www.brenvik.hr"},
    {"AdminMode", "0"},
};

constexpr qint64 kMaxSettingsFileSize = 1 << 20;  // far beyond a dozen keys

}  // namespace

// The form: "[section]" lines, "key=value" lines, comment lines starting with ';' or '#'.
// Section and key names are compared without regard to case, as INI files are on Windows;
// a value is taken from the first '=' to the end of its line, trimmed, and one pair of
// double quotes around it is removed (so a value can keep blanks at its ends). Lines of any
// other shape are skipped; the last of repeated keys counts.
bool SettingsFile::Read(const QString& path) {
  values_.clear();
  QFile f(path);
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = f.read(kMaxSettingsFileSize + 1);
  if (f.error() != QFileDevice::NoError || data.size() > kMaxSettingsFileSize) return false;
  // A byte order mark at the start is dropped; a malformed byte is not guessed at.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(data);
  if (utf8.hasError()) return false;

  QHash<QString, QString> read;
  bool inSettings = false;
  for (qsizetype start = 0; start < text.size();) {
    qsizetype end = start;
    while (end < text.size() && text[end] != QChar('\n') && text[end] != QChar('\r')) ++end;
    const QString line = text.mid(start, end - start);
    start = end + (text.mid(end, 2) == QStringLiteral("\r\n") ? 2 : 1);

    const QString t = TrimControl(line);
    if (t.isEmpty() || t.startsWith(QChar(';')) || t.startsWith(QChar('#'))) continue;
    if (t.startsWith(QChar('['))) {
      const qsizetype close = t.indexOf(QChar(']'));
      if (close < 0) return false;
      inSettings = TrimControl(t.mid(1, close - 1))
                       .compare(QStringLiteral("settings"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype eq = t.indexOf(QChar('='));
    if (!inSettings || eq < 0) continue;
    const QString key = TrimControl(t.left(eq));
    if (key.isEmpty()) continue;
    QString value = TrimControl(t.mid(eq + 1));
    if (value.size() >= 2 && value.startsWith(QChar('"')) && value.endsWith(QChar('"')))
      value = value.mid(1, value.size() - 2);
    read.insert(key.toLower(), value);
  }
  values_ = std::move(read);
  return true;
}

QString SettingsFile::Value(const char* key) const {
  const auto it = values_.constFind(QString::fromLatin1(key).toLower());
  return it != values_.constEnd() ? *it : Default(key);
}

QString SettingsFile::Default(const char* key) {
  for (const TSettingKey& k : kSettings)
    if (qstricmp(k.Key, key) == 0) return QString::fromLatin1(k.Default);
  return QString();
}

}  // namespace kavrel
