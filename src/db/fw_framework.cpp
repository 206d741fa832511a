// The framework's start-up: folders, the settings file beside the program, format sets.
#include "db/fw_framework.h"

#include <QDir>
#include <QFileInfo>

#include "db/fw_charsets.h"
#include "db/fw_engine.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"
#include "util/settings_file.h"

namespace {

// An existing folder passes, since mkpath succeeds on one. The isDir test confirms that a folder
// really stands at the path before Init goes on.
void MakeFolder(const QString& path) {
  if (QDir().mkpath(path) && QFileInfo(path).isDir()) return;
  throw TKavrelError(QStringLiteral("Mapa se ne može napraviti (cannot create folder): ") + path);
}

}  // namespace

TFW_Framework::TFW_Framework() = default;

// An empty translation marks text that is not a known engine error. It is shown unchanged and gets
// no log line here.
void TFW_Framework::ShowError(const QString& text) {
  const QString shown = kavrel::EngineErrorInCroatian(text);
  if (shown.isEmpty()) {
    prompts_->ShowMessage(text);
    return;
  }
  // The translation hides the engine's own wording, so the original goes to the log before the
  // message appears.
  prompts_->OnLogLine(QStringLiteral("Engine: ") + text);
  prompts_->ShowMessage(shown);
}

void TFW_Framework::LogError(const QString& text) {
  prompts_->OnLogLine(QStringLiteral("Engine: ") + text);
}

TFW_Framework::~TFW_Framework() = default;

// Warnings go through prompts_, so SetPrompts has to come before this call or they end up at the
// fallback. Info is filled first, then the folders are made, and the connection is set up last. A
// folder that cannot be made therefore throws with Info already overwritten but FieldMap and
// Connection untouched.
void TFW_Framework::Init(const QString& programPath, bool makeFolders) {
  TFW_Info& i = Info;
  const QFileInfo program(programPath);
  i.AppFolder = program.absolutePath();
  if (!i.AppFolder.endsWith(QChar('/'))) i.AppFolder += QChar('/');
  const QString exeName = program.fileName();
  i.AppName = exeName.toLower().remove(QStringLiteral(".exe"));
  i.DriversFolder = i.AppFolder + QStringLiteral("drivers/");
  QString iniName = exeName;
  // Only the ending goes and the case stays: /opt/app/Foo.EXE gives AppName "foo" but the settings
  // file /opt/app/Foo.ini.
  if (iniName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) iniName.chop(4);
  i.SettingsFile = i.AppFolder + iniName + QStringLiteral(".ini");

  // A missing file is no problem: the defaults serve.
  kavrel::SettingsFile settings;
  // Read is tried only on a file that exists, so a missing one stays silent and a failed read is
  // reported below.
  const bool unreadable = QFileInfo::exists(i.SettingsFile) && !settings.Read(i.SettingsFile);
  auto get = [&settings](const char* key) { return settings.Value(key); };
  i.Portable = get("portable") == QStringLiteral("1");
  i.Protocol = get("protocol");
  const QString library = get("librarylocation");
  // An empty setting must stay empty: with the folder put before it, the check further down would
  // warn on every run.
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

  // Settings the database cannot work with are named once, here, and replaced: found only
  // at the first DB write, each would fail every step after it.
  if (const kavrel::db::CharsetInfo* cs = kavrel::db::FindCharset(i.DefaultCharacterSet)) {
    // The table's spelling replaces the one typed in the settings.
    i.DefaultCharacterSet = QString::fromLatin1(cs->Name);
  } else {
    ShowError(QStringLiteral("Postavka DefaultCharacterSet \"%1\" nije podržana, koristi se "
                             "UTF8 (podržano: %2).")
                  .arg(i.DefaultCharacterSet, kavrel::db::SupportedCharsets()));
    i.DefaultCharacterSet = QStringLiteral("UTF8");
  }
  // The Qt driver and our direct client calls are linked to the system's Firebird client;
  // another client library cannot be put in its place while the program runs.
  if (!i.LibraryLocation.isEmpty())
    ShowError(QStringLiteral("Postavka librarylocation \"%1\" nije podržana na ovoj platformi: "
                             "koristi se Firebird klijent sustava.")
                  .arg(library));

  if (!IsUsableShortDateFormat(i.ShortDateFormat))
    ShowError(QStringLiteral("Postavka ShortDateFormat \"%1\" nije upotrebljiva, koristi se "
                             "d.M.yyyy (unusable short date format).")
                  .arg(i.ShortDateFormat));
  InitUtils(i.ShortDateFormat);
  // Read back after InitUtils, so that Info holds the format in use and not the rejected setting.
  i.ShortDateFormat = UtilsInfo().LocalFormat.ShortDateFormat;

  // A command that needs no database (validate, template) runs without a data folder.
  auto make = [makeFolders](const QString& path) {
    if (makeFolders) MakeFolder(path);
  };
  QString base = i.AppFolder;
  if (!i.Portable) {
    // AppName keeps programs of different names apart in the user's data folder. A portable run
    // keeps everything beside the program instead, for example /opt/app/temp/.
    base = LocalAppDataFolder() + i.AppName + QChar('/');
    make(base);
  }
  i.TempFolder = base + QStringLiteral("temp/");
  make(i.TempFolder);
  // The folder handed back is the one stored and made, not the path passed in.
  i.DbFolder = kavrel::DatabaseFolderFor(base + QStringLiteral("db/"));
  make(i.DbFolder);
  i.SavedSettingsFolder = base + QStringLiteral("savedsettings/");
  make(i.SavedSettingsFolder);
  i.SettingsFolder = base + QStringLiteral("settings/");
  make(i.SettingsFolder);
  i.PluginsFolder = base + QStringLiteral("plugins/");
  make(i.PluginsFolder);

  // Copied after InitUtils, which sets up LocalFormat.
  i.SystemFormat = UtilsInfo().LocalFormat;
  i.DatabaseFormat = {QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar('.'), QChar(' ')};
  // ISO dates with the user's own decimal and thousand separators, unlike the fixed point and
  // blank of DatabaseFormat.
  i.IsoLocalFormat = {QStringLiteral("yyyy-mm-dd"), QChar('-'),
                      UtilsInfo().LocalFormat.DecimalSeparator,
                      UtilsInfo().LocalFormat.ThousandSeparator};
  ApplyFormat(i.DatabaseFormat);

  FieldMap.Clear();

  // Closed before its settings change. The empty Database means a caller has to name one before
  // connecting.
  Connection.Disconnect();
  Connection.Protocol = i.Protocol;
  Connection.User = i.User;
  Connection.Password = i.Password;
  Connection.ClientCodePage = i.ClientCodePage;
  Connection.Database.clear();
}

// The caller owns the result and sets Database before Connect, as TFW_IndexPause::Resume does for
// its second connection.
std::unique_ptr<TFW_Connection> TFW_Framework::NewConnection() const {
  auto c = std::make_unique<TFW_Connection>();
  c->CopySettingsFrom(Connection);
  return c;
}
