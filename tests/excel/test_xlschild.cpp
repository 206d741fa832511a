// The .xls reader's child process: a sound workbook comes back whole through it, and a child
// that crashes, hangs, floods or talks nonsense is a refused workbook with the reason, never
// the test's end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "excel/wb_io.h"
#include "fixtures.h"
#include "testchild.h"

namespace {

// Puts a stand-in in the reader child's place for the length of a scope.
class TChildScope {
 public:
  explicit TChildScope(const TXlsReaderChild& child) { SetXlsReaderChild(child); }
  ~TChildScope() { SetXlsReaderChild({}); }
};

class XlsChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // Spaces, a quote and Croatian letters: the name travels to the child as it is.
    path = dir.filePath(QStringLiteral("stari računi 'čćžšđ'.xls"));
    QString out;
    ASSERT_EQ(RunFixtureScript({QStringLiteral("make"), QStringLiteral("xls_report"), path}, &out),
              0)
        << out.toStdString();
  }
  QTemporaryDir dir;
  QString path;
};

TEST_F(XlsChild, ReadsTheWorkbookThroughThisProgramsChildMode) {
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadXlsFile(path, book, &error)) << error.toStdString();
  ASSERT_EQ(book.Sheets.size(), 2u);
  EXPECT_EQ(book.Sheets[1].Name, QStringLiteral("Racuni"));
  const TCell* oib = book.Sheets[1].Find(3, 1);
  ASSERT_NE(oib, nullptr);
  EXPECT_EQ(ShownText(*oib), QStringLiteral("48271639504"));
}

struct TBadChild {
  const char* name;
  QStringList mode;  // empty: a program that does not exist
  const char* fragment;
};
void PrintTo(const TBadChild& c, std::ostream* os) { *os << c.name; }

class BadXlsChild : public XlsChild, public ::testing::WithParamInterface<TBadChild> {};

TEST_P(BadXlsChild, IsARefusedWorkbookWithTheReason) {
  const TBadChild& c = GetParam();
  const TChildScope scope(c.mode.isEmpty()
                              ? TXlsReaderChild{dir.filePath(QStringLiteral("nema-programa")), {}}
                              : TXlsReaderChild{TestChildProgram(), TestChildArgs(c.mode)});
  // A second for the hang; the others must end by themselves well before their time. Small
  // cell limits keep the stream's bound, and with it the flood, small.
  TWorkbookReadLimits limits;
  limits.MaxReadSeconds = c.mode.value(0) == QLatin1String("hang") ? 1 : 30;
  limits.MaxCells = 1000;
  limits.MaxTextChars = 100000;
  TWorkbook book;
  book.Sheets.emplace_back(QStringLiteral("staro"));
  QString error;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(ReadWorkbookFile(path, book, &error, limits));
  EXPECT_LT(clock.elapsed(), 25000);
  EXPECT_TRUE(book.Sheets.empty());
  EXPECT_TRUE(error.startsWith(path + QStringLiteral(": "))) << error.toStdString();
  EXPECT_TRUE(error.contains(QString::fromUtf8(c.fragment))) << error.toStdString();
}

const char kDamaged[] = "radna knjiga je jako oštećena (ili namjerno izrađena) i nije pročitana";

INSTANTIATE_TEST_SUITE_P(
    Children, BadXlsChild,
    ::testing::Values(
        TBadChild{"Crash", {QStringLiteral("crash")}, kDamaged},
        TBadChild{"Garbage", {QStringLiteral("garbage")}, kDamaged},
        TBadChild{"SilentSuccess", {QStringLiteral("exit"), QStringLiteral("0")}, kDamaged},
        TBadChild{"FailureCode", {QStringLiteral("exit"), QStringLiteral("3")}, kDamaged},
        TBadChild{"Flood", {QStringLiteral("flood")}, kDamaged},
        TBadChild{"OutOfMemory",
                  {QStringLiteral("exit"), QStringLiteral("4")},
                  "nema dovoljno memorije za čitanje radne knjige"},
        TBadChild{"Hang", {QStringLiteral("hang")}, "čitanje je prekinuto nakon 1 s"},
        TBadChild{"Missing", {}, "čitač .xls datoteka ne može se pokrenuti"}),
    [](const ::testing::TestParamInfo<TBadChild>& i) { return std::string(i.param.name); });

}  // namespace
