// Start-up of the framework: program name and settings file, data folders, settings
// values and their defaults, format sets, connection settings.
#include <QDir>
#include <QFile>

#include "dbtest.h"

namespace {

// The parent folders are made first because QFile creates a file but not the folders leading to
// it. The file is opened without QIODevice::Text, so line ends, byte order marks and invalid bytes
// reach the disk as given, which the CrLf, CrOnly and NotUtf8 cases rely on. Truncate replaces a
// settings file that is already there. ASSERT_TRUE leaves only this helper: the calling test goes
// on, with the failure recorded.
void WriteText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// Exe is the program's file name as handed to Init(). AppName and Ini are what must come out of
// it, and they follow different rules: the name is in lower case, while the settings file keeps
// the case of the program.
struct NameCase {
  const char* Exe;
  const char* AppName;
  const char* Ini;
};

class ProgramName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgramName, AppNameAndSettingsFile) {
  TTempProgram prog;
  const NameCase& c = GetParam();
  const QString folder = prog.Path(QStringLiteral("Tools/"));
  // The setting serves as a marker. Without a settings file the program is not portable and its
  // data folders lie elsewhere, so the checks of Portable and DbFolder below pass only if this
  // very file was found and read.
  WriteText(folder + QString::fromLatin1(c.Ini), "[settings]\nportable=1\n");
  TFW_Framework fw;
  fw.SetPrompts(&prog.Prompts);
  // Init() gets the full path of the program. Only the settings file has been written to the
  // folder, so the names have to come from the path text and not from a program file on disk.
  fw.Init(folder + QString::fromLatin1(c.Exe));
  EXPECT_EQ(fw.Info.AppFolder, folder);  // case kept
  EXPECT_EQ(fw.Info.AppName, QString::fromLatin1(c.AppName));
  EXPECT_EQ(fw.Info.SettingsFile, folder + QString::fromLatin1(c.Ini));
  EXPECT_EQ(fw.Info.DriversFolder, folder + QStringLiteral("drivers/"));
  // The settings file was the one read: it made the program portable.
  EXPECT_TRUE(fw.Info.Portable);
  EXPECT_EQ(fw.Info.DbFolder, folder + QStringLiteral("db/"));
}

// The settings file loses one ".exe" at the end, in either case: "Old.exe.Exe" gives
// "Old.exe.ini", while "app.exetool" does not end in it and gives "app.exetool.ini". The name
// loses it wherever it stands: "Old.exe.Exe" becomes "old" and "app.exetool" becomes "apptool".
INSTANTIATE_TEST_SUITE_P(Db, ProgramName,
                         ::testing::Values(NameCase{"kavrel", "kavrel", "kavrel.ini"},
                                           NameCase{"Report.EXE", "report", "Report.ini"},
                                           NameCase{"Old.exe.Exe", "old", "Old.exe.ini"},
                                           NameCase{"app.exetool", "apptool", "app.exetool.ini"}));

struct PortableCase {
  const char* Value;
  bool Portable;
};

class PortableSetting : public ::testing::TestWithParam<PortableCase> {};

TEST_P(PortableSetting, DataFoldersFollowIt) {
  TTempProgram prog;
  // The value has to be in the file before Init() runs, because Init() reads the file and derives
  // the folders from it in the same call.
  prog.SetSetting(QStringLiteral("portable"), QString::fromLatin1(GetParam().Value));
  TFW_Framework& fw = prog.Init();
  // A portable program keeps its data beside itself. Otherwise the data goes to a folder named
  // after the program under the application data folder, which here lies inside the temporary
  // root.
  const QString base =
      GetParam().Portable ? prog.ProgramFolder() : prog.Path(QStringLiteral("appdata/kavrel/"));
  EXPECT_EQ(fw.Info.Portable, GetParam().Portable);
  EXPECT_EQ(fw.Info.TempFolder, base + QStringLiteral("temp/"));
  EXPECT_EQ(fw.Info.DbFolder, base + QStringLiteral("db/"));
  EXPECT_EQ(fw.Info.SavedSettingsFolder, base + QStringLiteral("savedsettings/"));
  EXPECT_EQ(fw.Info.SettingsFolder, base + QStringLiteral("settings/"));
  EXPECT_EQ(fw.Info.PluginsFolder, base + QStringLiteral("plugins/"));
  // Correct path texts do not prove that the folders exist. After Init() each one has to be a real
  // folder, since later steps such as making a database write into them.
  for (const QString& f : {fw.Info.TempFolder, fw.Info.DbFolder, fw.Info.SavedSettingsFolder,
                           fw.Info.SettingsFolder, fw.Info.PluginsFolder})
    EXPECT_TRUE(QFileInfo(f).isDir()) << f.toStdString();
}

