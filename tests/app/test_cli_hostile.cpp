// The command line used carelessly: an output that is the input, an option given twice, the
// template over a filled workbook, an input that is no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "app/cli.h"
#include "db/fw_engine.h"
#include "testsupport.h"

namespace {

struct TRun {
  int code = -1;
  QString out, err;
};

TRun Cli(TTempProgram& prog, const QStringList& args) {
  TRun r;
  QTextStream out(&r.out), err(&r.err);
  r.code = RunCli(prog.ProgramPath(), args, out, err);
  out.flush();
  err.flush();
  return r;
}

QStringList RunLeftovers(TTempProgram& prog) {
  return QDir(prog.Root() + QStringLiteral("/appdata/kavrel/db"))
      .entryList({QStringLiteral("KAVREL_RUN_*")}, QDir::Files | QDir::Hidden);
}

// Every spelling of "the same file" is refused before anything is read or written: exit 2,
// the path named, the input's bytes as they were.
TEST(CliHostile, AnOutputIsNeverTheInput) {
  TTempProgram prog;
  QDir().mkpath(prog.Path(QStringLiteral("sub")));
  const QString in =
      CopyFixture(QStringLiteral("data/primjer.xml"), prog.Path(QStringLiteral("in.xml")));
  const QByteArray before = ReadAll(in);
  ASSERT_FALSE(before.isEmpty());
  const QString link = prog.Path(QStringLiteral("veza.xml"));
  const QString hard = prog.Path(QStringLiteral("tvrda.xml"));
  ASSERT_TRUE(QFile::link(in, link));
  ASSERT_EQ(::link(QFile::encodeName(in).constData(), QFile::encodeName(hard).constData()), 0);
  const QString dotted = prog.Path(QStringLiteral("sub/../in.xml"));
  const QString doubled = prog.Root() + QStringLiteral("//in.xml");
  const QString fresh = prog.Path(QStringLiteral("novi"));
  const QString report = QStringLiteral("report");
  const QString o = QStringLiteral("-o"), pdf = QStringLiteral("--pdf");
  const struct {
    QStringList args;
    QString named;  // the path the message names
    const char* why;
  } cases[] = {
      {{report, in, o, in}, in, "-o the input"},
      {{report, in, pdf, in}, in, "--pdf the input"},
      {{report, in, o, link}, link, "-o a symbolic link to the input"},
      {{report, link, o, in}, in, "the input through a link, -o the file"},
      {{report, in, o, hard}, hard, "-o a hard link to the input"},
      {{report, in, pdf, dotted}, dotted, "--pdf the input through .."},
      {{report, in, o, doubled}, doubled, "-o the input with a doubled slash"},
      {{report, in, o, fresh, pdf, fresh}, fresh, "both outputs one new file"},
      {{report, in, o, fresh, pdf, prog.Path(QStringLiteral("sub/../novi"))},
       fresh,
       "both outputs one new file, spelled apart"},
      {{QStringLiteral("check"), in}, QString(), "check writes nothing: no refusal"},
  };
  for (const auto& c : cases) {
    const TRun r = Cli(prog, c.args);
    if (c.named.isEmpty()) {
      EXPECT_EQ(r.code, 0) << c.why << r.err.toStdString();
      continue;
    }
    EXPECT_EQ(r.code, 2) << c.why << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.named)) << c.why << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << c.why;
    EXPECT_EQ(ReadAll(in), before) << c.why;
    EXPECT_FALSE(QFileInfo::exists(fresh)) << c.why;
  }
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(RunLeftovers(prog).isEmpty()) << RunLeftovers(prog).join(' ').toStdString();
}

// A second -o would silently win over the first: any option twice is wrong usage.
TEST(CliHostile, AnOptionGivenTwiceIsWrongUsage) {
  TTempProgram prog;
  const QString in = prog.ProgramFolder() + QStringLiteral("data/primjer.xml");
  const QString a = prog.Path(QStringLiteral("a.xml")), b = prog.Path(QStringLiteral("b.xml"));
  const QString o = QStringLiteral("-o"), pdf = QStringLiteral("--pdf"),
                force = QStringLiteral("--force");
  const QStringList cases[] = {
      {QStringLiteral("report"), in, o, a, o, b},
      {QStringLiteral("report"), in, pdf, a, pdf, b},
      {QStringLiteral("report"), in, force, o, a, force},
      {QStringLiteral("template"), o, a, o, b},
      {QStringLiteral("template"), force, o, a, force},
  };
  for (const QStringList& args : cases) {
    const TRun r = Cli(prog, args);
    EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("given twice"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(a) || QFileInfo::exists(b)) << args.join(' ').toStdString();
  }
}

