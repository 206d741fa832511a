// The failure paths of the road from a report file to the written XML file: the project
// database deleted or made read-only between steps, the disk full while the XML file is
// written, the output folder missing, STOP in every step. Each ends with a clear message,
// leaves the busy state and never leaves a half-written output file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/commands.h"
#include "app/road.h"
#include "model/core.h"
#include "testsupport.h"
#include "util/fw_error.h"
#include "util/fw_files.h"

namespace {

// The scripted prompts, with a hook that runs once a given run-log line has been written:
// that is the moment between two steps of one command.
class TRoadPrompts : public TScriptedPrompts {
 public:
  void OnLogLine(const QString& line) override {
    TScriptedPrompts::OnLogLine(line);
    if (AfterLine && line == Trigger) {
      const std::function<void()> f = std::move(AfterLine);
      AfterLine = nullptr;
      f();
    }
  }
  QString Trigger;
  std::function<void()> AfterLine;
};

// A file nobody may write, root included (root ignores permission bits, not the immutable
// flag). Undone when the scope ends, so that the temporary folder can go.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const QString& path) : path_(QFile::encodeName(path)) {
    if (::geteuid() != 0) {
      ok_ = ::chmod(path_.constData(), 0444) == 0;
      return;
    }
    ok_ = SetImmutable(true);
  }
  ~TReadOnlyFile() {
    if (!ok_) return;
    if (::geteuid() != 0)
      ::chmod(path_.constData(), 0644);
    else
      SetImmutable(false);
  }
  bool Ok() const { return ok_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  QByteArray path_;
  bool ok_ = false;
};

// A folder on a tiny file system of its own: a file larger than a few kilobytes does not
// fit. Needs the right to mount (root); the test is skipped without it.
class TSmallDisk {
 public:
  TSmallDisk(const QString& folder, const char* size) : path_(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    const QByteArray options = QByteArray("size=") + size + ",mode=0777";
    ok_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) ==
          0;
  }
  ~TSmallDisk() {
    if (ok_) ::umount2(path_.constData(), MNT_DETACH);
  }
  bool Ok() const { return ok_; }

 private:
  QByteArray path_;
  bool ok_ = false;
};

// The sample report with its first customer repeated count times, each with its own tax
// number: enough customers for the loops that let events through every 100 customers.
QByteArray ReportWithCustomers(const QByteArray& sample, int count) {
  const qsizetype open = sample.indexOf("<Kupac>");
  const qsizetype close = sample.indexOf("</Kupac>", open) + int(sizeof("</Kupac>")) - 1;
  const qsizetype end = sample.indexOf("</Kupci>");
  const QByteArray block = sample.mid(open, close - open);
  QByteArray out = sample.left(open);
  for (int i = 1; i <= count; ++i) {
    QByteArray b = block;
    b.replace("<K3>48271639504</K3>", "<K3>" + QByteArray::number(10000000000LL + i) + "</K3>");
    b.replace("<K1>1</K1>", "<K1>" + QByteArray::number(i) + "</K1>");
    out += b + "\n      ";
  }
  out += sample.mid(end);
  return out;
}

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<TKavrelCore>(prog_.Init(), prompts_);
    core_->StartUp();
    core_->XmlPath = prog_.ProgramFolder() + QStringLiteral("data/primjer.xml");
    ASSERT_TRUE(QFileInfo::exists(core_->XmlPath));
  }

  QString DbFile() { return prog_.Fw().Info.DbFolder + core_->DbFileName; }

  // Every pump tick lets events through, so that STOP gets in at once.
  void PumpEveryTick() {
    core_->Pump.SetClock([this] { return now_ += 100; });
  }

  void UseBigReport(int customers) {
    const QString path = prog_.Path(QStringLiteral("veliki.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ReportWithCustomers(ReadAll(core_->XmlPath), customers));
    f.close();
    core_->XmlPath = path;
  }

  // Runs a command as the window does: an error that escapes it is shown in a box.
  QString Run(const std::function<void()>& command) {
    try {
      command();
    } catch (const TKavrelError& e) {
      prompts_.Messages << e.Message();
      return e.Message();
    }
    return QString();
  }

  // The busy state was entered and has been left.
  void ExpectIdle() const {
    ASSERT_FALSE(prompts_.BusyChanges.empty());
    EXPECT_TRUE(prompts_.BusyChanges.front());
    EXPECT_FALSE(prompts_.BusyChanges.back());
  }

  // Everything the user was told: message boxes and the run log.
  QString Told() const { return (prompts_.Messages + core_->Log()).join(QLatin1Char('\n')); }

  int Rows(const char* table) const { return core_->Catalogue.Dataset(table)->RecordCount; }

  // Files in a folder other than those named.
  static QStringList Leftovers(const QString& folder, const QStringList& expected) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : expected) names.removeAll(e);
    return names;
  }

  TTempProgram prog_;
  TRoadPrompts prompts_;
  std::unique_ptr<TKavrelCore> core_;
  qint64 now_ = 0;
};

