// Hostile files through the command line: a DTD that is no ordinary file never makes the
// validating parse wait, and a well-formed file without report data is not a report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTextStream>

#include "../excel/fixtures.h"
#include "app/cli.h"
#include "testsupport.h"

namespace {

struct TDtdCase {
  const char* name;
  const char* systemId;
  const char* message;
};
void PrintTo(const TDtdCase& c, std::ostream* os) { *os << c.name; }

const char* const kNotAFile = "External DTD not loaded, it is not an ordinary file";

class DtdNotAFile : public ::testing::TestWithParam<TDtdCase> {};

// The built program, with a time limit: a parse that waits on a pipe would never end.
TEST_P(DtdNotAFile, ValidateRefusesItAndEnds) {
  TTempProgram prog;
  ASSERT_EQ(::mkfifo(QFile::encodeName(prog.Path(QStringLiteral("fifo.dtd"))).constData(), 0600),
            0);
  QDir().mkpath(prog.Path(QStringLiteral("folder.dtd")));
  const QString xml = WriteBytes(prog.Path(QStringLiteral("r.xml")),
                                 QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"") +
                                     GetParam().systemId + "\">\n<r/>\n");
  QString out;
  const int code = RunCommand(ProgramDir() + QStringLiteral("/kavrel"),
                              {QStringLiteral("validate"), xml}, &out, 30000);
  EXPECT_EQ(code, 1) << out.toStdString();
  EXPECT_TRUE(out.contains(QString::fromUtf8(GetParam().message))) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, DtdNotAFile,
    ::testing::Values(TDtdCase{"Fifo", "fifo.dtd", kNotAFile},
                      // Resolved against the document's folder, "-" is no standard input.
                      TDtdCase{"StandardInput", "-", "failed to load external entity"},
                      TDtdCase{"Device", "/dev/zero", kNotAFile},
                      TDtdCase{"DeviceAsUrl", "file:///dev/urandom", kNotAFile},
                      TDtdCase{"Folder", "folder.dtd", kNotAFile}),
    [](const ::testing::TestParamInfo<TDtdCase>& i) { return std::string(i.param.name); });

// A DTD in an ordinary file is still read, escaped name and all.
TEST(DtdFile, OrdinaryFileIsStillRead) {
  TTempProgram prog;
  WriteBytes(prog.Path(QStringLiteral("moj opis.dtd")), "<!ELEMENT r (#PCDATA)>");
  const QString xml = WriteBytes(prog.Path(QStringLiteral("r.xml")),
                                 "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"moj%20opis.dtd\">\n"
                                 "<r>x</r>\n");
  QString out;
  EXPECT_EQ(RunCommand(ProgramDir() + QStringLiteral("/kavrel"), {QStringLiteral("validate"), xml},
                       &out, 30000),
            0)
      << out.toStdString();
}

// Well-formed, but nothing of an OPZ-STAT-1 report: exit code 1 and the reason.
TEST(ReportInput, WithoutReportDataIsRefused) {
  TTempProgram prog;
  // Another root is no report at all; an empty report root holds no data.
  const struct {
    QByteArray input;
    const char* reason;
  } cases[] = {
      {"<?xml version=\"1.0\"?><html><body>Ovo nije izvješće</body></html>",
       "Datoteka nije OPZ-STAT-1 izvještaj"},
      {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
       "Datoteka nije OPZ-STAT-1 izvještaj"},
      {"<?xml version=\"1.0\"?><ObrazacOPZ/>", "nema podataka izvještaja OPZ-STAT-1"},
  };
  for (const auto& [input, reason] : cases) {
    const QString path = WriteBytes(prog.Path(QStringLiteral("ulaz.xml")), input);
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(RunCli(prog.ProgramPath(), {QStringLiteral("report"), path}, o, e), 1)
        << input.data();
    e.flush();
    EXPECT_TRUE(err.contains(QString::fromUtf8(reason))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("root:"))) << "read /etc/passwd";
  }
}

// The built program is its own .xls reader: a sound workbook is read through its child
// mode, one that breaks freexl ends the run with the reason and exit code 1.
TEST(XlsThroughTheProgram, SoundIsReadBrokenIsRefused) {
  TTempProgram prog;
  const QString sound = prog.Path(QStringLiteral("stari račun.xls"));
  QString out;
  ASSERT_EQ(RunFixtureScript({QStringLiteral("make"), QStringLiteral("xls_report"), sound}, &out),
            0)
      << out.toStdString();
  RunCommand(ProgramDir() + QStringLiteral("/kavrel"), {QStringLiteral("check"), sound}, &out,
             60000);
  EXPECT_TRUE(out.contains(QStringLiteral("XLS Load Racun 2"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("ne može pročitati"))) << out.toStdString();

  const QString broken =
      CopyFixture(QStringLiteral("tests/fixtures/fuzz/xls/freexl_double_free.xls"),
                  prog.Path(QStringLiteral("los.xls")));
  EXPECT_EQ(RunCommand(ProgramDir() + QStringLiteral("/kavrel"), {QStringLiteral("check"), broken},
                       &out, 60000),
            1);
  EXPECT_TRUE(out.contains(broken + QStringLiteral(": radna knjiga je jako oštećena")))
      << out.toStdString();
}

}  // namespace