// Only the exact text "1" switches the setting on. "yes", "0", an empty value and "11" all count
// as off, so neither a word nor a value that merely starts with 1 is enough.
INSTANTIATE_TEST_SUITE_P(Db, PortableSetting,
                         ::testing::Values(PortableCase{"1", true}, PortableCase{"yes", false},
                                           PortableCase{"0", false}, PortableCase{"", false},
                                           PortableCase{"11", false}));

TEST(Settings, MissingFileGivesDefaults) {
  TTempProgram prog;
  // remove() returns false when there is no such file, so the assertion also confirms that
  // TTempProgram had put a settings file there. Without this check the test could pass while
  // looking at the wrong path.
  ASSERT_TRUE(QFile::remove(prog.ProgramFolder() + QStringLiteral("kavrel.ini")));
  TFW_Framework& fw = prog.Init();
  // This is a reference and not a copy, so the checks after NewProjectDatabase() read the current
  // state of fw.Info.
  const TFW_Info& i = fw.Info;
  EXPECT_FALSE(i.Portable);
  EXPECT_EQ(i.Protocol, QStringLiteral("QIBASE"));
  EXPECT_EQ(i.LibraryLocation, QString());
  EXPECT_EQ(i.DefaultCharacterSet, QStringLiteral("UTF8"));
  EXPECT_EQ(i.ClientCodePage, QString());
  EXPECT_EQ(i.User, QStringLiteral("sysdba"));
  EXPECT_EQ(i.Password, QStringLiteral("plumtrees"));
  EXPECT_EQ(i.ShortDateFormat, QStringLiteral("d.M.yyyy"));
  EXPECT_EQ(i.SpreadsheetCommand, QStringLiteral("xdg-open"));
  EXPECT_EQ(i.HelpUrl, QStringLiteral("https://www.brenvik.hr/kavrel/pomoc"));
  EXPECT_EQ(i.WebUrl, QStringLiteral("https://www.brenvik.hr"));
  EXPECT_FALSE(i.AdminMode);
  // A missing settings file is a normal start and gives no message. A file that is there but
  // cannot be read gives exactly one, see UnreadableSettings.
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());
  // The defaults are good enough to make a project database.
  NewProjectDatabase(fw, QStringLiteral("VAV_IVEV_1.FDB"));
  // ProjectFile is set only when the database was made; OddSetting expects it to stay empty after
  // a failure. The value is the full path inside DbFolder, not the bare name passed in.
  EXPECT_EQ(fw.Info.ProjectFile, i.DbFolder + QStringLiteral("VAV_IVEV_1.FDB"));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
}