// ---------------------------------------------------------------------------------------
// The database between steps.

enum class TDbDamage { Deleted, ReadOnly };

struct TDbCase {
  const char* name;
  TDbDamage damage;
  const char* afterLine;    // the run-log line after which the file is damaged
  const char* message;      // the first message shown; nullptr: the road goes on unharmed
  bool calculated = false;  // the totals came from the database before the damage
};
void PrintTo(const TDbCase& c, std::ostream* os) { *os << c.name; }

class DatabaseBetweenSteps : public RoadTest, public ::testing::WithParamInterface<TDbCase> {};

TEST_P(DatabaseBetweenSteps, EndsWithAClearMessageAndLeavesBusyState) {
  const TDbCase& c = GetParam();
  std::unique_ptr<TReadOnlyFile> readOnly;
  prompts_.Trigger = QString::fromLatin1(c.afterLine);
  prompts_.AfterLine = [&] {
    if (c.damage == TDbDamage::Deleted) {
      ASSERT_TRUE(QFile::remove(DbFile()));
    } else {
      readOnly = std::make_unique<TReadOnlyFile>(DbFile());
      ASSERT_TRUE(readOnly->Ok());
    }
  };
  Run([&] { CmdLoadXml(*core_, nullptr); });
  EXPECT_FALSE(prompts_.AfterLine) << "the command never reached " << c.afterLine;
  ExpectIdle();
  EXPECT_FALSE(Told().contains(prog_.Fw().Info.Password)) << "the password was shown";
  if (!c.message) {
    EXPECT_TRUE(prompts_.Messages.isEmpty()) << Told().toStdString();
    EXPECT_TRUE(core_->NotReadyText().isEmpty());
    return;
  }
  ASSERT_FALSE(prompts_.Messages.isEmpty()) << Told().toStdString();
  EXPECT_TRUE(prompts_.Messages.first().contains(QString::fromUtf8(c.message)))
      << Told().toStdString();
  for (const QString& m : prompts_.Messages) EXPECT_FALSE(m.trimmed().isEmpty());
  if (c.calculated) {
    // The check could not read the report: an error, so nothing is written or filed.
    EXPECT_GT(kavrel::CountOf(core_->CheckFindings, kavrel::Severity::Error), 0)
        << Told().toStdString();
    return;
  }
  // No totals are shown that the database did not give.
  EXPECT_EQ(core_->Summary.RecordCount(), 0) << Told().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Road, DatabaseBetweenSteps,
    ::testing::Values(
        // The calculation opens the project again: every failure to do so has one text.
        TDbCase{"DeletedBeforeCalculation", TDbDamage::Deleted, "DB write -------------",
                "This is not OPZ-STAT-1 project!"},
        // The open connection still holds the deleted file; the check's open says so.
        TDbCase{"DeletedBeforeSummary", TDbDamage::Deleted, "DB calculate -------------",
                "This is not OPZ-STAT-1 project!", true},
        TDbCase{"ReadOnlyBeforeCalculation", TDbDamage::ReadOnly, "DB write -------------",
                "This is not OPZ-STAT-1 project!"},
        // One message, in Croatian; the engine's English stays in the run log.
        TDbCase{"ReadOnlyBeforeSummary", TDbDamage::ReadOnly, "DB calculate -------------",
                "Ukupni iznosi obrasca ne mogu se pročitati"}),
    [](const ::testing::TestParamInfo<TDbCase>& i) { return std::string(i.param.name); });

