// The string dataset without a database: fields, conversions, rows, text in and out.
#include <gtest/gtest.h>

#include "model/catalogue.h"
#include "model/ex_stringdataset.h"
#include "model/loadfindings.h"
#include "testsupport.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

using Rows = std::vector<std::vector<QString>>;

// UTF-8 lets a failed comparison print readable text. A null and an empty QString both come out as
// "", so checks made through S do not tell them apart.
std::string S(const QString& s) { return s.toStdString(); }

// Every cell of the dataset, row by row, in field order.
Rows Cells(const TEX_StringDataset& ds) {
  // A dataset without rows gives an empty list, so comparing with {} also proves that no row was
  // left behind.
  Rows rows(ds.RecordCount);
  for (int r = 0; r < ds.RecordCount; ++r)
    for (const TEX_StringColumn& c : ds.Columns) rows[r].push_back(c[r]);
  return rows;
}

// A dataset with CHAR fields only and no conversions.
std::unique_ptr<TEX_StringDataset> Plain(const QString& name, const QStringList& fields) {
  // The empty caption makes AddField fall back to the field name, and Flags stay unset until a
  // test assigns them.
  auto ds = std::make_unique<TEX_StringDataset>(name);
  for (const QString& f : fields) ds->AddField(f, QString(), QStringLiteral("CHAR"), 50, 0);
  return ds;
}

class StringDatasetTest : public ::testing::Test {
 protected:
  // The date pattern is shared state that the date conversions read, so it is set again before
  // each test. With it the local form of 2024-03-31 is 31.3.2024.
  void SetUp() override { InitUtils(QStringLiteral("d.M.yyyy")); }
};

// The column name is the upper-cased field name cut to 27 characters. The 29 characters of
// longName lose their final "_x", while the caption is kept as given, or taken from the field name
// when empty.
TEST_F(StringDatasetTest, AddFieldDefinesColumnNameCaptionAndType) {
  TEX_StringDataset ds(QStringLiteral("Tijelo"));
  EXPECT_EQ(S(ds.TableName), "TIJELO");
  const QString longName = QStringLiteral("UkupniPlaceniIznosRacunaObr_x");  // 29 characters
  ds.AddField(QStringLiteral("a"), QString(), QStringLiteral("CHAR"), 5, 0);
  // The rows are appended between the two AddField calls on purpose: the second column arrives
  // late and has to be filled up to two cells, or its row indexes would not match the first
  // column.
  ds.AppendRow();
  ds.AppendRow();
  TEX_StringDatasetField* f =
      ds.AddField(longName, QStringLiteral("Cap"), QStringLiteral("CURRENCY"), 10, 2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Index, 1);
  EXPECT_EQ(S(f->ColumnName), "UKUPNIPLACENIIZNOSRACUNAOBR");
  EXPECT_EQ(f->ColumnName.size(), 27);
  EXPECT_EQ(S(f->Caption), "Cap");
  EXPECT_EQ(S(ds.Fields[0]->Caption), "a");
  EXPECT_EQ(S(ds.Fields[0]->ColumnName), "A");
  EXPECT_EQ(f->Decimals, 2);
  // Existing rows get an empty cell for the new field.
  ASSERT_EQ(ds.Columns.size(), 2u);
  EXPECT_EQ(ds.Columns[1].size(), 2);
  // A duplicate is refused and changes nothing.
  EXPECT_EQ(ds.AddField(QStringLiteral("a"), QString(), QStringLiteral("DATE"), 1, 0), nullptr);
  EXPECT_EQ(ds.Fields.Count(), 2);
  EXPECT_EQ(S(ds.FieldByName(QStringLiteral("a"))->DataType), "CHAR");
  // Field "a" has the column name "A", so this also shows that the lookup compares the field name
  // and not the column name.
  EXPECT_FALSE(ds.FieldExists(QStringLiteral("A")));  // names compare case-sensitively
  EXPECT_EQ(ds.FieldByName(QStringLiteral("missing")), nullptr);
}

// The name has 2 + 24 + 1 + 3 = 30 code points but 31 UTF-16 units, because the wide letter takes
// a surrogate pair. Cutting at 27 code points keeps the whole pair, which makes 28 units, and
// drops "bbb".
TEST_F(StringDatasetTest, ColumnNameIsCutByCodePoints) {
  TEX_StringDataset ds(QStringLiteral("x"));
  // 30 characters; the 27th lies outside the 16-bit plane, so a cut by UTF-16 units would
  // split it.
  const QString wide = QString::fromUcs4(U"\U0001D400", 1);
  const QString name =
      QStringLiteral("čć") + QString(24, QChar('a')) + wide + QStringLiteral("bbb");
  // Guards the test data: the limit only means something here if TextLength counts code points, as
  // size() would give 31.
  ASSERT_EQ(TextLength(name), 30);
  ds.AddField(name, QString(), QStringLiteral("CHAR"), 5, 0);
  EXPECT_EQ(S(ds.Fields[0]->ColumnName), S(QStringLiteral("ČĆ") + QString(24, QChar('A')) + wide));
}