TEST(Settings, ValuesTrimmedKeysWithoutCaseCommasKept) {
  TTempProgram prog;
  // The text replaces the whole settings file. It mixes the case of section and keys and puts
  // blanks before and after the equal sign and at line ends. "PORTABLE = 1 " must therefore still
  // arrive as exactly "1", or the program would not be portable.
  WriteText(prog.ProgramFolder() + QStringLiteral("kavrel.ini"),
            "[Settings]\n"
            "PORTABLE = 1 \n"
            "protocol= QIBASE \n"
            "librarylocation = fb/libfbclient.so \n"
            "defaultcharacterset=UTF8\n"
            "ClientCodePage = WIN1250\n"
            "User=ADMIN\n"
            "password=plum,trees\n"
            "ShortDateFormat=dd.MM.yyyy\n"
            "AdminMode=1\n");
  TFW_Framework& fw = prog.Init();
  const TFW_Info& i = fw.Info;
  EXPECT_TRUE(i.Portable);
  EXPECT_EQ(i.Protocol, QStringLiteral("QIBASE"));
  // A relative library location is taken from the drivers folder, not from the program folder. The
  // message expected below quotes the setting as the user wrote it, without that folder.
  EXPECT_EQ(i.LibraryLocation, prog.ProgramFolder() + QStringLiteral("drivers/fb/libfbclient.so"));
  EXPECT_EQ(i.ClientCodePage, QStringLiteral("WIN1250"));
  EXPECT_EQ(i.User, QStringLiteral("ADMIN"));
  EXPECT_EQ(i.Password, QStringLiteral("plum,trees"));
  EXPECT_TRUE(i.AdminMode);
  // The shared connection got the settings, and no database.
  EXPECT_EQ(fw.Connection.Protocol, i.Protocol);
  // A client library of its own is not loaded: said once, at start.
  EXPECT_EQ(prog.Prompts.Messages,
            QStringList{QStringLiteral("Postavka librarylocation \"fb/libfbclient.so\" nije "
                                       "podržana na ovoj platformi: koristi se Firebird "
                                       "klijent sustava.")});
  // Init() copies the login into the shared connection but opens nothing: Database stays empty and
  // Connected() is false until a project database is made or opened.
  EXPECT_EQ(fw.Connection.User, QStringLiteral("ADMIN"));
  EXPECT_EQ(fw.Connection.Password, QStringLiteral("plum,trees"));
  EXPECT_EQ(fw.Connection.ClientCodePage, QStringLiteral("WIN1250"));
  EXPECT_TRUE(fw.Connection.Database.isEmpty());
  EXPECT_FALSE(fw.Connection.Connected());
  // A further connection starts with the same login settings. Its database is empty too, so
  // whoever asks for the connection has to name one before opening it.
  auto other = fw.NewConnection();
  EXPECT_EQ(other->User, QStringLiteral("ADMIN"));
  EXPECT_TRUE(other->Database.isEmpty());
}

TEST(Settings, FormatSets) {
  TTempProgram prog;
  prog.SetSetting(QStringLiteral("ShortDateFormat"), QStringLiteral("dd/MM/yyyy"));
  TFW_Framework& fw = prog.Init();
  // The format is held twice, in fw.Info and behind UtilsInfo(). The two have to agree, because
  // conversions such as SqlDateToLocal() get no framework object to ask.
  EXPECT_EQ(fw.Info.SystemFormat, UtilsInfo().LocalFormat);
  EXPECT_EQ(fw.Info.SystemFormat.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
  // The separator has to match the slashes in the pattern "dd/MM/yyyy"; the settings file names no
  // separator of its own.
  EXPECT_EQ(fw.Info.SystemFormat.DateSeparator, QChar('/'));
  // The values are given by position, so their order matters. Both sets share the date pattern and
  // the dash and differ only in the last two characters: point and blank for the database set,
  // comma and point for the ISO one.
  const TFW_FormatInfo db{QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar('.'), QChar(' ')};
  const TFW_FormatInfo iso{QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar(','), QChar('.')};
  EXPECT_EQ(fw.Info.DatabaseFormat, db);
  EXPECT_EQ(fw.Info.IsoLocalFormat, iso);
  // After Init() the format in force is the database one, not the user's. Text written for SQL
  // therefore does not depend on the ShortDateFormat setting.
  EXPECT_EQ(CurrentFormat(), db);
  // The formats are reached through free functions and not through fw, so they are not tied to the
  // life of this test's objects. Both tests that set a date pattern of their own call InitUtils()
  // after their last check.
  InitUtils();
}

TEST(Settings, UnusableDatePatternIsNamedAndReplaced) {
  // "dd.MM.yy" would read back 1999-05-01 as 2099-05-01.
  for (const char* pattern : {"yyyy", "dd.MM.yy", "d.M.y"}) {
    // The trace adds the pattern to each failure, since all three rounds fail on the same lines.
    SCOPED_TRACE(pattern);
    // Each round takes a new program, so its message list starts empty and the count of 1 below
    // belongs to this pattern alone.
    TTempProgram prog;
    prog.SetSetting(QStringLiteral("ShortDateFormat"), QString::fromLatin1(pattern));
    TFW_Framework& fw = prog.Init();
    ASSERT_EQ(prog.Prompts.Messages.size(), 1);
    EXPECT_EQ(prog.Prompts.Messages[0],
              QStringLiteral("Postavka ShortDateFormat \"%1\" nije upotrebljiva, koristi se "
                             "d.M.yyyy (unusable short date format).")
                  .arg(QLatin1String(pattern)));
    // The replacement must reach both the setting and the format set derived from it. If only one
    // changed, the value shown and the value used in conversions would differ.
    EXPECT_EQ(fw.Info.ShortDateFormat, QStringLiteral("d.M.yyyy"));
    EXPECT_EQ(fw.Info.SystemFormat.ShortDateFormat, QStringLiteral("d.M.yyyy"));
    // This shows that the replaced pattern is really used: d.M.yyyy writes day and month without
    // leading zeros and the year with four digits, so 1999-05-01 becomes 1.5.1999.
    EXPECT_EQ(SqlDateToLocal(QStringLiteral("1999-05-01")), QStringLiteral("1.5.1999"));
    InitUtils();
  }
}

TEST(Settings, FieldMapEmptiedByInit) {
  TTempProgram prog;
  TFW_Framework& fw = prog.Init();
  AddMapField(fw.FieldMap, QStringLiteral("X"), QStringLiteral("CHAR"), 1, 0);
  // Init() may run again on the same object. The row added above belongs to the earlier start and
  // must not turn up as a column in a table created after this one.
  fw.Init(prog.ProgramPath());
  EXPECT_TRUE(fw.FieldMap.Rows.empty());
}

// Odd values do not stop the start; the first database work names the problem.
struct OddCase {
  // Key and Value go into the settings file, and MessagePart has to occur somewhere in the
  // message. MessagePart is decoded as UTF-8 because the expected texts contain Croatian letters.
  // Both OddSetting and RefusedAtStart use this type, with different expectations.
  const char* Key;
  const char* Value;
  const char* MessagePart;
};

class OddSetting : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddSetting, StartsAndFailsLaterWithClearMessage) {
  TTempProgram prog;
  prog.SetSetting(QString::fromLatin1(GetParam().Key), QString::fromLatin1(GetParam().Value));
  TFW_Framework& fw = prog.Init();
  // The result is not looked at here; the checks below go by what is left behind. No project file
  // may be set, no connection may be open, and exactly one message may have been shown over the
  // start and this step together.
  NewProjectDatabase(fw, QStringLiteral("VAV_IVEV_1.FDB"));
  EXPECT_TRUE(fw.Info.ProjectFile.isEmpty());
  EXPECT_FALSE(fw.Connection.Connected());
  // A failed creation must not leave a file under the project name with ".$" added.
  EXPECT_FALSE(QFile::exists(fw.Info.DbFolder + QStringLiteral("VAV_IVEV_1.FDB.$")));
  // Said once: the step ends on it.
  ASSERT_EQ(prog.Prompts.Messages.size(), 1) << prog.Prompts.Messages.join('\n').toStdString();
  EXPECT_TRUE(prog.Prompts.Messages[0].contains(QString::fromUtf8(GetParam().MessagePart)))
      << prog.Prompts.Messages[0].toStdString();
}