// "Napravi XML" after the database went away: no file, a message, idle again.
TEST_F(RoadTest, WriterWithoutItsDatabaseWritesNothing) {
  ASSERT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
  ASSERT_TRUE(core_->NotReadyText().isEmpty());
  for (const TDbDamage damage : {TDbDamage::Deleted, TDbDamage::ReadOnly}) {
    SCOPED_TRACE(damage == TDbDamage::Deleted ? "deleted" : "read-only");
    const QString out = prog_.Path(QStringLiteral("izlaz.xml"));
    prompts_.Messages.clear();
    prompts_.BusyChanges.clear();
    prompts_.SaveFiles.push_back(out);
    std::unique_ptr<TReadOnlyFile> readOnly;
    if (damage == TDbDamage::Deleted) {
      core_->Fw.Connection.Disconnect();
      ASSERT_TRUE(QFile::remove(DbFile()));
    } else {
      ASSERT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
      prompts_.BusyChanges.clear();
      readOnly = std::make_unique<TReadOnlyFile>(DbFile());
      ASSERT_TRUE(readOnly->Ok());
    }
    Run([&] { CmdGenXml(*core_, nullptr); });
    ExpectIdle();
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(Leftovers(prog_.Root(), {}), QStringList()) << "a temporary file was left";
    ASSERT_FALSE(prompts_.Messages.isEmpty()) << Told().toStdString();
    EXPECT_EQ(prompts_.Messages.first(), QStringLiteral("This is not OPZ-STAT-1 project!"));
  }
}

// ---------------------------------------------------------------------------------------
// Writing the XML file.

// A full disk never leaves a cut file in place of the old one, whether the content fits
// the file's write buffer (the failure comes only when the file is committed) or not.
TEST(WholeFile, FullDiskKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/disk");
  TSmallDisk disk(folder, "8k");
  if (!disk.Ok()) GTEST_SKIP() << "cannot mount a small file system here";
  for (const int size : {12 * 1024, 100 * 1024}) {
    SCOPED_TRACE(size);
    const QString path = folder + QStringLiteral("/izvjesce.xml");
    ASSERT_TRUE(WriteFileAtomic(path, QByteArray("<stari/>"), nullptr));
    QString error;
    EXPECT_FALSE(WriteFileAtomic(path, QByteArray(size, 'x'), &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("<stari/>"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("izvjesce.xml")});
  }
}

TEST_F(RoadTest, DiskFullWhileWritingKeepsTheOldFile) {
  const QString folder = prog_.Path(QStringLiteral("disk"));
  TSmallDisk disk(folder, "8k");
  if (!disk.Ok()) GTEST_SKIP() << "cannot mount a small file system here";
  const QString out = folder + QStringLiteral("/izvjesce.xml");
  {
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("<stari/>");
  }
  ASSERT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
  prompts_.BusyChanges.clear();
  prompts_.SaveFiles.push_back(out);
  const QString error = Run([&] { CmdGenXml(*core_, nullptr); });
  ExpectIdle();
  EXPECT_TRUE(error.contains(out)) << error.toStdString();
  EXPECT_EQ(ReadAll(out), QByteArray("<stari/>")) << "the old file was touched";
  EXPECT_EQ(Leftovers(folder, {QStringLiteral("izvjesce.xml")}), QStringList());
}

TEST_F(RoadTest, MissingOutputFolderIsNamedAndNotMade) {
  ASSERT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
  const QString folder = prog_.Path(QStringLiteral("nema/mape"));
  const QString out = folder + QStringLiteral("/izvjesce.xml");
  prompts_.BusyChanges.clear();
  prompts_.SaveFiles.push_back(out);
  const QString error = Run([&] { CmdGenXml(*core_, nullptr); });
  ExpectIdle();
  EXPECT_TRUE(error.contains(out)) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(prog_.Path(QStringLiteral("nema"))));

  // The simple mode's command says so too, without the busy state.
  prompts_.Messages.clear();
  prompts_.SaveFiles.push_back(out);
  bool shown = false;
  const QString simple =
      Run([&] { CmdGenXmlSimple(*core_, [&](const QString&) { shown = true; }); });
  EXPECT_FALSE(shown);
  EXPECT_TRUE(simple.contains(out) || prompts_.Messages.contains(QStringLiteral("Greška!")))
      << Told().toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));
}