// The comparison is case-sensitive, and INTEGER does not count as numeric although it holds
// numbers.
TEST_F(StringDatasetTest, IsNumericOnlyForTheThreeExactTypeWords) {
  const struct {
    const char* type;
    bool numeric;
  } cases[] = {{"CURRENCY", true}, {"DECIMAL", true}, {"NUMERIC", true}, {"currency", false},
               {"INTEGER", false}, {"CHAR", false},   {"DATE", false}};
  TEX_StringDataset ds(QStringLiteral("x"));
  int i = 0;
  for (const auto& c : cases) {
    // The running number keeps the names distinct. A repeated name would make AddField return
    // nullptr, and the next line would dereference it.
    auto* f = ds.AddField(QString::number(i++), QString(), QString::fromLatin1(c.type), 1, 0);
    EXPECT_EQ(f->IsNumeric, c.numeric) << c.type;
  }
}

TEST_F(StringDatasetTest, SetModeCopiesTheModeFlagsOrClearsThem) {
  TEX_StringDataset ds(QStringLiteral("x"));
  auto* f = ds.AddField(QStringLiteral("a"), QString(), QStringLiteral("CHAR"), 5, 0);
  // Four separate bits, so that a mixed-up order or a combination of two modes would give a
  // different number.
  f->SetModeFlags(1, 2, 4, 8);
  // Indexed by mode: modes 1 to 4 pick the arguments of SetModeFlags in order, while 0 and 5 give
  // no flags. SetMode replaces the earlier flags and does not add to them, so mode 3 gives 4 and
  // not 7.
  const int expected[] = {0, 1, 2, 4, 8, 0, 0};
  for (int mode = 0; mode <= 5; ++mode) {
    ds.SetMode(mode);
    EXPECT_EQ(ds.Mode, mode);
    EXPECT_EQ(f->Flags, static_cast<TConvFlags>(expected[mode])) << "mode " << mode;
  }
  ds.SetMode(-1);
  EXPECT_EQ(f->Flags, 0u);
}

// One call of Convert: the flags on the field, the value passed in, the text returned and the text
// left in ConvError. The strings are read as UTF-8.
struct ConvertCase {
  TConvFlags flags;
  const char* value;
  const char* result;
  const char* complaint;  // "" when none
};

class ConvertTest : public ::testing::TestWithParam<ConvertCase> {
 protected:
  void SetUp() override { InitUtils(QStringLiteral("d.M.yyyy")); }
};

// Flags are set on the field directly, without SetMode, so each case tests one exact combination.
// The field is called F, which is why the complaints begin with "F ".
TEST_P(ConvertTest, AppliesTheFlagsInOrder) {
  const ConvertCase& c = GetParam();
  TEX_StringDataset ds(QStringLiteral("x"));
  auto* f = ds.AddField(QStringLiteral("F"), QString(), QStringLiteral("CHAR"), 50, 0);
  f->Flags = c.flags;
  // The format is shared, so a date conversion that altered the pattern and did not restore it
  // would change how later dates are read and written.
  const QString before = CurrentFormat().ShortDateFormat;
  EXPECT_EQ(S(ds.Convert(*f, QString::fromUtf8(c.value))), c.result);
  EXPECT_EQ(S(ds.ConvError), c.complaint);
  EXPECT_EQ(S(CurrentFormat().ShortDateFormat), S(before));
}