// The driver name is quoted in the message, so even an empty one can be seen, as "". The third
// value carries a semicolon and a further name=value pair after the code page, and the whole of it
// is refused as one invalid code page.
INSTANTIATE_TEST_SUITE_P(
    Db, OddSetting,
    ::testing::Values(OddCase{"protocol", "", "Database driver \"\" is not available"},
                      OddCase{"protocol", "FIREBIRDD-2.5", "\"FIREBIRDD-2.5\" is not available"},
                      OddCase{"ClientCodePage", "UTF8;ISC_DPB_SQL_ROLE_NAME=X",
                              "Invalid client code page"}));

// Values the database cannot work with are named once, at start, and replaced; the database
// is then made with what replaced them, without another message.
class RefusedAtStart : public ::testing::TestWithParam<OddCase> {};

TEST_P(RefusedAtStart, NamedOnceAndTheDatabaseStillWorks) {
  TTempProgram prog;
  prog.SetSetting(QString::fromLatin1(GetParam().Key), QString::fromLatin1(GetParam().Value));
  TFW_Framework& fw = prog.Init();
  // The messages are counted here and again after the database is made. The first count shows that
  // the value was named at the start, the second that the database step did not repeat it.
  ASSERT_EQ(prog.Prompts.Messages.size(), 1) << prog.Prompts.Messages.join('\n').toStdString();
  const QString said = prog.Prompts.Messages[0];
  EXPECT_TRUE(said.contains(QString::fromUtf8(GetParam().MessagePart))) << said.toStdString();
  // The refused value must appear between quotes exactly as written, so that "UTF8;" can be told
  // from "UTF8" and an empty value shows as "".
  EXPECT_TRUE(said.contains(QChar('"') + QString::fromLatin1(GetParam().Value) + QChar('"')))
      << said.toStdString();
  EXPECT_EQ(fw.Info.DefaultCharacterSet, QStringLiteral("UTF8"));
  EXPECT_TRUE(NewProjectDatabase(fw, QStringLiteral("VAV_IVEV_1.FDB")).IsDone());
  EXPECT_EQ(prog.Prompts.Messages.size(), 1) << prog.Prompts.Messages.join('\n').toStdString();
  // The character set is read back from the new database itself. Info alone would only show that
  // the setting was replaced, not that the database was made with it.
  EXPECT_EQ(SelectText(fw, QStringLiteral("select DEF_CHARSET from FW_SYSTBL")),
            QStringLiteral("UTF8"));
}