// ---------------------------------------------------------------------------------------
// STOP.

struct TStopCase {
  const char* name;
  const char* step;     // STOP is pressed in this step
  int customers;        // 0: the sample report
  bool writeXml;        // "Napravi XML" after "Pročitaj XML"
  const char* logLine;  // a run-log line that says what STOP did
};
void PrintTo(const TStopCase& c, std::ostream* os) { *os << c.name; }

class StopInStep : public RoadTest, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StopInStep, EndsWithAClearMessageAndNoHalfWrittenFile) {
  const TStopCase& c = GetParam();
  if (c.customers > 0) UseBigReport(c.customers);
  // The copied customers share tax numbers, which the check names; STOP is what is tried
  // here, so the file is written all the same.
  prompts_.SaveAnyway = true;
  PumpEveryTick();
  const QString out = prog_.Path(QStringLiteral("izlaz/izvjesce.xml"));
  QDir().mkpath(prog_.Path(QStringLiteral("izlaz")));
  bool pressed = false;
  prompts_.OnEvents = [&] {
    if (pressed || core_->StepName != QLatin1String(c.step)) return;
    pressed = true;
    CmdStop(*core_);
  };
  if (c.writeXml) {
    prompts_.OnEvents = nullptr;
    ASSERT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
    prompts_.OnEvents = [&] {
      if (pressed || core_->StepName != QLatin1String(c.step)) return;
      pressed = true;
      CmdStop(*core_);
    };
    prompts_.BusyChanges.clear();
    prompts_.SaveFiles.push_back(out);
    EXPECT_EQ(Run([&] { CmdGenXml(*core_, nullptr); }), QString());
  } else {
    EXPECT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
  }
  ASSERT_TRUE(pressed) << "STOP never got in during " << c.step;
  ExpectIdle();
  EXPECT_TRUE(prompts_.Messages.isEmpty()) << "STOP is not an error: " << Told().toStdString();
  EXPECT_TRUE(core_->Log().contains(QString::fromUtf8(c.logLine))) << Told().toStdString();
  // A file is there only when the writer finished it, and then it is a whole report.
  if (QFileInfo::exists(out)) {
    EXPECT_EQ(ValidateAgainstSchema(out), QString());
  }
  EXPECT_EQ(Leftovers(prog_.Path(QStringLiteral("izlaz")), {QStringLiteral("izvjesce.xml")}),
            QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Road, StopInStep,
    ::testing::Values(
        TStopCase{"Load", "XML Load", 0, false,
                  "XML Load STOP: the load ended early, the tables hold only what was read"},
        TStopCase{"DbWrite", "DB write", 0, false,
                  "DB write STOP: the write ended early, the tables after it are empty"},
        TStopCase{"Calculation", "DB calculate", 250, false,
                  "DB calculate STOP: calculation ended, nothing changed"},
        TStopCase{"CalculationBeforeWriting", "DB calculate", 250, true,
                  "DB calculate STOP: calculation ended, nothing changed"},
        TStopCase{"Writing", "Gen XML", 250, true,
                  "Gen XML STOP: no XML file written, stopped after 99 customers"}),
    [](const ::testing::TestParamInfo<TStopCase>& i) { return std::string(i.param.name); });

// What each STOP leaves behind, beyond its message.
TEST_F(RoadTest, StopInTheCalculationBeforeWritingWritesNoFile) {
  UseBigReport(250);
  ASSERT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
  const QString out = prog_.Path(QStringLiteral("izvjesce.xml"));
  prompts_.SaveFiles.push_back(out);
  prompts_.OnEvents = [&] {
    if (core_->StepName == QLatin1String("DB calculate")) CmdStop(*core_);
  };
  EXPECT_EQ(Run([&] { CmdGenXml(*core_, nullptr); }), QString());
  EXPECT_FALSE(QFileInfo::exists(out)) << "a report of part of the customers was written";
  EXPECT_TRUE(core_->Log().contains(QStringLiteral("DB calculate STOP: no XML file written")))
      << Told().toStdString();
}

TEST_F(RoadTest, StopInTheLoadKeepsWhatWasRead) {
  PumpEveryTick();
  prompts_.OnEvents = [&] {
    if (core_->StepName == QLatin1String("XML Load") && Rows("Kupac") == 2) CmdStop(*core_);
  };
  EXPECT_EQ(Run([&] { CmdLoadXml(*core_, nullptr); }), QString());
  EXPECT_EQ(Rows("Kupac"), 2);
  // What was read stays, but it is no report: nothing goes on to the database, and the
  // report is marked incomplete instead of passing for a whole one.
  EXPECT_EQ(core_->Report, kavrel::ReportState::Incomplete);
  EXPECT_FALSE(core_->Log().join('\n').contains(QStringLiteral("DB calculate")));
  EXPECT_FALSE(core_->NotReadyText().isEmpty());
}

// ---------------------------------------------------------------------------------------
// Every load starts from no report: what the window shows for a file is what a fresh run
// (the command line's `check`) shows, whatever was loaded before it.

struct TReloadCase {
  const char* previous;  // loaded first; "big" is the sample with 300 customers
  const char* file;      // then this one, compared with a fresh load of it
};

class LoadAfterLoad : public RoadTest, public ::testing::WithParamInterface<TReloadCase> {
 protected:
  QString PathOf(const char* name) {
    if (qstrcmp(name, "big") == 0) {
      const QString path = prog_.Path(QStringLiteral("veliki.xml"));
      QFile f(path);
      if (f.open(QIODevice::WriteOnly)) f.write(ReportWithCustomers(ReadAll(core_->XmlPath), 300));
      return path;
    }
    return prog_.ProgramFolder() + QString::fromLatin1(name);
  }

