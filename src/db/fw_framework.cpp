// The framework's start-up: folders, the settings file beside the program, format sets.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include "db/fw_db.h"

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

// The settings file is read line by line here rather than through an INI library: those
// decode backslash escapes (a Windows-style library path would get a form feed), end a value
// at ';' and split it at commas, and a password has to reach the database as it was typed.
// The form: "[section]" lines, "key=value" lines, comment lines starting with ';' or '#'.
// Section and key names are compared without regard to case, as INI files are on the
// program's original platform; a value is taken from the first '=' to the end of its line,
// trimmed, and one pair of double quotes around it is removed (so a value can keep blanks
// at its ends). Lines of any other shape are skipped; the last of repeated keys counts.
constexpr qint64 kMaxSettingsFileSize = 1 << 20;  // far beyond a dozen keys

// False when the file cannot be read as a whole: it cannot be opened, is too large, is not
// UTF-8 or has a section line without its closing bracket. Nothing of it is used then.
bool ReadSettings(const QString& file, QHash<QString, QString>* values) {
  QFile f(file);
  if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly)) return false;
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
  *values = std::move(read);
  return true;
}

void MakeFolder(const QString& path) {
  if (QDir().mkpath(path) && QFileInfo(path).isDir()) return;
  throw TKavrelError(QStringLiteral("Mapa se ne može napraviti (cannot create folder): ") + path);
}

}  // namespace

TFW_Framework::TFW_Framework() = default;

TFW_Framework::~TFW_Framework() {
  if (LockFd >= 0) ::close(LockFd);
  LockFd = -1;
}

void TFW_Framework::Init(const QString& programPath) {
  TFW_Info& i = Info;
  const QFileInfo program(programPath);
  i.AppFolder = program.absolutePath();
  if (!i.AppFolder.endsWith(QChar('/'))) i.AppFolder += QChar('/');
  const QString exeName = program.fileName();
  i.AppName = exeName.toLower().remove(QStringLiteral(".exe"));
  i.DriversFolder = i.AppFolder + QStringLiteral("drivers/");
  QString iniName = exeName;
  if (iniName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) iniName.chop(4);
  i.SettingsFile = i.AppFolder + iniName + QStringLiteral(".ini");

  // A missing file is no problem: the defaults serve.
  QHash<QString, QString> read;
  const bool unreadable = QFileInfo::exists(i.SettingsFile) && !ReadSettings(i.SettingsFile, &read);
  auto get = [&read](const char* key) {
    const auto it = read.constFind(QString::fromLatin1(key).toLower());
    if (it != read.constEnd()) return *it;
    for (const TSettingKey& k : kSettings)
      if (qstrcmp(k.Key, key) == 0) return QString::fromLatin1(k.Default);
    return QString();
  };
  i.Portable = get("portable") == QStringLiteral("1");
  i.Protocol = get("protocol");
  const QString library = get("librarylocation");
  i.LibraryLocation = library.isEmpty() ? QString() : i.DriversFolder + library;
  i.DefaultCharacterSet = get("DefaultCharacterSet");
  i.ClientCodePage = get("ClientCodePage");
  i.User = get("user");
  i.Password = get("password");
  i.ShortDateFormat = get("ShortDateFormat");
  i.SpreadsheetCommand = get("SpreadsheetCommand");
  i.HelpUrl = get("HelpUrl");
  i.WebUrl = get("WebUrl");
  i.AdminMode = get("AdminMode") == QStringLiteral("1");
  if (unreadable)
    ShowError(QStringLiteral("Datoteka postavki se ne može pročitati, koriste se zadane "
                             "vrijednosti (settings file cannot be read): ") +
              i.SettingsFile);

  if (!IsUsableShortDateFormat(i.ShortDateFormat))
    ShowError(QStringLiteral("Postavka ShortDateFormat \"%1\" nije upotrebljiva, koristi se "
                             "d.M.yyyy (unusable short date format).")
                  .arg(i.ShortDateFormat));
  InitUtils(i.ShortDateFormat);
  i.ShortDateFormat = UtilsInfo().LocalFormat.ShortDateFormat;

  QString base = i.AppFolder;
  if (!i.Portable) {
    base = LocalAppDataFolder() + i.AppName + QChar('/');
    MakeFolder(base);
  }
  i.TempFolder = base + QStringLiteral("temp/");
  MakeFolder(i.TempFolder);
  i.DbFolder = base + QStringLiteral("db/");
  MakeFolder(i.DbFolder);
  i.SavedSettingsFolder = base + QStringLiteral("savedsettings/");
  MakeFolder(i.SavedSettingsFolder);
  i.SettingsFolder = base + QStringLiteral("settings/");
  MakeFolder(i.SettingsFolder);
  i.PluginsFolder = base + QStringLiteral("plugins/");
  MakeFolder(i.PluginsFolder);

  i.SystemFormat = UtilsInfo().LocalFormat;
  i.DatabaseFormat = {QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar('.'), QChar(' ')};
  i.IsoLocalFormat = {QStringLiteral("yyyy-mm-dd"), QChar('-'),
                      UtilsInfo().LocalFormat.DecimalSeparator,
                      UtilsInfo().LocalFormat.ThousandSeparator};
  ApplyFormat(i.DatabaseFormat);

  FieldMap.Clear();

  Connection.Disconnect();
  Connection.Protocol = i.Protocol;
  Connection.LibraryLocation = i.LibraryLocation;
  Connection.User = i.User;
  Connection.Password = i.Password;
  Connection.ClientCodePage = i.ClientCodePage;
  Connection.Database.clear();
}

std::unique_ptr<TFW_Connection> TFW_Framework::NewConnection() const {
  auto c = std::make_unique<TFW_Connection>();
  c->CopySettingsFrom(Connection);
  return c;
}