// "UTF8;" and "UTF8 COLLATION X" begin with a supported name and are refused all the same, because
// the whole value has to match. In the librarylocation case the character set was never touched,
// so the UTF8 checks hold by default.
INSTANTIATE_TEST_SUITE_P(
    Db, RefusedAtStart,
    ::testing::Values(OddCase{"DefaultCharacterSet", "KLINGON", "nije podržana, koristi se UTF8"},
                      OddCase{"DefaultCharacterSet", "UTF8 COLLATION X", "nije podržana"},
                      OddCase{"DefaultCharacterSet", "", "nije podržana"},
                      OddCase{"DefaultCharacterSet", "UTF8;", "nije podržana"},
                      // Firebird has it, but without the Croatian letters.
                      OddCase{"DefaultCharacterSet", "ISO8859_1", "podržano: UTF8"},
                      OddCase{"librarylocation", "nothere/fbclient.so",
                              "nije podržana na ovoj platformi"}));

TEST(Settings, CharacterSetNamedWithoutCase) {
  TTempProgram prog;
  prog.SetSetting(QStringLiteral("DefaultCharacterSet"), QStringLiteral("win1250"));
  TFW_Framework& fw = prog.Init();
  // The name is compared without regard to case, but kept in its upper-case spelling, so later
  // steps see one form whatever the user typed.
  EXPECT_EQ(fw.Info.DefaultCharacterSet, QStringLiteral("WIN1250"));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
}

// Values reach the program as they stand in the file: no escapes, no end-of-line comments,
// no lists; only the blanks around them go, and one pair of double quotes.
struct TValueCase {
  const char* Label;
  QByteArray File;
  // A pointer to member lets each row choose which text of fw.Info it checks, so a single test
  // body serves Password, User, HelpUrl and LibraryLocation.
  QString TFW_Info::*Field;
  QString Expected;  // LibraryLocation: what follows the drivers folder
};

// GoogleTest finds this function through the type of its argument and uses it to describe a case.
// Without it a failure would print the bytes of the struct instead of the label.
void PrintTo(const TValueCase& c, std::ostream* os) { *os << c.Label; }

class SettingValue : public ::testing::TestWithParam<TValueCase> {};

TEST_P(SettingValue, IsReadAsWritten) {
  const TValueCase& c = GetParam();
  TTempProgram prog;
  WriteText(prog.ProgramFolder() + QStringLiteral("kavrel.ini"), c.File);
  TFW_Framework& fw = prog.Init();
  QString expected = c.Expected;
  // The drivers folder lies under a temporary root and is known only after Init(), so the table
  // cannot hold the full path and the prefix is added here.
  if (c.Field == &TFW_Info::LibraryLocation) expected.prepend(fw.Info.DriversFolder);
  EXPECT_EQ(fw.Info.*c.Field, expected);
  if (c.Field == &TFW_Info::LibraryLocation) {
    // Read as written, and named as not supported.
    ASSERT_EQ(prog.Prompts.Messages.size(), 1);
    EXPECT_TRUE(prog.Prompts.Messages[0].contains(c.Expected))
        << prog.Prompts.Messages[0].toStdString();
  } else {
    EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  }
}

const QByteArray kSection = "[settings]\n";
constexpr QString TFW_Info::*kPassword = &TFW_Info::Password;