// Checks only fill ConvError; they do not stop a conversion. "1.000" fails the local integer check
// because of its grouping dot and still becomes 1000. A bad date depends on the direction: towards
// SQL it becomes empty, towards local notation the text stays as it was. Checks run in a fixed
// order, so with "abc" the local integer complaint replaces the SQL integer one.
INSTANTIATE_TEST_SUITE_P(
    Flags, ConvertTest,
    ::testing::Values(
        ConvertCase{0, "a.b,c", "a.b,c", ""}, ConvertCase{cfAddApostrophe, "123", "'123", ""},
        ConvertCase{cfStripApostrophe, "'", "", ""},
        ConvertCase{cfStripApostrophe, "''x", "'x", ""},
        ConvertCase{cfStripApostrophe, "x'", "x'", ""},
        // Added first, then stripped: the two cancel.
        ConvertCase{cfAddApostrophe | cfStripApostrophe, "x", "x", ""},
        ConvertCase{cfLocalNumericToSql, "1.234,56", "1234.56", ""},
        // The check looks at the value passed in; the conversion still happens.
        ConvertCase{cfLocalNumericToSql | cfCheckLocalNumeric, "1.234,56", "1234.56",
                    "F Invalid local numeric: 1.234,56"},
        ConvertCase{cfLocalNumericToSql | cfCheckLocalNumeric, "12,5", "12.5", ""},
        ConvertCase{cfSqlNumericToLocal | cfCheckSqlNumeric, "1234.56", "1234,56", ""},
        ConvertCase{cfSqlNumericToLocal | cfCheckSqlNumeric, "1234,56", "1234,56",
                    "F Invalid SQL numeric: 1234,56"},
        ConvertCase{cfCheckLocalInteger | cfLocalIntegerToSql, "1.000", "1000",
                    "F Invalid local integer: 1.000"},
        ConvertCase{cfCheckSqlInteger, "12", "12", ""},
        ConvertCase{cfCheckSqlInteger, "x", "x", "F Invalid SQL integer: x"},
        ConvertCase{cfSqlIntegerToLocal, "007", "007", ""},
        // The last failing check of one call wins.
        ConvertCase{cfCheckSqlInteger | cfCheckLocalNumeric | cfCheckSqlDate, "abc", "abc",
                    "F Invalid SQL date: abc"},
        ConvertCase{cfCheckSqlInteger | cfCheckLocalInteger, "abc", "abc",
                    "F Invalid local integer: abc"},
        ConvertCase{cfLocalDateToSql | cfCheckLocalDate, "31.3.2024", "2024-03-31", ""},
        ConvertCase{cfLocalDateToSql | cfCheckLocalDate, "5.1.2025.", "2025-01-05", ""},
        // No date goes on empty (NULL in the database), not as a date no database takes.
        ConvertCase{cfLocalDateToSql | cfCheckLocalDate, "abc", "", "F Invalid local date: abc"},
        ConvertCase{cfLocalDateToSql, "", "", ""},
        ConvertCase{cfSqlDateToLocal | cfCheckSqlDate, "2024-03-31", "31.3.2024", ""},
        ConvertCase{cfSqlDateToLocal | cfCheckSqlDate, "abc", "abc", "F Invalid SQL date: abc"},
        // Apostrophe first, then the number conversion of the result.
        // An apostrophe makes it text, and text is no amount: refused.
        ConvertCase{cfAddApostrophe | cfLocalNumericToSql | cfCheckLocalNumeric, "1,5", "", ""},
        // Bits the dataset does not read.
        ConvertCase{cfXmlEscape | cfNotInText | cfNotInDatabase, "a<b", "a<b", ""}));

// RecNo is -1 while no row is current. AppendRow makes the new row current, so code filling a
// dataset can write straight after it.
TEST_F(StringDatasetTest, RowWalkAndClearRows) {
  TEX_StringDataset empty(QStringLiteral("x"));
  empty.AppendRow();  // no fields: nothing happens
  EXPECT_EQ(empty.RecordCount, 0);
  EXPECT_EQ(empty.RecNo, -1);
  empty.First();
  EXPECT_TRUE(empty.Eof);
  // First sets RecNo to 0 even without rows, so Eof is what tells whether there is a row to read.
  // The loop below tests it before its body and would run zero times here.
  EXPECT_EQ(empty.RecNo, 0);

  auto ds = Plain(QStringLiteral("x"), {QStringLiteral("a"), QStringLiteral("b")});
  for (int i = 0; i < 3; ++i) {
    ds->AppendRow();
    EXPECT_EQ(ds->RecNo, i);
  }
  EXPECT_EQ(ds->RecordCount, 3);
  std::vector<int> seen;
  for (ds->First(); !ds->Eof; ds->Next()) seen.push_back(ds->RecNo);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ds->RecNo, 2);  // Next at the end leaves RecNo

  ds->Fields[0]->Flags = cfNotInText;
  // ClearRows returns to the state before the first row but keeps the field definitions and their
  // flags, so the same dataset can be filled again.
  ds->ClearRows();
  EXPECT_EQ(ds->RecordCount, 0);
  EXPECT_EQ(ds->RecNo, -1);
  EXPECT_EQ(ds->Columns[0].size(), 0);
  EXPECT_EQ(ds->Fields.Count(), 2);
  EXPECT_EQ(ds->Fields[0]->Flags, static_cast<TConvFlags>(cfNotInText));
}

