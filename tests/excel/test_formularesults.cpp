// Formula cells read as the spreadsheet shows them (the results saved in .xls and .xlsx
// files), or refused naming the cell when the result cannot be read; sheets and parts that
// would give two readings of one workbook.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "excel/wb_biff.h"
#include "excel/wb_io.h"
#include "fixtures.h"

namespace {

const TCell* At(const TSheet& s, const char* ref) {
  int r = 0, c = 0;
  if (!ParseCellRef(QString::fromLatin1(ref), r, c)) return nullptr;
  return s.Find(r, c);
}

const TSheet* SheetNamed(const TWorkbook& book, const QString& name) {
  for (const TSheet& s : book.Sheets)
    if (s.Name == name) return &s;
  return nullptr;
}

QString MakeXls(const QTemporaryDir& dir, const char* kind) {
  const QString path = dir.path() + '/' + QString::fromLatin1(kind) + QStringLiteral(".xls");
  QString out;
  EXPECT_EQ(RunFixtureScript({QStringLiteral("make"), QString::fromLatin1(kind), path}, &out), 0)
      << out.toStdString();
  return path;
}

struct TShown {
  const char* Ref;
  TCellKind Kind;
  const char* Text;  // ShownText; nullptr: no cell at all
};

// Column B of the xls_formulas fixture: one formula of every kind of result.
const TShown kXlsFormulas[] = {
    {"B1", TCellKind::Number, "1250,5"},
    {"B2", TCellKind::Text, "R-7"},
    {"B3", TCellKind::Text, "Građa d.o.o."},      // a SHRFMLA record before its STRING
    {"B4", TCellKind::Text, "Prvi dio i drugi"},  // the text goes on in a CONTINUE record
    {"B5", TCellKind::Bool, "TRUE"},
    {"B6", TCellKind::Bool, "FALSE"},
    {"B7", TCellKind::Error, "#DIV/0!"},
    {"B8", TCellKind::Error, "#N/A"},
    {"B9", TCellKind::Date, "6.12.2023"},  // 45266.75 in a date format: the day
    {"B10", TCellKind::Empty, nullptr},    // ="" as a STRING of no characters
    {"B11", TCellKind::Empty, nullptr},    // ="" as the empty-text result type
    {"B12", TCellKind::Number, "0"},
};

TEST(XlsFormulas, EveryKindOfSavedResultIsReadAsShown) {
  QTemporaryDir dir;
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(MakeXls(dir, "xls_formulas"), book, &error)) << error.toStdString();
  const TSheet* s = SheetNamed(book, QStringLiteral("Racuni"));
  ASSERT_NE(s, nullptr);
  for (const TShown& e : kXlsFormulas) {
    const TCell* c = At(*s, e.Ref);
    if (!e.Text) {
      EXPECT_TRUE(!c || !c->Filled()) << e.Ref;
      continue;
    }
    ASSERT_NE(c, nullptr) << e.Ref;
    EXPECT_EQ(c->Kind, e.Kind) << e.Ref;
    EXPECT_EQ(ShownText(*c), QString::fromUtf8(e.Text)) << e.Ref;
    EXPECT_FALSE(c->NoCachedValue) << e.Ref;
  }
  // The plain cells beside them are freexl's, as before.
  ASSERT_NE(At(*s, "A6"), nullptr);
  EXPECT_EQ(ShownText(*At(*s, "A6")), QStringLiteral("Laž"));
}

TEST(XlsFormulas, HiddenAndVeryHiddenSheetsAndHiddenRowsAreKnown) {
  QTemporaryDir dir;
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(MakeXls(dir, "xls_formulas"), book, &error)) << error.toStdString();
  ASSERT_EQ(book.Sheets.size(), 4u);
  EXPECT_EQ(book.Sheets[0].Visibility, TSheet::TVisibility::Visible);
  EXPECT_EQ(book.Sheets[1].Visibility, TSheet::TVisibility::Hidden);
  EXPECT_EQ(book.Sheets[2].Visibility, TSheet::TVisibility::VeryHidden);
  EXPECT_EQ(book.Sheets[3].HiddenRows, (std::set<int>{1}));
  EXPECT_TRUE(book.Sheets[0].HiddenRows.empty());
}

// A result that cannot be read refuses the whole workbook, naming the sheet and the cell:
// never a 0 or an empty cell.
class UnreadableXlsFormula : public ::testing::TestWithParam<const char*> {};