// Outer blanks go first and then one pair of quotes, so the blanks inside "\" ab;cd \"" stay; a
// lone quote is no pair and stays too. TrailingBackslash and NoContinuationLine read the same file
// and show that the next line remains a line of its own. "password=" sets an empty password, while
// a line without an equal sign, or one before the section, leaves the default "plumtrees".
INSTANTIATE_TEST_SUITE_P(
    Db, SettingValue,
    ::testing::Values(
        TValueCase{"Semicolon", kSection + "password=ab;cd\n", kPassword, "ab;cd"},
        TValueCase{"SemicolonAfterBlank", kSection + "password=ab ;cd\n", kPassword, "ab ;cd"},
        TValueCase{"SemicolonFirst", kSection + "password=;ab\n", kPassword, ";ab"},
        TValueCase{"Hash", kSection + "password=ab#cd #e\n", kPassword, "ab#cd #e"},
        TValueCase{"WindowsPath", kSection + "librarylocation=firebirdd-2.5\\fbclientd.dll\n",
                   &TFW_Info::LibraryLocation, "firebirdd-2.5\\fbclientd.dll"},
        TValueCase{"Escapes", kSection + "password=a\\tb\\nc\\\\d\\x41\\0\\\"\n", kPassword,
                   "a\\tb\\nc\\\\d\\x41\\0\\\""},
        TValueCase{"TrailingBackslash", kSection + "password=ab\\\nuser=u\n", kPassword, "ab\\"},
        TValueCase{"NoContinuationLine", kSection + "password=ab\\\nuser=u\n", &TFW_Info::User,
                   "u"},
        TValueCase{"Commas", kSection + "password=a,b, c,\n", kPassword, "a,b, c,"},
        TValueCase{"EqualSigns", kSection + "password==a=b=\n", kPassword, "=a=b="},
        TValueCase{"BlanksAround", kSection + "password = \t ab  cd \t \n", kPassword, "ab  cd"},
        TValueCase{"Quoted", kSection + "password=\" ab;cd \"\n", kPassword, " ab;cd "},
        TValueCase{"LoneQuote", kSection + "password=\"\n", kPassword, "\""},
        TValueCase{"QuotesInside", kSection + "password=a\"b\"\n", kPassword, "a\"b\""},
        TValueCase{"SingleQuotes", kSection + "password='ab'\n", kPassword, "'ab'"},
        TValueCase{"Percent", kSection + "password=%41%20\n", kPassword, "%41%20"},
        TValueCase{"TypeMarker", kSection + "password=@ByteArray(ab)\n", kPassword,
                   "@ByteArray(ab)"},
        TValueCase{"Utf8",
                   kSection + "password=\xC4\x8D\xC4\x87\xC5\xBE\xC5\xA1\xC4\x91\xE2\x82\xAC\n",
                   kPassword, QStringLiteral("čćžšđ€")},
        TValueCase{"Empty", kSection + "password=\n", kPassword, ""},
        TValueCase{"Url", kSection + "HelpUrl=https://x.hr/p?a=1;b=2#c\n", &TFW_Info::HelpUrl,
                   "https://x.hr/p?a=1;b=2#c"},
        TValueCase{"NamesWithoutCase", "[SeTTings]\nPassWord=X\n", kPassword, "X"},
        TValueCase{"SectionBlanks", "[ settings ] ;x\npassword=X\n", kPassword, "X"},
        TValueCase{"CommentLines",
                   kSection + ";password=no\n#password=no\n  ; password=no\npassword=yes\n",
                   kPassword, "yes"},
        TValueCase{"OtherSection", kSection + "password=yes\n[other]\npassword=no\n", kPassword,
                   "yes"},
        TValueCase{"BeforeAnySection", "password=no\n[settings]\n", kPassword, "plumtrees"},
        TValueCase{"LineWithoutEqualSign", kSection + "password\n", kPassword, "plumtrees"},
        TValueCase{"LastCounts", kSection + "password=one\nPASSWORD=two\n", kPassword, "two"},
        TValueCase{"CrLf", "[settings]\r\npassword=ab\r\nuser=u\r\n", kPassword, "ab"},
        TValueCase{"CrOnly", "[settings]\rpassword=ab\ruser=u\r", kPassword, "ab"},
        TValueCase{"ByteOrderMark", "\xEF\xBB\xBF[settings]\npassword=ab", kPassword, "ab"}),
    [](const auto& info) { return std::string(info.param.Label); });

// A file that cannot be read is named; nothing of it is used, not even the lines before the
// fault, and the password in it is not shown.
struct TUnreadableCase {
  const char* Label;
  QByteArray File;  // empty: a folder stands in the file's place
};

class UnreadableSettings : public ::testing::TestWithParam<TUnreadableCase> {};