TEST_F(StringDatasetTest, SetValueCreatesTheFirstRowConvertsAndLogs) {
  auto ds = Plain(QStringLiteral("x"), {QStringLiteral("a"), QStringLiteral("n")});
  ds->Fields[1]->Flags = cfLocalNumericToSql | cfCheckLocalNumeric;
  // SetValue appends a row itself when there is none. Later values go to the current row, so a
  // second row needs AppendRow.
  ds->SetValue(QStringLiteral("a"), QStringLiteral("v"), true);
  EXPECT_EQ(ds->RecordCount, 1);
  EXPECT_EQ(ds->RecNo, 0);
  EXPECT_EQ(S(ds->GetValue(QStringLiteral("a"))), "v");

  ds->SetValue(QStringLiteral("n"), QStringLiteral("1.234,5"), true);
  EXPECT_EQ(S(ds->GetValue(QStringLiteral("n"))), "1234.5");
  ds->AppendRow();
  ds->SetValue(QStringLiteral("n"), QStringLiteral("x"), true);
  // The third argument decides only whether a complaint goes into Log. "y" fails the check as "x"
  // did, but leaves no line there.
  ds->SetValue(QStringLiteral("n"), QStringLiteral("y"), false);  // log switch off
  ds->SetValue(QStringLiteral("n"), QStringLiteral("7"), true);
  EXPECT_TRUE(ds->ConvError.isEmpty());  // emptied by every SetValue
  // The number after # is RecNo + 1: the first complaint came at RecNo 0, the second at RecNo 1.
  // Lines are joined by CR LF, with no break after the last.
  EXPECT_EQ(S(ds->Log), "  #1 n Invalid local numeric: 1.234,5\r\n  #2 n Invalid local numeric: x");

  // An unknown name stores nothing and reports nothing.
  ds->SetValue(QStringLiteral("zz"), QStringLiteral("q"), true);
  // AutoAddFields was not switched on here, so the unknown name does not become a field.
  EXPECT_EQ(ds->Fields.Count(), 2);
  EXPECT_TRUE(ds->ConvError.isEmpty());
  EXPECT_EQ(S(ds->GetValue(QStringLiteral("zz"))), "");
}

TEST_F(StringDatasetTest, AutoAddFieldsDefinesAnUnknownNameAsChar10) {
  TEX_StringDataset ds(QStringLiteral("x"));
  ds.AutoAddFields = true;
  // The dataset starts with neither fields nor rows. The field has to be defined before the row,
  // because AppendRow does nothing while there are no fields.
  ds.SetValue(QStringLiteral("new"), QStringLiteral("v"), false);
  ASSERT_EQ(ds.Fields.Count(), 1);
  EXPECT_EQ(S(ds.Fields[0]->DataType), "CHAR");
  EXPECT_EQ(ds.Fields[0]->Size, 10);
  EXPECT_EQ(S(ds.Fields[0]->Caption), "new");
  EXPECT_EQ(ds.RecordCount, 1);
  EXPECT_EQ(S(ds.GetValue(QStringLiteral("new"))), "v");
}

TEST_F(StringDatasetTest, RowIndexOutOfRangeRaisesADefinedError) {
  auto ds = Plain(QStringLiteral("Racun"), {QStringLiteral("R2")});
  ds->AppendRow();
  ds->AppendRow();
  // With two rows the valid indexes are 0 and 1, so -1 and 2 are the nearest bad ones. RecNo
  // accepts any number on assignment; the range is checked when a cell is read or written.
  for (int recNo : {-1, 2, 100}) {
    ds->RecNo = recNo;
    try {
      ds->SetValue(QStringLiteral("R2"), QStringLiteral("v"), true);
      // ADD_FAILURE lets the loop go on, so one run reports each row index that raised no error.
      ADD_FAILURE() << "no error for row " << recNo;
    } catch (const TKavrelError& e) {
      EXPECT_EQ(S(e.Message()),
                S(QStringLiteral("Racun R2: row index %1 out of bounds (2 rows)").arg(recNo)));
    }
    EXPECT_THROW(ds->GetValue(QStringLiteral("R2")), TKavrelError);
  }
  // The refused writes left both cells empty and added no row. SetValue creates a row only for an
  // empty dataset, not for a bad RecNo.
  EXPECT_EQ(Cells(*ds), (Rows{{""}, {""}}));
}

