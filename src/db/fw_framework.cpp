// The framework's start-up: folders, the settings file beside the program, format sets.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>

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

// Reads section "settings" with section and key names compared without regard to case,
// as INI files are on the program's original platform. Values are trimmed.
QHash<QString, QString> ReadSettings(const QString& file, QString* problem) {
  QHash<QString, QString> values;
  if (!QFileInfo::exists(file)) return values;
  QSettings s(file, QSettings::IniFormat);
  if (s.status() != QSettings::NoError) {
    *problem = file;
    return values;
  }
  for (const QString& full : s.allKeys()) {
    const qsizetype slash = full.indexOf(QChar('/'));
    if (slash < 0 || full.left(slash).compare(QStringLiteral("settings"), Qt::CaseInsensitive))
      continue;
    const QVariant v = s.value(full);
    // An unquoted value with commas comes back from QSettings as a list.
    const QString text =
        v.typeId() == QMetaType::QStringList ? v.toStringList().join(QChar(',')) : v.toString();
    values.insert(full.mid(slash + 1).toLower(), text.trimmed());
  }
  return values;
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

  QString unreadable;
  const QHash<QString, QString> read = ReadSettings(i.SettingsFile, &unreadable);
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
  if (!unreadable.isEmpty())
    ShowError(QStringLiteral("Datoteka postavki se ne može pročitati, koriste se zadane "
                             "vrijednosti (settings file cannot be read): ") +
              unreadable);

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