// The sample over a filled workbook loses the user's work: only with --force.
TEST(CliHostile, TemplateReplacesAFileOnlyWhenForced) {
  TTempProgram prog;
  const QString filled = WriteBytes(prog.Path(QStringLiteral("popunjeno.xlsx")), "moji podaci");
  const TRun refused = Cli(prog, {QStringLiteral("template"), QStringLiteral("-o"), filled});
  EXPECT_EQ(refused.code, 2);
  EXPECT_TRUE(refused.err.contains(filled)) << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("--force"))) << refused.err.toStdString();
  EXPECT_EQ(ReadAll(filled), QByteArray("moji podaci"));

  const TRun forced = Cli(
      prog, {QStringLiteral("template"), QStringLiteral("-o"), filled, QStringLiteral("--force")});
  EXPECT_EQ(forced.code, 0) << forced.err.toStdString();
  EXPECT_TRUE(ReadAll(filled).startsWith("PK")) << "an .xlsx package replaced it";

  const QString fresh = prog.Path(QStringLiteral("novi.xlsx"));
  EXPECT_EQ(Cli(prog, {QStringLiteral("template"), QStringLiteral("-o"), fresh}).code, 0);
  EXPECT_TRUE(ReadAll(fresh).startsWith("PK"));
}

// An input that is no regular file is named for what it is; a FIFO is never opened (the
// read would wait for a writer forever).
TEST(CliHostile, AnInputThatIsNoFileIsNamedAsSuch) {
  TTempProgram prog;
  const QString folder = prog.Path(QStringLiteral("mapa.xml"));
  QDir().mkpath(folder);
  const QString fifo = prog.Path(QStringLiteral("cijev.xml"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    QString command, path;
    const char* expect;
  } cases[] = {
      {QStringLiteral("report"), folder, "je mapa, a ne datoteka"},
      {QStringLiteral("check"), fifo, "cijev"},
      {QStringLiteral("report"), QStringLiteral("/dev/null"), "uređaj"},
      {QStringLiteral("validate"), fifo, "cijev"},
      {QStringLiteral("validate"), folder, "je mapa, a ne datoteka"},
      {QStringLiteral("report"), prog.Path(QStringLiteral("nema.xml")), "Datoteka ne postoji!"},
  };
  for (const auto& c : cases) {
    const TRun r = Cli(prog, {c.command, c.path});
    EXPECT_EQ(r.code, 1) << c.expect;
    EXPECT_TRUE(r.err.contains(c.path) && r.err.contains(QString::fromUtf8(c.expect)))
        << c.expect << ": " << r.err.toStdString();
  }
}

// validate and template need no database: they run where the data folder cannot be made.
TEST(CliHostile, ValidateAndTemplateNeedNoDataFolder) {
  TTempProgram prog;
  // Under a file no folder can be made, whoever runs the test.
  const QString locked = WriteBytes(prog.Path(QStringLiteral("datoteka")), "x");
  qputenv("localappdata", (locked + QStringLiteral("/podaci")).toUtf8());
  const TRun v = Cli(prog, {QStringLiteral("validate"),
                            prog.ProgramFolder() + QStringLiteral("data/primjer.xml")});
  EXPECT_EQ(v.code, 0) << v.err.toStdString();
  const QString tpl = prog.Path(QStringLiteral("predlozak.xlsx"));
  const TRun t = Cli(prog, {QStringLiteral("template"), QStringLiteral("-o"), tpl});
  EXPECT_EQ(t.code, 0) << t.err.toStdString();
  EXPECT_TRUE(ReadAll(tpl).startsWith("PK"));
  // The report needs its database, and says where it could not have one.
  const TRun r = Cli(
      prog, {QStringLiteral("check"), prog.ProgramFolder() + QStringLiteral("data/primjer.xml")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(locked)) << r.err.toStdString();
}

// The engine reads "a:b/x.fdb" as a file on the host a: a data folder with a ':' works all
// the same, and its run database goes when the run ends.
TEST(CliHostile, ADataFolderWithAColonWorks) {
  TTempProgram prog;
  const QString data = prog.Path(QStringLiteral("klijent 12:30"));
  qputenv("localappdata", data.toUtf8());
  const QString out = prog.Path(QStringLiteral("izlaz.xml"));
  const TRun r = Cli(
      prog, {QStringLiteral("report"), prog.ProgramFolder() + QStringLiteral("data/primjer.xml"),
             QStringLiteral("-o"), out});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(ValidateAgainstSchema(out), QString());
  const QString dbFolder = kavrel::DatabaseFolderFor(data + QStringLiteral("/kavrel/db/"));
  EXPECT_FALSE(dbFolder.contains(QLatin1Char(':')));
  EXPECT_TRUE(QDir(dbFolder)
                  .entryList({QStringLiteral("KAVREL_RUN_*")}, QDir::Files | QDir::Hidden)
                  .isEmpty());
}

}  // namespace