  // What a user is shown of a report: the check's findings, the summary's lines and the
  // customers it holds.
  QStringList Shown(const char* name) {
    kavrel::ReportSource source{};
    const QString path = PathOf(name);
    EXPECT_TRUE(kavrel::SourceOf(path, &source));
    const kavrel::StepResult r = kavrel::RunRoad(*core_, source, path, nullptr);
    EXPECT_TRUE(r.IsDone()) << r.Message.toStdString();
    QStringList shown;
    for (const kavrel::Finding& f : core_->CheckFindings) shown << kavrel::FindingLine(f);
    for (const TSummaryRow& row : core_->Summary.Rows) shown << row.Naziv;
    shown << QStringLiteral("Kupac %1").arg(Rows("Kupac"));
    return shown;
  }
};

TEST_P(LoadAfterLoad, ShowsWhatAFreshLoadShows) {
  const QStringList fresh = Shown(GetParam().file);
  ASSERT_FALSE(fresh.isEmpty());
  Shown(GetParam().previous);
  EXPECT_EQ(Shown(GetParam().file), fresh);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadAfterLoad,
                         ::testing::Values(TReloadCase{"data/primjer.xml", "data/primjer.xlsx"},
                                           TReloadCase{"big", "data/primjer.xlsx"},
                                           TReloadCase{"data/primjer.xlsx", "data/primjer.xml"},
                                           TReloadCase{"big", "data/primjer.xml"}));

}  // namespace