// One leading TAB is dropped, and after that a TAB ends a cell rather than separating two. So
// "a\t" is one cell, while "a\t\t" is two: the first TAB ends "a" and the second ends an empty
// cell. In "\t\t" the first TAB is dropped and the other ends one empty cell. Blanks inside cells
// are kept.
TEST_F(StringDatasetTest, SplitCells) {
  const struct {
    const char* line;
    QStringList cells;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"\ta\tb", {"a", "b"}},
      {"a\t\t", {"a", ""}},
      {"a\t", {"a"}},
      {"\t", {}},
      {"\t\t", {""}},
      {"\t\ta", {"", "a"}},
      {" a \t b ", {" a ", " b "}},
      {"a\t\tb", {"a", "", "b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TEX_StringDataset::SplitCells(QString::fromLatin1(c.line)), c.cells)
        << "line [" << c.line << "]";
}

// A line break ends a line, so a final break adds no empty line. CR LF counts as one break, but LF
// CR counts as two: "a\n\rb" gives an empty line in the middle.
TEST_F(StringDatasetTest, SplitLines) {
  const struct {
    const char* text;
    QStringList lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r", {"a"}},
      {"a\r\n", {"a"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TEX_StringDataset::SplitLines(QString::fromLatin1(c.text)), c.lines)
        << "text [" << c.text << "]";
}

// One call of LoadText with the return value, ErrorText, cells and Log expected after it. The rows
// matter for failed loads too, since what was stored before the error stays.
struct LoadCase {
  const char* title;
  const char* text;
  bool result;
  const char* error;
  Rows rows;
  const char* log;
};

// Fields a, b (plain) and n (local number, checked): the row layout.
TEST_F(StringDatasetTest, LoadTextRowLayout) {
  // The first line holds the names and each later line is one row, with cells matched to names by
  // position. Expected rows are in field order a, b, n: under the names " b \ta" the line " x \t y
  // " puts " y " into a and " x " into b. A name of blanks and control characters counts as empty.
  // The number after # counts data lines from 1, without the name line.
  const LoadCase cases[] = {
      {"empty text", "", false, "ERROR Loading - empty (1)", {}, ""},
      {"name line only", "a\tb", false, "ERROR Loading - empty (2)", {}, ""},
      {"name line and an empty line", "a\tb\r\n\r\n", true, "", {{"", "", ""}}, ""},
      {"no names", "\n1", false, "ERROR Loading - empty (3)", {}, ""},
      {"blank name", "a\t \x01\tb\n1", false, "ERROR Loading - empty field names (4)", {}, ""},
      {"plain rows, CR only", "a\tb\r1\t2\r3\t4\r", true, "", {{"1", "2", ""}, {"3", "4", ""}}, ""},
      {"LF only, names trimmed, cells not", " b \ta\n x \t y ", true, "", {{" y ", " x ", ""}}, ""},
      {"more cells than names", "a\n1\t2\t3", true, "", {{"1", "", ""}}, ""},
      {"unknown name loses its values", "a\tzz\tb\n1\t2\t3", true, "", {{"1", "3", ""}}, ""},
      {"leading TAB removed once", "a\tb\n\t1\t2", true, "", {{"1", "2", ""}}, ""},
      {"complaints with the line number",
       "n\ta\n1,5\tx\n1.000,5\ty\n\t\nq",
       true,
       "",
       // q is no amount: it goes on empty (and is kept as an issue, see below).
       {{"x", "", "1.5"}, {"y", "", "1000.5"}, {"", "", ""}, {"", "", ""}},
       "  #2 n Invalid local numeric: 1.000,5\r\n  #4 n Invalid local numeric: q"},
  };
  for (const LoadCase& c : cases) {
    auto ds =
        Plain(QStringLiteral("x"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("n")});
    ds->Fields[2]->Flags = cfLocalNumericToSql | cfCheckLocalNumeric;
    // Leftovers of an earlier load are dropped.
    ds->LoadText(QStringLiteral("a\nold\nold"), false);
    ds->ErrorText = QStringLiteral("stale");
    int progress = 0;
    // Connected after the first load, so the counter sees only the load under test. It has to end
    // at one call per row.
    ds->OnProgress = [&] { ++progress; };
    EXPECT_EQ(ds->LoadText(QString::fromUtf8(c.text), false), c.result) << c.title;
    EXPECT_EQ(S(ds->ErrorText), c.error) << c.title;
    EXPECT_EQ(Cells(*ds), c.rows) << c.title;
    EXPECT_EQ(S(ds->Log), c.log) << c.title;
    EXPECT_EQ(progress, static_cast<int>(c.rows.size())) << c.title;
    if (!c.rows.empty()) {
      // The status names the final row count, such as "Loading 2". It is checked only for cases
      // that load rows.
      EXPECT_EQ(S(ds->Status), S(QStringLiteral("Loading %1").arg(c.rows.size()))) << c.title;
    }
  }
}

// Fields R1, R2 (plain) and n (local number, checked): one field per line.
TEST_F(StringDatasetTest, LoadTextFieldPerLineLayout) {
  // Each line is a name followed by that field's values for rows 0, 1, 2 and so on. In these cases
  // the first line sets the row count and later lines must fit: with two rows, the third value "z"
  // fails at index 2, and "x" and "y" stay stored. Unknown names are skipped before that check.
  // The number after # is the row index, so the bad value in the second row is logged as #1.
  const LoadCase cases[] = {
      {"empty text", "", false, "ERROR Loading - empty (1)", {}, ""},
      {"shorter later line", "R1\t1\t2\r\nR2\tx", true, "", {{"1", "x", ""}, {"2", "", ""}}, ""},
      {"longer later line",
       "R1\t1\t2\nR2\tx\ty\tz",
       false,
       "x R2: row index 2 out of bounds (2 rows)",
       {{"1", "x", ""}, {"2", "y", ""}},
       ""},
      {"longer line of an unknown name is ignored",
       "R1\t1\nzz\t1\t2\nR2\tb",
       true,
       "",
       {{"1", "b", ""}},
       ""},
      {"empty line stops the load",
       "R1\t1\n\nR2\tb",
       false,
       "ERROR Loading - empty (3)",
       {{"1", "", ""}},
       ""},
      {"empty name",
       "R1\t1\n \t2",
       false,
       "ERROR Loading - empty field name (4)",
       {{"1", "", ""}},
       ""},
      {"quoted line break becomes a blank",
       "R1\t\"a\nb\"\tc\nR2\tx",
       true,
       "",
       {{"\"a b\"", "x", ""}, {"c", "", ""}},
       ""},
      {"name trimmed, leading TAB dropped", "\t R2 \tv\n", true, "", {{"", "v", ""}}, ""},
      {"complaints with the 0-based row",
       "R1\ta\tb\tc\nn\t1\tx\t2,5",
       true,
       "",
       {{"a", "", "1"}, {"b", "", ""}, {"c", "", "2.5"}},
       "  #1 n Invalid local numeric: x"},
  };
  for (const LoadCase& c : cases) {
    auto ds = Plain(QStringLiteral("x"),
                    {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("n")});
    ds->Fields[2]->Flags = cfLocalNumericToSql | cfCheckLocalNumeric;
    int progress = 0;
    ds->OnProgress = [&] { ++progress; };
    EXPECT_EQ(ds->LoadText(QString::fromUtf8(c.text), true), c.result) << c.title;
    EXPECT_EQ(S(ds->ErrorText), c.error) << c.title;
    EXPECT_EQ(Cells(*ds), c.rows) << c.title;
    EXPECT_EQ(S(ds->Log), c.log) << c.title;
    // Progress is reported per row and not per line: the last case has two lines but three rows.
    // This holds for failed loads as well.
    EXPECT_EQ(progress, ds->RecordCount) << c.title;
  }
}

// TextOptions is a sum of bits, as the cases show: 2 writes the table name in brackets, 4 the
// captions and 8 the field names. So 10 gives title and names, 12 captions and names, and 0 only
// values. Each line ends with a single CR, the last one too.
TEST_F(StringDatasetTest, GetTextLayouts) {
  auto ds = Plain(QStringLiteral("Zaglavlje"), {QStringLiteral("NaDan"), QStringLiteral("Hidden"),
                                                QStringLiteral("NisuNaplaceniDo")});
  ds->Fields[0]->Caption = QStringLiteral("Na dan");
  // This field is left out of the caption line, the name line and the values, so its "h" cells
  // appear in none of the expected texts.
  ds->Fields[1]->Flags = cfNotInText;
  // Applied only when raw is false: the cell 1.5 is then written as 1,5. The stored cell keeps its
  // SQL notation.
  ds->Fields[2]->Flags = cfSqlNumericToLocal;
  const struct {
    int options;
    bool fieldPerLine;
    bool raw;
    int rows;
    const char* text;
  } cases[] = {
      {10, true, false, 1, "[Zaglavlje]\rNaDan\td1\rNisuNaplaceniDo\t1,5\r"},
      {14, false, false, 1,
       "[Zaglavlje]\rNa dan\tNisuNaplaceniDo\rNaDan\tNisuNaplaceniDo\r"
       "d1\t1,5\r"},
      {14, false, true, 2,
       "[Zaglavlje]\rNa dan\tNisuNaplaceniDo\rNaDan\tNisuNaplaceniDo\r"
       "d1\t1.5\rd2\t2.5\r"},
      {12, true, true, 2, "Na dan\tNaDan\td1\td2\rNisuNaplaceniDo\tNisuNaplaceniDo\t1.5\t2.5\r"},
      {0, true, false, 2, "d1\td2\r1,5\t2,5\r"},
      {14, false, false, 0, "[Zaglavlje]\rNa dan\tNisuNaplaceniDo\rNaDan\tNisuNaplaceniDo\r"},
      {14, true, false, 0, "[Zaglavlje]\rNa dan\tNaDan\t\rNisuNaplaceniDo\tNisuNaplaceniDo\t\r"},
      {2, false, false, 0, "[Zaglavlje]\r"},
  };
  for (const auto& c : cases) {
    // Clears the cells but keeps captions and flags, so one dataset can serve all the cases.
    ds->ClearRows();
    for (int r = 0; r < c.rows; ++r) {
      ds->AppendRow();
      // Writing to Columns directly bypasses the conversion that SetValue would apply, so the
      // cells hold exactly these texts.
      ds->Columns[0][r] = QStringLiteral("d%1").arg(r + 1);
      ds->Columns[1][r] = QStringLiteral("h");
      ds->Columns[2][r] = QStringLiteral("%1.5").arg(r + 1);
    }
    ds->TextOptions = c.options;
    EXPECT_EQ(S(ds->GetText(c.fieldPerLine, c.raw)), c.text)
        << "options " << c.options << " fieldPerLine " << c.fieldPerLine << " raw " << c.raw;
  }
}

TEST_F(StringDatasetTest, GetTextOfAnEmptyRowTableGivesTheHeaderLines) {
  auto ds = Plain(QStringLiteral("Racun"), {QStringLiteral("R2"), QStringLiteral("R3")});
  ds->Fields[0]->Caption = QStringLiteral("Broj");
  ds->Fields[1]->Caption = QStringLiteral("Datum");
  ds->TextOptions = 14;
  EXPECT_EQ(S(ds->GetText(false, false)), "[Racun]\rBroj\tDatum\rR2\tR3\r");
}

// Text written by GetText reads back into the same cells, in both layouts.
TEST_F(StringDatasetTest, RawTextRoundTrip) {
  // Column a is filled in each row because a leading TAB is dropped on reading, which would shift
  // the cells of a row that began with an empty one. Empty cells at the end are no problem: the
  // third row is written as "3\tc\t\t" and read as three cells, and the fourth stays empty.
  const Rows rows = {{"1", "Trgovina d.o.o.", "čćžšđ ČĆŽŠĐ", "'007"},
                     {"2", "", "a \"quoted\" b", "x"},
                     {"3", "c", "", ""}};
  for (bool fieldPerLine : {false, true}) {
    auto ds = Plain(QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b"),
                                          QStringLiteral("c"), QStringLiteral("d")});
    for (const auto& row : rows) {
      ds->AppendRow();
      for (size_t i = 0; i < row.size(); ++i) ds->Columns[i][ds->RecNo] = row[i];
    }
    // Only the field names are written. LoadText takes its first line as names, so a title or
    // caption line ahead of them would be misread.
    ds->TextOptions = 8;
    const QString text = ds->GetText(fieldPerLine, true);
    auto back = Plain(QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b"),
                                            QStringLiteral("c"), QStringLiteral("d")});
    ASSERT_TRUE(back->LoadText(text, fieldPerLine)) << S(back->ErrorText);
    EXPECT_EQ(Cells(*back), rows) << "fieldPerLine " << fieldPerLine;
    EXPECT_TRUE(back->Log.isEmpty());
  }
}

// The workbook road of an invoice table: rendered in mode 2 (local notation), read in mode 3.
TEST_F(StringDatasetTest, ConvertedTextRoundTripThroughLocalNotation) {
  const QStringList names = {QStringLiteral("K3"), QStringLiteral("R2"), QStringLiteral("R5"),
                             QStringLiteral("R6")};
  // Writer and reader get the same definitions; only the mode differs. The second argument of
  // SetModeFlags serves mode 2 and the third undoes it in mode 3. The chained calls rely on
  // AddField returning a field, which needs distinct names.
  auto make = [&] {
    auto ds = std::make_unique<TEX_StringDataset>(QStringLiteral("Racun"));
    ds->AddField(names[0], QString(), QStringLiteral("CHAR"), 20, 0)
        ->SetModeFlags(0, cfAddApostrophe, cfStripApostrophe, 0);
    ds->AddField(names[1], QString(), QStringLiteral("CHAR"), 50, 0)
        ->SetModeFlags(0, cfAddApostrophe, cfStripApostrophe, 0);
    ds->AddField(names[2], QString(), QStringLiteral("INTEGER"), 10, 0)
        ->SetModeFlags(0, cfCheckLocalInteger, cfLocalIntegerToSql | cfCheckLocalInteger, 0);
    ds->AddField(names[3], QString(), QStringLiteral("CURRENCY"), 10, 0)
        ->SetModeFlags(0, cfSqlNumericToLocal, cfLocalNumericToSql | cfCheckLocalNumeric, 0);
    ds->TextOptions = 8;
    return ds;
  };
  // The values are the ones a conversion could spoil: a leading zero, a text that looks like a
  // fraction, and a text that already starts with an apostrophe. The last goes out with two
  // apostrophes and loses just one on the way back. The amount -0.5 travels as -0,5.
  const Rows rows = {{"01234567890", "1/2024", "12", "1234.56"},
                     {"'98765432109", "R-7", "0", "-0.5"}};
  for (bool fieldPerLine : {false, true}) {
    auto ds = make();
    for (const auto& row : rows) {
      ds->AppendRow();
      for (size_t i = 0; i < row.size(); ++i) ds->Columns[i][ds->RecNo] = row[i];
    }
    ds->SetMode(2);
    const QString text = ds->GetText(fieldPerLine, false);
    // Shows that mode 2 took effect. If neither direction converted anything, the cells would
    // match as well.
    EXPECT_TRUE(text.contains(QStringLiteral("1234,56"))) << S(text);
    auto back = make();
    // The mode must be set before loading, because values are converted as they are stored.
    back->SetMode(3);
    ASSERT_TRUE(back->LoadText(text, fieldPerLine)) << S(back->ErrorText);
    EXPECT_EQ(Cells(*back), rows) << "fieldPerLine " << fieldPerLine;
    EXPECT_TRUE(back->Log.isEmpty()) << S(back->Log);
  }
}

// A column keeps its cells in one buffer and rewrites, moves and compacts them as they change;
// whatever the order of changes, it must read as a list of strings given the same changes.
TEST(StringColumn, ReadsAsAListOfStringsThroughAnyChanges) {
  TEX_StringColumn column;
  QStringList model;
  // A fixed seed makes each run take the same walk, so a failure at a given step can be repeated.
  // The multiplication below overflows on purpose; unsigned arithmetic wraps.
  quint32 seed = 12345;
  auto next = [&seed](quint32 n) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are thrown
    // away.
    return (seed >> 8) % n;
  };
  auto value = [&] {
    // Many empty strings and lengths up to 39 make cells grow, shrink and vanish when they are
    // overwritten.
    const int length = static_cast<int>(next(5) == 0 ? 0 : next(40));
    QString v;
    for (int i = 0; i < length; ++i) v += QChar(static_cast<char16_t>(u'a' + next(26)));
    if (next(7) == 0) v += QString::fromUtf8("\xc4\x8d\xf0\x9f\x98\x80");  // č and a pair
    return v;
  };
  for (int step = 0; step < 60000; ++step) {
    const quint32 op = next(100);
    // An empty list forces an append, so the branches below can rely on at least one row. The
    // other shares are 45 percent overwriting, 12 percent removing the last row and 7 percent
    // resizing.
    if (op < 35 || model.isEmpty()) {
      const QString v = value();
      column.append(v);
      model.append(v);
    } else if (op < 80) {
      // Mostly the newest rows, as a load writes them; sometimes any row.
      const qsizetype row = next(3) == 0
                                ? next(static_cast<quint32>(model.size()))
                                : model.size() - 1 - next(std::min<quint32>(3, model.size()));
      const QString v = value();
      column[row] = v;
      model[row] = v;
    } else if (op < 92) {
      column.removeLast();
      model.removeLast();
    } else if (op < 99) {
      // Moves the size by -20 to +20 rows and stops at zero. Rows added this way must read as
      // empty strings.
      const qsizetype rows = std::max<qsizetype>(0, model.size() + next(41) - 20);
      column.resize(rows);
      model.resize(rows);
    } else if (next(10) == 0) {
      // Reached about once in a thousand steps, since op must be 99 and the second draw 0. More
      // clearing would keep the column short.
      column.clear();
      model.clear();
    }
    ASSERT_EQ(column.size(), model.size()) << step;
    // Comparing the whole content is slow on a long column, so it is done at each 997th step,
    // while the size is compared at each step. The check after the loop covers the steps since the
    // last full comparison.
    if (step % 997 == 0) {
      ASSERT_EQ(column.toList(), model) << step;
    }
  }
  ASSERT_EQ(column.toList(), model);
  ASSERT_GT(model.size(), 100);  // the walk did not end on an empty column
}

TEST(StringColumn, ACellIsReadAndWrittenAsAString) {
  TEX_StringColumn column;
  column.resize(3);
  column[1] = QStringLiteral("Ivić & Ivić");
  // The const reference selects the reading operator; the plain column gives a cell that can also
  // be assigned and cleared.
  const TEX_StringColumn& read = column;
  EXPECT_EQ(read[1], QStringLiteral("Ivić & Ivić"));
  EXPECT_TRUE(read[0].isNull()) << "an empty cell reads as an empty string";
  EXPECT_TRUE(column[1] == QStringLiteral("Ivić & Ivić"));
  EXPECT_FALSE(column[2] != QString());
  // The assignment must copy the text and not tie the two cells together: clearing cell 1 on the
  // next line leaves cell 0 unchanged.
  column[0] = column[1];
  column[1].clear();
  EXPECT_EQ(column.toList(), QStringList({"Ivić & Ivić", "", ""}));
  // The column raises the standard exception for a bad index, both just past the end and below
  // zero. The dataset methods raise TKavrelError instead.
  EXPECT_THROW(read.at(3), std::out_of_range);
  EXPECT_THROW(column.set(-1, u"x"), std::out_of_range);
}

TEST_F(StringDatasetTest, CellAndSetCellCheckTheFieldAndTheRow) {
  auto ds = Plain(QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b")});
  ds->AppendRow();
  // The field index comes first and the row second, so this writes field b of row 0. The read of
  // field a below shows that its neighbour stayed empty.
  ds->SetCell(1, 0, QStringLiteral("v"));
  EXPECT_EQ(S(ds->Cell(1, 0)), "v");
  EXPECT_EQ(S(ds->Cell(0, 0)), "");
  for (const auto& [field, row] :
       std::vector<std::pair<int, int>>{{2, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
    // In each pair one index is valid and the other lies just outside its range, so the field
    // check and the row check are proved separately.
    EXPECT_THROW(ds->Cell(field, row), TKavrelError) << field << ' ' << row;
    EXPECT_THROW(ds->SetCell(field, row, QStringLiteral("x")), TKavrelError) << field << ' ' << row;
  }
}

}  // namespace