TEST_P(UnreadableSettings, AreNamedAndTheDefaultsServe) {
  TTempProgram prog;
  const QString file = prog.ProgramFolder() + QStringLiteral("kavrel.ini");
  if (GetParam().File.isEmpty()) {
    // The settings file has to go first, because mkpath() cannot make a folder where a file of
    // that name stands.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
  } else {
    WriteText(file, GetParam().File);
  }
  TFW_Framework& fw = prog.Init();
  EXPECT_EQ(fw.Info.Password, QStringLiteral("plumtrees"));
  // In two of the files "user=Tajna" is a sound line standing before the fault. Getting the
  // default here shows that nothing read up to that point was kept.
  EXPECT_EQ(fw.Info.User, QStringLiteral("sysdba"));
  EXPECT_EQ(fw.Info.Protocol, QStringLiteral("QIBASE"));
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  const QString& m = prog.Prompts.Messages[0];
  EXPECT_TRUE(
      m.startsWith(QStringLiteral("Datoteka postavki se ne može pročitati, koriste se "
                                  "zadane vrijednosti (settings file cannot be read): ")))
      << m.toStdString();
  EXPECT_TRUE(m.endsWith(file)) << m.toStdString();
  // "Tajna" occurs in the user names and in the passwords, so this one search covers both.
  EXPECT_FALSE(m.contains(QStringLiteral("Tajna"))) << m.toStdString();
}

// UnclosedSection fails at "[other", which has no closing bracket. In NotUtf8 the byte E8 would
// have to begin a sequence of three bytes, but a line break follows. TooLarge is sound apart from
// its size: 26 bytes of settings and then a comment line of 1048576 semicolons. Folder passes an
// empty array, which makes the test put a folder in the file's place.
INSTANTIATE_TEST_SUITE_P(
    Db, UnreadableSettings,
    ::testing::Values(
        TUnreadableCase{"UnclosedSection", "[settings]\nuser=Tajna\npassword=Tajna1\n[other\n"},
        // Saved in a Windows code page: the password would not be the one typed.
        TUnreadableCase{"NotUtf8", "[settings]\nuser=Tajna\npassword=Tajna\xE8\n"},
        TUnreadableCase{"TooLarge", "[settings]\npassword=Tajna\n" + QByteArray(1 << 20, ';')},
        TUnreadableCase{"Folder", QByteArray()}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(Settings, GarbageFileDoesNotCrash) {
  TTempProgram prog;
  // The length is given because the text begins with a zero byte, which would otherwise end it at
  // once. The 32 bytes reach to the end of "user", so the last line has no line break.
  WriteText(prog.ProgramFolder() + QStringLiteral("kavrel.ini"),
            QByteArray("\x00\xff[settings\n=\n;;\n[settings]\nuser\n", 32));
  TFW_Framework& fw = prog.Init();
  EXPECT_FALSE(fw.Info.DbFolder.isEmpty());
  EXPECT_FALSE(fw.Info.Protocol.isEmpty());
}

struct FolderCase {
  const char* Label;
  // In each case a plain file is put at this path, where Init() needs a folder.
  const char* FileInTheWay;  // relative to the temporary root
  const char* Named;         // the folder the message names
};

class FolderFailure : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderFailure, ThrowsNamingTheFolder) {
  TTempProgram prog;
  // WriteText() makes the folders above the file, so in the Db and Plugins cases appdata/kavrel is
  // a proper folder and only the last step is blocked.
  WriteText(prog.Path(QString::fromLatin1(GetParam().FileInTheWay)), "not a folder");
  TFW_Framework fw;
  fw.SetPrompts(&prog.Prompts);
  try {
    fw.Init(prog.ProgramPath());
    // This line is reached only when Init() returned without throwing. An exception of another
    // type is not caught here and fails the test through GoogleTest.
    FAIL() << "no error";
  } catch (const TKavrelError& e) {
    // The message has to end with the full path including its last slash. For the Db case a
    // message naming only the base folder would therefore not pass.
    EXPECT_TRUE(e.Message().endsWith(prog.Path(QString::fromLatin1(GetParam().Named))))
        << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("cannot create folder")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Db, FolderFailure,
    ::testing::Values(FolderCase{"Base", "appdata/kavrel", "appdata/kavrel/"},
                      FolderCase{"Db", "appdata/kavrel/db", "appdata/kavrel/db/"},
                      FolderCase{"Plugins", "appdata/kavrel/plugins", "appdata/kavrel/plugins/"}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
