// Every input a fuzzer ever found a fault with is kept under tests/fixtures/fuzz/<target>/
// and replayed here through the same entry the fuzzer used (fuzz/harness.h): the reader
// must take it or refuse it with a reason, and keep its promises. The ASan build of the
// tests replays them with the sanitizers that found them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>
#include <string>

#include "../excel/fixtures.h"
#include "harness.h"
#include "testsupport.h"

namespace {

struct TReproducer {
  QString target;
  QString file;  // path inside the repository
};

void PrintTo(const TReproducer& r, std::ostream* os) {
  *os << r.target.toStdString() << '/' << QFileInfo(r.file).fileName().toStdString();
}

// What some reproducers must end with: taken or refused, and a fragment of the reason.
struct TExpected {
  bool accepted;
  const char* fragment;
};
const std::map<std::string, TExpected>& Expectations() {
  static const std::map<std::string, TExpected> kExpected = {
      // freexl read 65,535 bytes from a directory entry's 64-byte name field.
      {"xls/directory_name_past_its_field.xls",
       {false, "it is damaged or not an Excel 97-2003 workbook ("}},
      // freexl freed a buffer twice while it opened this workbook.
      {"xls/freexl_double_free.xls",
       {false, "radna knjiga je jako oštećena (ili namjerno izrađena) i nije pročitana"}},
  };
  return kExpected;
}

std::vector<TReproducer> AllReproducers() {
  std::vector<TReproducer> out;
  const QString root = SourceDir() + QStringLiteral("/tests/fixtures/fuzz/");
  for (const QString& target : FuzzTargetNames()) {
    const QDir dir(root + target);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
      out.push_back({target, QStringLiteral("tests/fixtures/fuzz/%1/%2").arg(target, name)});
  }
  return out;
}

std::string TestName(const ::testing::TestParamInfo<TReproducer>& i) {
  std::string s =
      (i.param.target + QLatin1Char('_') + QFileInfo(i.param.file).fileName()).toStdString();
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

class Reproducer : public ::testing::TestWithParam<TReproducer> {};

TEST_P(Reproducer, IsTakenOrRefusedWithAReason) {
  const TReproducer& r = GetParam();
  TTempProgram prog;
  const QString copy = CopyFixture(r.file, prog.Path(QStringLiteral("input")));
  const QByteArray bytes = ReadAll(copy);
  ASSERT_TRUE(QFileInfo(copy).isFile()) << r.file.toStdString();

  const TFuzzOutcome o = RunFuzzTarget(r.target, bytes);
  EXPECT_TRUE(o.Violation.isEmpty()) << o.Violation.toStdString();
  if (!o.Accepted) {
    EXPECT_FALSE(o.Message.trimmed().isEmpty()) << "refused without a reason";
  }

  const auto it = Expectations().find(
      (r.target + QLatin1Char('/') + QFileInfo(r.file).fileName()).toStdString());
  if (it != Expectations().end()) {
    EXPECT_EQ(o.Accepted, it->second.accepted) << o.Message.toStdString();
    EXPECT_TRUE(o.Message.contains(QString::fromUtf8(it->second.fragment)))
        << it->second.fragment << " not in: " << o.Message.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Kept, Reproducer, ::testing::ValuesIn(AllReproducers()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Reproducer);

// The fuzzers' seeds from the repository go through the harness too: a seed that breaks a
// promise would make every fuzz run start with a false finding.
TEST(FuzzSeeds, KeepEveryPromise) {
  const QString root = SourceDir() + QStringLiteral("/fuzz/seeds/");
  int seen = 0;
  for (const QString& target : FuzzTargetNames()) {
    const QDir dir(root + target);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      const TFuzzOutcome o = RunFuzzTarget(target, ReadAll(dir.filePath(name)));
      EXPECT_TRUE(o.Violation.isEmpty())
          << target.toStdString() << '/' << name.toStdString() << ": " << o.Violation.toStdString();
      ++seen;
    }
  }
  EXPECT_GE(seen, 10);
}

// The sample report and the built template table, the seeds every run starts from, are
// taken whole.
TEST(FuzzSeeds, SampleFilesAreTaken) {
  const TFuzzOutcome xml = RunFuzzTarget(
      QStringLiteral("xml"), ReadAll(SourceDir() + QStringLiteral("/data/primjer.xml")));
  EXPECT_TRUE(xml.Accepted) << xml.Message.toStdString();
  EXPECT_TRUE(xml.Violation.isEmpty()) << xml.Violation.toStdString();

  const QByteArray dbf = ReadAll(ProgramDir() + QStringLiteral("/settings/TPL_XML.DBF"));
  const QByteArray dbt = ReadAll(ProgramDir() + QStringLiteral("/settings/TPL_XML.DBT"));
  ASSERT_FALSE(dbf.isEmpty());
  const TFuzzOutcome tpl = RunFuzzTarget(QStringLiteral("dbf"), PackDbfInput(dbf, &dbt));
  EXPECT_TRUE(tpl.Accepted) << tpl.Message.toStdString();
  const TFuzzOutcome noMemo = RunFuzzTarget(QStringLiteral("dbf"), PackDbfInput(dbf, nullptr));
  EXPECT_FALSE(noMemo.Accepted);
  EXPECT_TRUE(noMemo.Message.contains(QStringLiteral("DBT"))) << noMemo.Message.toStdString();

  const QByteArray xlsx = ReadAll(ProgramDir() + QStringLiteral("/data/primjer.xlsx"));
  if (!xlsx.isEmpty()) {
    const TFuzzOutcome wb = RunFuzzTarget(QStringLiteral("xlsx"), xlsx);
    EXPECT_TRUE(wb.Accepted) << wb.Message.toStdString();
    EXPECT_TRUE(wb.Violation.isEmpty()) << wb.Violation.toStdString();
  }
}

// A sound Excel 97-2003 workbook goes through the guarded reader; the same workbook with a
// directory entry whose name claims more than its 64-byte field is refused before freexl
// ever reads it.
TEST(XlsGuard, DirectoryNamesMustFitTheirField) {
  TTempProgram prog;
  const QString path = prog.Path(QStringLiteral("report.xls"));
  QString out;
  ASSERT_EQ(RunFixtureScript({QStringLiteral("make"), QStringLiteral("xls_report"), path}, &out), 0)
      << out.toStdString();
  QByteArray xls = ReadAll(path);
  ASSERT_GE(xls.size(), 1024);
  const TFuzzOutcome sound = RunFuzzTarget(QStringLiteral("xls"), xls);
  EXPECT_TRUE(sound.Accepted) << sound.Message.toStdString();
  EXPECT_TRUE(sound.Violation.isEmpty()) << sound.Violation.toStdString();

  const auto at = [&](int i) { return quint32(static_cast<unsigned char>(xls[i])); };
  const qint64 firstDir = at(0x30) | at(0x31) << 8 | at(0x32) << 16 | at(0x33) << 24;
  const qint64 entry = (firstDir + 1) * 512 + 128;  // the entry after the root
  ASSERT_LT(entry + 0x42, xls.size());
  xls[entry + 0x40] = char(0xFF);
  xls[entry + 0x41] = char(0xFF);
  const TFuzzOutcome crafted = RunFuzzTarget(QStringLiteral("xls"), xls);
  EXPECT_FALSE(crafted.Accepted);
  EXPECT_TRUE(crafted.Message.contains(QStringLiteral("a directory entry is broken")))
      << crafted.Message.toStdString();
}

}  // namespace