TEST_P(UnreadableXlsFormula, RefusesTheWorkbookNamingTheCell) {
  QTemporaryDir dir;
  TWorkbook book;
  QString error;
  EXPECT_FALSE(ReadWorkbookFile(MakeXls(dir, GetParam()), book, &error));
  EXPECT_TRUE(book.Sheets.empty());
  EXPECT_TRUE(error.contains(QStringLiteral(
      "List Racuni, ćelija I4 sadrži formulu čiji rezultat nije spremljen; otvorite radnu "
      "knjigu u programu za tablice, spremite je i pokušajte ponovno")))
      << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Results, UnreadableXlsFormula,
                         ::testing::Values("xls_formula_no_string", "xls_formula_unknown_type",
                                           "xls_formula_truncated", "xls_formula_unknown_error"));

TEST(XlsxFormulas, SavedResultsOfEveryTypeAndFormulasWithoutOne) {
  QTemporaryDir dir;
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(MakeFixture(dir.path(), QStringLiteral("xlsx_formula_results")),
                               book, &error))
      << error.toStdString();
  ASSERT_EQ(book.Sheets.size(), 3u);
  const TSheet& s = book.Sheets[0];
  const TShown shown[] = {{"A1", TCellKind::Text, "R-1"},
                          {"B1", TCellKind::Empty, nullptr},
                          {"C1", TCellKind::Bool, "TRUE"},
                          {"D1", TCellKind::Error, "#DIV/0!"},
                          {"E1", TCellKind::Number, "100"}};
  for (const TShown& e : shown) {
    const TCell* c = At(s, e.Ref);
    if (!e.Text) {
      EXPECT_TRUE(!c || (!c->Filled() && !c->NoCachedValue)) << e.Ref;
      continue;
    }
    ASSERT_NE(c, nullptr) << e.Ref;
    EXPECT_EQ(c->Kind, e.Kind) << e.Ref;
    EXPECT_EQ(ShownText(*c), QString::fromUtf8(e.Text)) << e.Ref;
  }
  // No result saved at all, or an empty number: kept as the formula, for the load to name.
  for (const char* ref : {"F1", "G1"}) {
    ASSERT_NE(At(s, ref), nullptr) << ref;
    EXPECT_TRUE(At(s, ref)->NoCachedValue) << ref;
  }
  EXPECT_EQ(book.Sheets[1].Visibility, TSheet::TVisibility::Hidden);
  EXPECT_EQ(book.Sheets[2].Visibility, TSheet::TVisibility::VeryHidden);
  EXPECT_EQ(book.Sheets[0].Visibility, TSheet::TVisibility::Visible);
}

TEST(XlsxPackage, APartGivenTwiceIsRefusedByName) {
  QTemporaryDir dir;
  TWorkbook book;
  QString error;
  EXPECT_FALSE(
      ReadWorkbookFile(MakeFixture(dir.path(), QStringLiteral("duplicate_entry")), book, &error));
  EXPECT_TRUE(book.Sheets.empty());
  EXPECT_TRUE(
      error.contains(QStringLiteral("dio \"xl/worksheets/sheet1.xml\" u datoteci je dvaput")))
      << error.toStdString();
}

}  // namespace

// The walker reads what a crafted file says about lengths, offsets and sectors: damaged copies
// of a workbook with formulas of every kind are read or refused with a reason, never read past
// their ends (the sanitizers' build runs this too).
TEST(XlsFormulas, DamagedCopiesAreReadOrRefusedWithAReason) {
  QTemporaryDir dir;
  QFile f(MakeXls(dir, "xls_formulas"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray good = f.readAll();
  TBiffBook book;
  QString why;
  ASSERT_TRUE(ReadBiffExtras(good, 1000, 100, &book, &why)) << why.toStdString();
  ASSERT_EQ(book.Sheets.size(), 4u);
  EXPECT_EQ(book.Sheets[0].Formulas.size(), 12u);
  QRandomGenerator random(20240331);
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    QByteArray bad = good;
    if (i % 10 == 0) {
      bad.truncate(random.bounded(static_cast<int>(good.size())));
    } else {
      // The header, the sector table and the directory, or the records of the stream.
      const int from = i % 3 == 0 ? 0 : 1536;
      for (int n = random.bounded(1, 6); n > 0; --n)
        bad[random.bounded(from, static_cast<int>(bad.size()))] =
            static_cast<char>(random.bounded(256));
    }
    TBiffBook out;
    QString reason;
    if (!ReadBiffExtras(bad, 1000, 100, &out, &reason)) {
      ++refused;
      EXPECT_FALSE(reason.isEmpty()) << i;
    }
    for (const TBiffSheet& s : out.Sheets) EXPECT_LE(s.Formulas.size(), 1000u) << i;
  }
  EXPECT_GT(refused, 0);
}
