// The workbook steps over the whole core: round trip, the edit cycle, workbooks of other
// programs, bad workbooks (the commands and the wizard: test_xlscommands.cpp).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "app/commands.h"
#include "app/road.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "excel/fw_excel.h"
#include "excel/wb_io.h"
#include "excel/xlsimport.h"
#include "fixtures.h"
#include "import_fixture.h"
#include "model/dbwrite.h"
#include "testsupport.h"
#include "util/fw_error.h"
#include "xml/xmlreader.h"

namespace {

// Rows of a dataset's shown fields (mode 3 view), raw cells.
QStringList Rows(TEX_StringDataset& d, const QStringList& fields) {
  // Each record becomes one string with its cells joined by '|', in the order of the given fields,
  // so two tables can be compared as string lists and a mismatch shows the whole row.
  QStringList rows;
  for (int r = 0; r < d.RecordCount; ++r) {
    QStringList cells;
    for (const QString& f : fields) {
      const int i = d.Fields.IndexOfName(f);
      // IndexOfName gives -1 for an unknown field. The marker keeps a missing field apart from an
      // empty cell. Columns is indexed by field first, then by record.
      cells << (i >= 0 ? d.Columns[i][r] : QStringLiteral("<no field>"));
    }
    rows << cells.join('|');
  }
  return rows;
}

// The fields in which Racun is compared before and after a round trip. Their order is also the
// cell order in the strings Rows makes, which the expected rows below rely on.
const QStringList kRacunShown = {"K2", "K3", "K4", "R2", "R3", "R4", "R5", "R6", "R7", "R9"};

QStringList AllFields(TEX_StringDataset& d) {
  QStringList names;
  for (const auto& f : d.Fields) names << f->Name;
  return names;
}

// The sample report goes from XML into the tables, out to a workbook and back into the same
// tables. Tables and totals are noted first, because the load replaces the tables, and are
// compared with what the workbook brings back.
TEST(WorkbookRoundTrip, XmlToWorkbookAndBackGivesTheSameTablesAndTotals) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadSampleThroughXml(core);
  const auto totals = SummaryOf(core);
  ASSERT_GE(totals.size(), 9u);
  std::map<QString, QStringList> before;
  for (const TXInfo& e : core.Catalogue.Entries)
    if (e.FromSheet)
      before[e.Name] =
          Rows(*e.Data, e.Name == QLatin1String("Racun") ? kRacunShown : AllFields(*e.Data));

  QString handed;
  // OnOpen takes the place of the desktop opening the file. It keeps the path, and true reports
  // that the file was opened.
  p.Prompts.OnOpen = [&](const QString& path) {
    handed = path;
    return true;
  };
  // false means no edit mode: the workbook is written and handed over, and nothing is read back.
  WriteWorkbook(core, false);
  ASSERT_FALSE(handed.isEmpty());
  EXPECT_TRUE(QFileInfo(handed).isFile());
  EXPECT_TRUE(handed.startsWith(core.Fw.Info.TempFolder)) << handed.toStdString();
  EXPECT_TRUE(QFileInfo(handed).fileName().startsWith(QStringLiteral("OPZ-STAT-1 ")));
  EXPECT_EQ(p.Prompts.Commands.value(0), core.Fw.Info.SpreadsheetCommand);
  EXPECT_TRUE(p.Prompts.Asked.isEmpty()) << "no question without edit mode";
  EXPECT_TRUE(p.Prompts.LogLines.contains(
      QStringLiteral("XLS Paste Racun %1").arg(core.Catalogue.Dataset("Racun")->RecordCount)));
  EXPECT_EQ(p.Prompts.LogLines.last(), QStringLiteral("XLS Paste -------------"));

  // The paste lines must go, since value(0) below is meant to be the first line of the load.
  p.Prompts.LogLines.clear();
  ASSERT_TRUE(LoadWorkbook(core, handed).IsDone());
  for (const TXInfo& e : core.Catalogue.Entries) {
    if (!e.FromSheet) continue;
    const QStringList fields = e.Name == QLatin1String("Racun") ? kRacunShown : AllFields(*e.Data);
    const QStringList expected = before[e.Name];
    if (e.Name == QLatin1String("Metapodaci")) {
      // Only Autor is in the workbook; the other fields come back empty.
      EXPECT_EQ(e.Data->GetValue(QStringLiteral("Autor")), QStringLiteral("Marija Babić"));
      continue;
    }
    EXPECT_EQ(Rows(*e.Data, fields), expected) << e.Name.toStdString();
  }
  // The run log: one line per table with its row count, then the separator.
  const int racun = core.Catalogue.Dataset("Racun")->RecordCount;
  EXPECT_EQ(p.Prompts.LogLines.value(0), QStringLiteral("XLS Load Racun %1").arg(racun));
  EXPECT_TRUE(p.Prompts.LogLines.contains(QStringLiteral("XLS Load Metapodaci 1")));
  EXPECT_TRUE(p.Prompts.LogLines.contains(QStringLiteral("XLS Load -------------")));

  // The totals are worked out anew in this order: the tables go into the database, the calculation
  // runs, and the summary is filled from its result.
  WriteProjectDatabase(core);
  CalculateReport(core);
  FillSummaryFromTable(core);
  EXPECT_EQ(SummaryOf(core), totals);
}

// A value with a line break, a tab or quotes is one cell of the workbook and comes back as
// the import reads such a cell: each tab or line break (CR LF counting as one) a blank.
struct OddValue {
  const char* table;
  const char* field;
  // Record index. In a table with one field per line it picks the column to the right of the
  // names, otherwise the row below them.
  int row;
  const char* value;
  // Null when the value is checked in the written workbook alone and not after the load.
  const char* readBack;
};

// Each entry replaces one cell of the sample. In Racun's record 1 the tab becomes one blank and
// the two line feeds two, so "prvi" and "drugi" end up two blanks apart; in record 3 the lone CR
// and the tab at the end give one blank each.
const OddValue kOddValues[] = {
    {"Adresa", "Ulica", 0, "Ulica Ivana\nGunduli\u0107a", "Ulica Ivana Gunduli\u0107a"},
    {"PorezniObveznik", "Naziv", 0, "Papirnica \"Lipovac\"\r\nd.o.o.",
     "Papirnica \"Lipovac\" d.o.o."},
    {"IzvjesceSastavio", "Ime", 0, "Mar\tija", "Mar ija"},
    // One quote in a block of one field per line must not join the lines after it.
    {"IzvjesceSastavio", "Prezime", 0, "Horvat \"Kova\u010di\u0107", "Horvat \"Kova\u010di\u0107"},
    {"Racun", "K4", 0, "Gra\u0111evinski obrt\r\n\u0110ur\u0111evi\u0107",
     "Gra\u0111evinski obrt \u0110ur\u0111evi\u0107"},
    {"Racun", "K4", 1, "\"Kupac\tprvi\n\ndrugi red", "\"Kupac prvi  drugi red"},
    {"Racun", "R2", 2, "\"2024\"-0041", "\"2024\"-0041"},
    {"Racun", "K4", 3, "jedan\rdva\t", "jedan dva "},
    {"Kupac", "K4", 0, "Gra\u0111evinski obrt\n\u0110ur\u0111evi\u0107", nullptr},
};

// The odd values are put straight into the loaded tables and checked twice: cell by cell in the
// written workbook, then in the tables after the load. Totals are taken before the change and must
// come out the same, as only names, an address and an invoice number are altered.
TEST(WorkbookRoundTrip, LineBreaksTabsAndQuotesStayInTheirCells) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadSampleThroughXml(core);
  const auto totals = SummaryOf(core);
  std::map<QString, QStringList> expected;
  std::map<QString, int> counts;
  for (const TXInfo& e : core.Catalogue.Entries) counts[e.Name] = e.Data->RecordCount;
  for (const OddValue& v : kOddValues) {
    TEX_StringDataset& d = *core.Catalogue.Dataset(QString::fromUtf8(v.table));
    const int f = d.Fields.IndexOfName(QString::fromUtf8(v.field));
    ASSERT_GE(f, 0) << v.field;
    ASSERT_LT(v.row, d.RecordCount) << v.table;
    d.Columns[f][v.row] = QString::fromUtf8(v.value);
  }
  for (const TXInfo& e : core.Catalogue.Entries) {
    if (!e.FromSheet) continue;
    const QStringList fields = e.Name == QLatin1String("Racun") ? kRacunShown : AllFields(*e.Data);
    // At this point the odd values are in the expected rows as written; the loop after the load
    // swaps in the form they are read back in.
    expected[e.Name] = Rows(*e.Data, fields);
  }

  QString handed;
  p.Prompts.OnOpen = [&](const QString& path) {
    handed = path;
    return true;
  };
  WriteWorkbook(core, false);
  ASSERT_FALSE(handed.isEmpty());

  // In the workbook each value is one cell, as it was (a line break is kept as LF).
  TWorkbook book;
  QString why;
  // ReadWorkbookFile gives the cells before the import turns line breaks and tabs into blanks, so
  // this sees what was really stored.
  ASSERT_TRUE(ReadWorkbookFile(handed, book, &why)) << why.toStdString();
  for (const OddValue& v : kOddValues) {
    const TXInfo& e = core.Catalogue[core.Catalogue.IndexOf(QString::fromUtf8(v.table))];
    TEX_StringDataset& d = *e.Data;
    // Fields flagged cfNotInText get no line or column in the block, so the plain field index
    // would point too far. With one such field ahead, field 3 is found at position 2.
    int shownIndex = 0;
    for (const auto& f : d.Fields) {
      if (f->Name == QLatin1String(v.field)) break;
      if (!(f->Flags & cfNotInText)) ++shownIndex;
    }
    TRange start;
    ASSERT_TRUE(ParseRangeRef(e.StartCell.trimmed(), start));
    // Vertical: field line below the title, value in the next column; rows: title, captions,
    // names, then the records.
    const int row = e.Vertical ? start.Row1 + 1 + shownIndex : start.Row1 + 3 + v.row;
    // Rows and columns count from 0. In a block of records starting in row 0 the title is in row
    // 0, the captions in 1 and the names in 2, so record 2 is in row 5.
    const int col = e.Vertical ? start.Col1 + 1 + v.row : start.Col1 + shownIndex;
    // SheetIndex counts from 1, Sheets from 0; at() throws if the sheet is not there.
    const TCell* cell = book.Sheets.at(e.SheetIndex - 1).Find(row, col);
    ASSERT_NE(cell, nullptr) << v.table << "." << v.field;
    QString stored = QString::fromUtf8(v.value);
    // CR LF has to go first. Replacing single CRs first would turn each pair into two line feeds.
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    EXPECT_EQ(ShownText(*cell).toStdString(), stored.toStdString()) << v.table << "." << v.field;
  }
  // Nothing spilled into the cells after a block's last row.
  const TXInfo& racunEntry = core.Catalogue[core.Catalogue.IndexOf(QStringLiteral("Racun"))];
  // The first record is in row 3 counted from 0, so n records end in row 2 + n: three invoices
  // would end in row 5. A line break that split a cell would push the last row further down.
  EXPECT_EQ(book.Sheets.at(racunEntry.SheetIndex - 1).LastRow(), 2 + counts["Racun"]);

  ASSERT_TRUE(LoadWorkbook(core, handed).IsDone()) << p.Prompts.LogLines.join('\n').toStdString();
  for (const OddValue& v : kOddValues) {
    if (!v.readBack) continue;
    // A reference into the map, so the changed row is kept for the comparison below.
    QStringList& rows = expected[QString::fromUtf8(v.table)];
    const QStringList fields = QLatin1String(v.table) == QLatin1String("Racun")
                                   ? kRacunShown
                                   : AllFields(*core.Catalogue.Dataset(QString::fromUtf8(v.table)));
    // The row is taken apart at '|' and put together again, which works only while no cell holds
    // that character itself.
    QStringList cells = rows[v.row].split('|');
    cells[fields.indexOf(QString::fromUtf8(v.field))] = QString::fromUtf8(v.readBack);
    rows[v.row] = cells.join('|');
  }
  for (const TXInfo& e : core.Catalogue.Entries) {
    if (!e.FromSheet || e.Name == QLatin1String("Metapodaci")) continue;
    const QStringList fields = e.Name == QLatin1String("Racun") ? kRacunShown : AllFields(*e.Data);
    EXPECT_EQ(e.Data->RecordCount, counts[e.Name]) << e.Name.toStdString();
    EXPECT_EQ(Rows(*e.Data, fields).join('\n').toStdString(),
              expected[e.Name].join('\n').toStdString())
        << e.Name.toStdString();
  }
  WriteProjectDatabase(core);
  CalculateReport(core);
  FillSummaryFromTable(core);
  EXPECT_EQ(SummaryOf(core), totals);
}

// Two ways of making a block's text are compared on the plain sample, whose cells hold nothing
// that needs quoting. There both have to give the same characters.
TEST(WorkbookRoundTrip, BlocksAreTheDatasetsTextWhereNoCellNeedsQuoting) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadXmlReport(core, core.SampleXml(), nullptr);
  core.Catalogue.SetModeAll(kavrel::ConversionMode::WriteWorkbook);
  for (const TXInfo& e : core.Catalogue.Entries) {
    // An empty table would make the comparison pass without checking a row.
    ASSERT_GT(e.Data->RecordCount, 0) << e.Name.toStdString();
    EXPECT_EQ(ReportBlockText(*e.Data, e.Vertical).toStdString(),
              e.Data->GetText(e.Vertical, false).toStdString())
        << e.Name.toStdString();
  }
}

// The template is checked by the fixture script and not by the program's own reader, so a layout
// mistake that writer and reader share can still be found.
TEST(WorkbookTemplate, IndependentReaderSeesTheLayout) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  const QString path = p.Path(QStringLiteral("predlozak.xlsx"));
  QString why;
  ASSERT_TRUE(WriteTemplateWorkbook(core, path, &why)) << why.toStdString();
  QString out;
  EXPECT_EQ(RunFixtureScript({QStringLiteral("check"), path}, &out), 0) << out.toStdString();
  EXPECT_TRUE(p.Prompts.Opened.isEmpty()) << "the template is written, not opened";
}

TEST(SampleWorkbook, TheBuiltSampleWorkbookReadsToTheSampleReportsTotals) {
  const QString built = QStringLiteral(KAVREL_PROGRAM_DIR) + QStringLiteral("/data/primjer.xlsx");
  if (!QFileInfo::exists(built)) GTEST_SKIP() << "this build has no sample report";
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadSampleThroughXml(core);
  const auto totals = SummaryOf(core);
  core.WorkbookPath = built;
  // The command goes the whole way from file to summary, so no separate calculation is called
  // before the totals are compared.
  ASSERT_TRUE(CmdLoadXls(core)) << p.Prompts.LogLines.join('\n').toStdString();
  EXPECT_EQ(SummaryOf(core), totals);
}

TEST(WorkbookTemplate, MissingSampleIsAClearError) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  QString why;
  EXPECT_FALSE(WriteTemplateWorkbookFrom(core, p.Path(QStringLiteral("none.xml")),
                                         p.Path(QStringLiteral("t.xlsx")), &why));
  EXPECT_TRUE(why.contains(QStringLiteral("Datoteka ne postoji!")));
  EXPECT_FALSE(QFileInfo::exists(p.Path(QStringLiteral("t.xlsx"))));
}

struct EditCase {
  bool userSaves;
  int answer;  // 0 Da, 1 Ne, -1 closed
  bool loads;
  // Expected when the answer is "Da" but the file was not saved.
  bool notSavedMessage;
};

class EditCycle : public ::testing::TestWithParam<EditCase> {};

// The sample is loaded, CmdEditXls writes a workbook and hands it to OnOpen, which plays the user,
// and the prepared answer says whether to read it back. The outcome is checked against the values
// noted before the cycle.
TEST_P(EditCycle, ReadsBackOnlyWhatTheUserSaved) {
  const EditCase& ec = GetParam();
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadSampleThroughXml(core);
  // -1 stands for a total that is missing, so a lost summary line shows as a wrong number.
  const double before = SummaryValue(core, QStringLiteral("UkupanIznosRacunaObrasca")).value_or(-1);
  const int invoices = core.Catalogue.Dataset("Racun")->RecordCount;
  p.Prompts.Answers = {ec.answer};
  // The edit happens inside OnOpen, so the file is already changed when the question about loading
  // is asked.
  p.Prompts.OnOpen = [&](const QString& path) {
    if (!ec.userSaves) return true;
    QString out;
    EXPECT_EQ(RunFixtureScript({QStringLiteral("edit"), path}, &out), 0) << out.toStdString();
    return true;
  };
  p.Prompts.BusyChanges.clear();
  CmdEditXls(core, nullptr);
  ASSERT_EQ(p.Prompts.Messages.value(0),
            QStringLiteral("Ako želite nakon izmjene odmah učitati podatke, \r\nspremite Excel "
                           "datoteku ali ga nemojte zatvoriti"));
  EXPECT_EQ(p.Prompts.Captions.value(0), QStringLiteral("Informacija"));
  EXPECT_EQ(p.Prompts.Asked.value(0), QStringLiteral("Pitanje|Učitam podatke?|Da/Ne"));
  EXPECT_EQ(
      p.Prompts.Messages.contains(QStringLiteral("Zatvorili ste Excel ili ga niste spremili.")),
      ec.notSavedMessage);
  TEX_StringDataset& racun = *core.Catalogue.Dataset("Racun");
  if (ec.loads) {
    EXPECT_EQ(core.WorkbookPath, p.Prompts.Opened.value(0));
    EXPECT_EQ(core.EditedWorkbook, core.WorkbookPath);
    EXPECT_EQ(racun.RecordCount, invoices + 1);
    // GetValue reads the current record, so the cursor is put on the first one, where the script
    // changed the amount.
    racun.First();
    EXPECT_EQ(racun.GetValue(QStringLiteral("R6")), QStringLiteral("4000.00"));
    EXPECT_EQ(core.Catalogue.Dataset("Metapodaci")->GetValue(QStringLiteral("Autor")),
              QStringLiteral("Ivana Ivić"));
    // 3840,00 became 4000,00 and an invoice of 100,00 was added.
    EXPECT_NEAR(SummaryValue(core, QStringLiteral("UkupanIznosRacunaObrasca")).value_or(-1),
                before + 160 + 100, 0.001);
    EXPECT_EQ(p.Prompts.BusyChanges, (std::vector<bool>{true, false}));
  } else {
    EXPECT_TRUE(core.EditedWorkbook.isEmpty());
    EXPECT_EQ(racun.RecordCount, invoices);
    EXPECT_FALSE(p.Prompts.LogLines.join('\n').contains(QStringLiteral("XLS Load")));
    EXPECT_TRUE(p.Prompts.BusyChanges.empty());
  }
}

// Only a saved file together with "Da" is read. "Da" without saving gives the message; "Ne" or a
// closed question leaves the saved file unread and says nothing about it.
INSTANTIATE_TEST_SUITE_P(Cases, EditCycle,
                         ::testing::Values(EditCase{true, 0, true, false},
                                           EditCase{false, 0, false, true},
                                           EditCase{true, 1, false, false},
                                           EditCase{true, -1, false, false}));

TEST(EditCycle, AWorkbookTheDesktopCannotOpenIsReportedAndNotWaitedFor) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadXmlReport(core, core.SampleXml(), nullptr);
  p.Prompts.OnOpen = [](const QString&) { return false; };
  CmdEditXls(core, nullptr);  // no question may be asked: the test prompts fail on one
  // The advice about saving comes first, so the failure is the message at index 1.
  ASSERT_EQ(p.Prompts.Messages.size(), 2);
  EXPECT_TRUE(p.Prompts.Messages[1].startsWith(QStringLiteral("Ne mogu otvoriti datoteku")))
      << p.Prompts.Messages[1].toStdString();
  EXPECT_TRUE(QFileInfo(p.Prompts.Opened.value(0)).isFile()) << "the file is there to open by hand";
  EXPECT_TRUE(core.EditedWorkbook.isEmpty());
}

// A full first cycle leaves its workbook path in the core. The second cycle then fails while
// building, and the test shows that this old path is neither kept nor read.
TEST(EditCycle, AWorkbookThatCannotBeBuiltDoesNotReadThePreviousCyclesWorkbook) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadSampleThroughXml(core);
  // A finished cycle: the user saved, answered "Da", and the workbook was read.
  p.Prompts.Answers = {0};
  p.Prompts.OnOpen = [&](const QString& path) {
    QString out;
    EXPECT_EQ(RunFixtureScript({QStringLiteral("edit"), path}, &out), 0) << out.toStdString();
    return true;
  };
  CmdEditXls(core, nullptr);
  // If the first cycle had left no file, the second would have nothing to read by mistake and the
  // test would pass for the wrong reason.
  ASSERT_TRUE(QFileInfo(core.EditedWorkbook).isFile());
  ASSERT_EQ(core.WorkbookPath, core.EditedWorkbook);

  // The next cycle cannot build its workbook: a one-field-per-line table with more values
  // than a sheet has columns.
  TEX_StringDataset& razdoblje = *core.Catalogue.Dataset("Razdoblje");
  while (razdoblje.RecordCount <= kMaxCols) razdoblje.AppendRow();
  const int invoices = core.Catalogue.Dataset("Racun")->RecordCount;
  // Traces of the first cycle are removed; otherwise its opened file and its load lines would fail
  // the checks below.
  p.Prompts.LogLines.clear();
  p.Prompts.Opened.clear();
  p.Prompts.BusyChanges.clear();
  CmdEditXls(core, nullptr);  // no question may be asked: the test prompts fail on one
  const QString log = p.Prompts.LogLines.join('\n');
  EXPECT_TRUE(log.contains(QStringLiteral("XLS Paste Error: "))) << log.toStdString();
  EXPECT_TRUE(core.EditedWorkbook.isEmpty()) << core.EditedWorkbook.toStdString();
  EXPECT_TRUE(p.Prompts.Opened.isEmpty());
  EXPECT_FALSE(log.contains(QStringLiteral("XLS Load"))) << log.toStdString();
  EXPECT_TRUE(p.Prompts.BusyChanges.empty());
  // The loop adds rows until the count is kMaxCols + 1, one more than a sheet has columns. Loading
  // the old workbook would have replaced these rows.
  EXPECT_EQ(razdoblje.RecordCount, kMaxCols + 1) << "the old workbook was not read";
  EXPECT_EQ(core.Catalogue.Dataset("Racun")->RecordCount, invoices);
}

TEST(OtherPrograms, OpenpyxlWorkbookReadsToTheRightTotals) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  core.WorkbookPath = MakeFixture(p.Root(), QStringLiteral("openpyxl"));
  ASSERT_TRUE(CmdLoadXls(core, nullptr)) << p.Prompts.LogLines.join('\n').toStdString();
  TEX_StringDataset& racun = *core.Catalogue.Dataset("Racun");
  // Dates come back as yyyy-MM-dd, amounts use a decimal point, and an empty R9 stays empty
  // instead of becoming 0.00. The R5 values equal the days from R4 to 2024-04-20: from 6 December
  // that is 25 + 31 + 29 + 31 + 20 = 136.
  EXPECT_EQ(Rows(racun, kRacunShown),
            (QStringList{"1|48271639504|Kupac Jedan Druga linija|2023-1187|2023-11-06|2023-12-06|"
                         "136|3840.00|960.00|0.00",
                         "1|48271639504|Kupac Jedan Druga linija|2023-1302|2023-12-04|2024-01-03|"
                         "108|1275.60|318.90|",
                         "2|12345678903|Kupac \"Dva\"|7/2024|2024-01-15|2024-02-14|66|1234567.89|"
                         "0.30|500"}));
  EXPECT_EQ(core.Catalogue.Dataset("PorezniObveznik")->GetValue(QStringLiteral("Naziv")),
            QStringLiteral("Tvrtka \"Navodnici\" d.o.o."));
  EXPECT_EQ(core.Catalogue.Dataset("Zaglavlje")->GetValue(QStringLiteral("NaDan")),
            QStringLiteral("2024-03-31"));
  // The sum is 1239683.49; it is a floating-point value, so it is compared with a small tolerance
  // and not for equality.
  EXPECT_NEAR(SummaryValue(core, QStringLiteral("UkupanIznosRacunaObrasca")).value_or(-1),
              3840 + 1275.6 + 1234567.89, 0.001);
  // The payments are 0.00, empty and 500, so the empty cell adds nothing to the sum.
  EXPECT_NEAR(SummaryValue(core, QStringLiteral("UkupniPlaceniIznosRacunaObrasca")).value_or(-1),
              500, 0.001);
  EXPECT_NEAR(SummaryValue(core, QStringLiteral("OPZUkupanIznosRacunaSPdv")).value_or(-1), 6000.5,
              0.001);
  EXPECT_EQ(SummaryValue(core, QStringLiteral("Ukupno računa:")).value_or(-1), 3);
}

TEST(OtherPrograms, BlocksAreFoundWhenTheSheetsWereMoved) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  ASSERT_TRUE(LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("reordered"))).IsDone())
      << p.Prompts.LogLines.join('\n').toStdString();
  EXPECT_EQ(core.Catalogue.Dataset("Racun")->RecordCount, 3);
  EXPECT_EQ(core.Catalogue.Dataset("Zaglavlje")->GetValue(QStringLiteral("NaDan")),
            QStringLiteral("2024-03-31"));
}

// Neither an empty first cell nor empty rows end the block: the invoices below them would be
// left out of the report without a word. Each row keeps its own sheet row.
TEST(OtherPrograms, AnEmptyFirstCellOrEmptyRowsDoNotEndTheBlock) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  ASSERT_TRUE(LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("gaps"))).IsDone())
      << p.Prompts.LogLines.join('\n').toStdString();
  TEX_StringDataset& racun = *core.Catalogue.Dataset("Racun");
  ASSERT_EQ(racun.RecordCount, 3);
  racun.First();
  racun.Next();
  // The empty K2 stays empty and is not filled from the row above, and R2 shows that the rest of
  // the row was read.
  EXPECT_EQ(racun.GetValue(QStringLiteral("K2")), QString());
  EXPECT_EQ(racun.GetValue(QStringLiteral("R2")), QStringLiteral("2023-1302"));
  racun.Next();
  EXPECT_EQ(racun.GetValue(QStringLiteral("R2")), QStringLiteral("7/2024"));
  // Sheet rows count from 1, as the user sees them. Rows 6 and 7 gave no record, so the third one
  // remembers row 8 and not 6.
  EXPECT_EQ(racun.RowLines, (std::vector<int>{4, 5, 8}));
}

TEST(OtherPrograms, Excel97WorkbookReadsToTheRightTotals) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  core.WorkbookPath = p.Path(QStringLiteral("stari.xls"));
  QString out;
  ASSERT_EQ(RunFixtureScript(
                {QStringLiteral("make"), QStringLiteral("xls_report"), core.WorkbookPath}, &out),
            0)
      << out.toStdString();
  ASSERT_TRUE(CmdLoadXls(core, nullptr)) << p.Prompts.LogLines.join('\n').toStdString();
  EXPECT_EQ(core.Catalogue.Dataset("Zaglavlje")->GetValue(QStringLiteral("NisuNaplaceniDo")),
            QStringLiteral("2024-04-20"));
  EXPECT_NEAR(SummaryValue(core, QStringLiteral("UkupanIznosRacunaObrasca")).value_or(-1),
              3840 + 1275.6, 0.001);
  EXPECT_NEAR(SummaryValue(core, QStringLiteral("UkupniPlaceniIznosRacunaObrasca")).value_or(-1),
              500, 0.001);
  // The total above is made up of two invoice amounts, yet the customer count is 1: a customer is
  // counted once, not once per invoice.
  EXPECT_EQ(SummaryValue(core, QStringLiteral("Ukupno kupaca:")).value_or(-1), 1);
}

// Text cells as other programs leave them: each value read as meant or named with the
// place the user finds it at (sheet and sheet row), never 100 times off, 0 or empty silently.
TEST(TypedValues, AreReadAsMeantOrNamedWithTheirSheetAndRow) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  // The load counts as done although values were refused: they are left empty and named in
  // LoadFindings.
  const kavrel::StepResult r =
      LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("typed_values")));
  ASSERT_TRUE(r.IsDone()) << r.Message.toStdString();
  TEX_StringDataset& racun = *core.Catalogue.Dataset("Racun");
  ASSERT_EQ(racun.RecordCount, 3);
  // The four empty cells are the refused values: R4 and R7 in the second row, R3 and R6 in the
  // third. 3840.50 is kept because two digits after the point cannot be a group of thousands,
  // while 1.234 could mean 1.234 or 1234 and is refused.
  EXPECT_EQ(Rows(racun, {"R3", "R4", "R6", "R7"}),
            (QStringList{"2023-11-06|2023-12-06|3840.50|960.00", "2023-12-04||1275.60|",
                         "|2024-02-14||1234.56"}));
  EXPECT_EQ(core.Catalogue.Dataset("Zaglavlje")->GetValue(QStringLiteral("NaDan")),
            QStringLiteral("2024-03-31"));

  const QStringList lines = FindingLines(core.LoadFindings);
  // The order counts, as whole lists are compared: by sheet row, and within a row by column. The
  // one value read with a warning comes first, then one error for each empty cell above.
  const QStringList expected = {
      QStringLiteral("UPOZORENJE Racuni, red 4, kupac 48271639504, Kupac Jedan Druga linija, "
                     "račun 2023-1187: Iznos računa \"3840.50\" točka je pročitana kao decimalni "
                     "zarez: 3840,50. Provjerite iznos; pišite decimalni zarez, npr. 1234,56."),
      QStringLiteral("GREŠKA Racuni, red 5, kupac 48271639504, Kupac Jedan Druga linija, račun "
                     "2023-1302: Datum dospijeća \"31.2.2024\" nije postojeći datum. "
                     "Upišite postojeći datum, npr. 31.3.2024. ili 2024-03-31."),
      QStringLiteral("GREŠKA Racuni, red 5, kupac 48271639504, Kupac Jedan Druga linija, račun "
                     "2023-1302: Iznos PDV-a \"tisuću\" nije iznos. Upišite iznos brojkama, npr. "
                     "1234,56."),
      QStringLiteral("GREŠKA Racuni, red 6, kupac 12345678903, Kupac \"Dva\", račun 7/2024: "
                     "Datum računa \"15/01/2024\" nije datum u obliku koji program čita. "
                     "Upišite datum kao d.M.gggg. ili gggg-mm-dd, npr. 31.3.2024. ili "
                     "2024-03-31."),
      QStringLiteral("GREŠKA Racuni, red 6, kupac 12345678903, Kupac \"Dva\", račun 7/2024: "
                     "Iznos računa \"1.234\" nije jasan iznos: točka može biti decimalni znak ili "
                     "razdjelnik tisućica. Upišite iznos s decimalnim zarezom, npr. 1234,56 ili "
                     "1.234,56."),
  };
  EXPECT_EQ(lines, expected) << lines.join('\n').toStdString();

  // The refused values reach the database as NULL, and the write names nothing twice.
  ASSERT_TRUE(WriteProjectDatabase(core).IsDone());
  // The write meets the same empty cells, but the list must not grow.
  EXPECT_EQ(core.LoadFindings.size(), expected.size());
  CalculateReport(core);
  FillSummaryFromTable(core);
  // 3840.50 + 1275.60 = 5116.10; the third invoice adds nothing, its amount having been refused.
  EXPECT_NEAR(SummaryValue(core, QStringLiteral("UkupanIznosRacunaObrasca")).value_or(-1),
              3840.50 + 1275.6, 0.001);
}

// A column the load cannot place is named: a field of the template without its column would be
// empty on every invoice (the form's VAT read as 0) and is an error. A column without a name
// between fields ends nothing.
TEST(TypedValues, ColumnsTheLoadCannotPlaceAreNamed) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  const kavrel::StepResult r = LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("columns")));
  ASSERT_TRUE(r.IsDone()) << r.Message.toStdString();
  TEX_StringDataset& racun = *core.Catalogue.Dataset("Racun");
  ASSERT_EQ(racun.RecordCount, 3);
  // The amounts sit in their right fields although some columns could not be placed. R9 has no
  // column, so each row ends with an empty cell.
  EXPECT_EQ(Rows(racun, {"R6", "R7", "R9"}),
            (QStringList{"3840.00|960.00|", "1275.60|318.90|", "1234567.89|0.30|"}));
  const QStringList lines = FindingLines(core.LoadFindings);
  // Columns come in sheet order I, K, L, then the field that has none, then the other sheet. Only
  // the missing field is an error; a column or line that is merely skipped is a warning.
  const QStringList expected = {
      QStringLiteral("UPOZORENJE Racuni, red 3: stupac I ima vrijednosti, a nema naziva polja: "
                     "nije pročitan. Upišite naziv polja (kao u predlošku) ili obrišite stupac."),
      QStringLiteral("UPOZORENJE Racuni, red 3: Naziv stupca \"R99\" nije poznat: stupac K nije "
                     "pročitan. Ispravite naziv (kao u predlošku, npr. R7) ili obrišite stupac."),
      // A field's caption (or its name in other case) is told the field's name.
      QStringLiteral("UPOZORENJE Racuni, red 3: Naziv stupca \"iznospdv\" nije poznat: stupac L "
                     "nije pročitan. U redak naziva polja upišite R7, kao u predlošku."),
      QStringLiteral("GREŠKA Racuni, red 3: Plaćeni iznos: stupac nedostaje (u retku naziva "
                     "polja nema R9), pa je prazan u svim računima. Dodajte stupac R9 s "
                     "vrijednostima, kao u predlošku."),
      QStringLiteral("UPOZORENJE Podaci, red 15: Naziv polja \"Emial\" nije poznat: redak nije "
                     "pročitan. Ispravite naziv (kao u predlošku) ili obrišite redak."),
  };
  EXPECT_EQ(lines, expected) << lines.join('\n').toStdString();
}

TEST(TypedValues, AFormulaWithoutItsResultIsNamedNotReadAsZero) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  ASSERT_TRUE(
      LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("formula_without_value"))).IsDone());
  TEX_StringDataset& racun = *core.Catalogue.Dataset("Racun");
  racun.First();
  // Empty and not 0, since a zero would pass as a real VAT amount.
  EXPECT_EQ(racun.GetValue(QStringLiteral("R7")), QString());
  ASSERT_EQ(core.LoadFindings.size(), 1u);
  const kavrel::Finding& f = core.LoadFindings[0];
  EXPECT_EQ(f.Level, kavrel::Severity::Error);
  EXPECT_EQ(f.Place, QStringLiteral("Racuni, red 4"));
  EXPECT_EQ(f.Invoice, QStringLiteral("2023-1187"));
  EXPECT_EQ(f.Field, QStringLiteral("Iznos PDV-a"));
  EXPECT_EQ(f.Value, QStringLiteral("=H4*0.25"));
  EXPECT_TRUE(f.Problem.contains(QStringLiteral("formula bez spremljene vrijednosti")));
  EXPECT_TRUE(f.Fix.contains(QStringLiteral("Excelu ili LibreOfficeu")));
}

// Lines without their customer's kind and tax number (named on the customer's first line
// only, or in merged cells) are one error per column naming their rows; the customer those
// lines make up is not named again for the same empty fields.
TEST(TypedValues, LinesWithoutTheirCustomerAreNamedByTheirRows) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  const QString path = MakeFixture(p.Root(), QStringLiteral("customer_once"));
  // RunRoad takes the workbook through load and checks in one call, so the errors are looked for
  // in CheckFindings and not in LoadFindings.
  ASSERT_TRUE(kavrel::RunRoad(core, kavrel::ReportSource::Workbook, path, nullptr).IsDone());
  QStringList errors;
  for (const kavrel::Finding& f : core.CheckFindings)
    if (f.Level == kavrel::Severity::Error) errors << kavrel::FindingLine(f);
  // Two rows lack two fields each, which makes two errors and not four: rows 5 and 8 are gathered
  // in one line per column. An extra error about the customer itself would make the lists differ.
  const QStringList expected = {
      QStringLiteral("GREŠKA Racuni, redovi 5, 8: Oznaka poreznog broja: nije upisana u 2 "
                     "redaka računa. Upišite 1 (OIB), 2 (PDV identifikacijski broj) ili 3 "
                     "(ostali porezni brojevi) u svaki redak računa; ako su ćelije kupca spojene, "
                     "razdvojite ih."),
      QStringLiteral("GREŠKA Racuni, redovi 5, 8: Porezni broj kupca: nije upisan u 2 redaka "
                     "računa. Upišite porezni broj kupca u svaki redak računa; ako su ćelije "
                     "kupca spojene, razdvojite ih."),
  };
  EXPECT_EQ(errors, expected) << errors.join('\n').toStdString();
}

// What is not read as the spreadsheet shows it is named: a table's marker on a second sheet
// (only the first block is read), a field's name on two columns or lines (only the last one is
// read; which one holds the right values is not known) are errors; rows a filter hides are
// read all the same (a ledger filtered down to its unpaid invoices still holds the paid
// ones), a warning.
struct TPartlyRead {
  // Names both the workbook to make and the test case, so it must be unique and hold only letters,
  // digits and underscores.
  const char* Fixture;
  // Called with the loaded core; it makes its own checks on the tables.
  std::function<void(TKavrelCore&)> Read;  // what the load did read
  QStringList Expected;
};

class PartlyRead : public ::testing::TestWithParam<TPartlyRead> {};

TEST_P(PartlyRead, WhatIsNotReadAsShownIsNamed) {
  const TPartlyRead& c = GetParam();
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  ASSERT_TRUE(LoadWorkbook(core, MakeFixture(p.Root(), QString::fromLatin1(c.Fixture))).IsDone());
  c.Read(core);
  const QStringList lines = FindingLines(core.LoadFindings);
  EXPECT_EQ(lines, c.Expected) << lines.join('\n').toStdString();
}

// In the first two workbooks three invoices are read: the hidden rows 5 and 6 count among them,
// the rows below the second marker do not.
INSTANTIATE_TEST_SUITE_P(
    Workbooks, PartlyRead,
    ::testing::Values(
        TPartlyRead{
            "hidden_rows",
            [](TKavrelCore& core) { EXPECT_EQ(core.Catalogue.Dataset("Racun")->RecordCount, 3); },
            {QStringLiteral("UPOZORENJE Racuni, red 5: Skriveni retci: redovi 5, 6 skriveni su u "
                            "radnoj bilježnici (npr. filtrom), ali su pročitani i ulaze u obrazac. "
                            "Računi koji ne idu u obrazac ne smiju biti u tablici: obrišite te "
                            "retke, a ostale otkrijte.")}},
        TPartlyRead{
            "two_blocks",
            [](TKavrelCore& core) { EXPECT_EQ(core.Catalogue.Dataset("Racun")->RecordCount, 3); },
            {QStringLiteral(
                "GREŠKA Racuni (2), red 1: Oznaka tablice \"[Racun]\" ponavlja se: "
                "pročitani su samo retci ispod prve oznake (Racuni, red 1), ne i retci "
                "ispod ove. Premjestite ove retke u prvi blok (ispod njegovih redaka) i "
                "obrišite ovu oznaku.")}},
        TPartlyRead{
            "repeated_names",
            [](TKavrelCore& core) {
              // The last column named R6 holds 1 in each row, so these values show that column K
              // won over H.
              EXPECT_EQ(Rows(*core.Catalogue.Dataset("Racun"), {"R6"}),
                        (QStringList{"1", "1", "1"}));
            },
            {QStringLiteral("GREŠKA Racuni, red 3: Naziv stupca \"R6\" ponavlja se u stupcima "
                            "H, K: pročitan je samo zadnji od njih. Ostavite jedan stupac s tim "
                            "nazivom, a ostale obrišite ili preimenujte."),
             QStringLiteral("GREŠKA Podaci, red 7: Naziv polja \"NaDan\" ponavlja se u redovima "
                            "5, 7: pročitan je samo zadnji od njih. Ostavite jedan redak s tim "
                            "nazivom, a ostale obrišite.")}}),
    [](const auto& info) { return std::string(info.param.Fixture); });

// What the user is told when a workbook cannot be used.
TEST(TypedValues, AFailedLoadSaysWhyInCroatian) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  const QString text = p.Path(QStringLiteral("racuni.xlsx"));
  {
    // The inner scope closes the file, so its text is written out before the load opens it.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Tab-separated text under an .xlsx name: the content decides and not the ending.
    f.write("K2\tR6\n1\t100,00\n");
  }
  kavrel::StepResult r = LoadWorkbook(core, text);
  EXPECT_TRUE(r.IsFailed());
  EXPECT_EQ(r.Message, QStringLiteral("Datoteka nije Excel radna bilježnica (.xlsx ili .xls)"));
  r = LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("no_markers")));
  EXPECT_TRUE(r.IsFailed());
  EXPECT_TRUE(r.Message.startsWith(QStringLiteral("U radnoj bilježnici nema oznaka tablica")))
      << r.Message.toStdString();
  r = LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("racun_names_only")));
  EXPECT_TRUE(r.IsFailed());
  EXPECT_TRUE(r.Message.contains(QStringLiteral("Racun"))) << r.Message.toStdString();
}

struct BadLoad {
  const char* fixture;  // a kind of wbfixtures.py, or "text"
  bool result;
  // Text the joined log must contain; a line break in it ties two neighbouring log lines together.
  const char* logFragment;
  const char* absentFragment;  // must not be in the log ("" for none)
};

class BadWorkbookLoad : public ::testing::TestWithParam<BadLoad> {};

// A report is loaded first, then each file is read within a time limit, and the outcome is judged
// by the step's result and by fragments of the joined log.
TEST_P(BadWorkbookLoad, LogsThePartsLineAndNeverCrashes) {
  const BadLoad& bl = GetParam();
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadXmlReport(core, core.SampleXml(), nullptr);  // something to replace
  QString file;
  if (QLatin1String(bl.fixture) == QLatin1String("text")) {
    file = p.Path(QStringLiteral("racuni.xlsx"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("K2\tR6\n1\t100,00\n");
  } else {
    file = MakeFixture(p.Root(), QString::fromLatin1(bl.fixture));
  }
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(LoadWorkbook(core, file).IsDone(), bl.result);
  EXPECT_LT(t.elapsed(), 20000);
  const QString log = p.Prompts.LogLines.join('\n');
  EXPECT_TRUE(log.contains(QString::fromUtf8(bl.logFragment))) << log.toStdString();
  // Each string contains the empty one, so checking an empty fragment would fail for any log; such
  // cases skip the check.
  if (*bl.absentFragment) {
    EXPECT_FALSE(log.contains(QString::fromUtf8(bl.absentFragment))) << log.toStdString();
  }
}

// For racun_names_only the fragment spans two lines: the error follows directly on the Racun line,
// and no line for Metapodaci may appear. The last two workbooks have to load, with 2 records and 1
// record in Racun.
INSTANTIATE_TEST_SUITE_P(
    Files, BadWorkbookLoad,
    ::testing::Values(
        BadLoad{"text", false, "XLS Load Error starting Excel: [App (2):", "XLS Load Racun"},
        BadLoad{"encrypted", false, "[App (2):", "XLS Load Racun"},
        BadLoad{"bad_xml", false, "is damaged", ""},
        BadLoad{"no_markers", false, "XLS Load No table markers found", ""},
        BadLoad{"racun_names_only", false, "XLS Load Racun\nXLS Load ERROR Loading - empty (2)",
                "XLS Load Metapodaci"},
        BadLoad{"million_rows", true, "XLS Load Racun 2", ""},
        BadLoad{"long_text", true, "XLS Load Racun 1", ""}));

TEST(BadWorkbookLoad, MissingMarkersEmptyTheTablesInsteadOfKeepingTheOldReport) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  LoadXmlReport(core, core.SampleXml(), nullptr);
  // Tables that were empty from the start would prove nothing.
  ASSERT_GT(core.Catalogue.Dataset("Racun")->RecordCount, 0);
  EXPECT_FALSE(LoadWorkbook(core, MakeFixture(p.Root(), QStringLiteral("no_markers"))).IsDone());
  for (const TXInfo& e : core.Catalogue.Entries) {
    if (e.FromSheet) {
      EXPECT_EQ(e.Data->RecordCount, 0) << e.Name.toStdString();
    }
  }
}

// A marker so near the sheet's last row that the moves below it leave the sheet.
struct EdgeMarker {
  const char* marker;
  int sheet;
  // Subtracted from kMaxRows, as rows count from 0: 1 gives kMaxRows - 1, the last row.
  int rowsFromEnd;  // 1: on the last row
  // ExcelLoad reads Racun alone, so it does not throw for the markers of other tables.
  bool excelLoadThrows;
};

class MarkerAtTheEdge : public ::testing::TestWithParam<EdgeMarker> {};

// The same file is read through LoadWorkbook, ExcelLoad and CmdLoadXls. After each of them,
// whether it threw or not, CurrentTable has to be back at -1, which stands for no current table.
TEST_P(MarkerAtTheEdge, AFailedLoadLeavesNoCurrentTable) {
  const EdgeMarker& em = GetParam();
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  const QString file = p.Path(QStringLiteral("rub.xlsx"));
  {
    TSpreadsheetApp app;
    app.AddWorkbook();
    while (app.SheetCount() < 2) app.AddSheet();
    TypeValue(app.Sheet(em.sheet).At(kMaxRows - em.rowsFromEnd, 0), QString::fromUtf8(em.marker));
    app.SaveAs(file);
  }
  EXPECT_THROW(LoadWorkbook(core, file), TKavrelError);
  EXPECT_EQ(core.CurrentTable, -1);

  core.WorkbookPath = file;
  if (em.excelLoadThrows) {
    EXPECT_THROW(ExcelLoad(core), TKavrelError);
  } else {
    ExcelLoad(core);
  }
  EXPECT_EQ(core.CurrentTable, -1);

  p.Prompts.BusyChanges.clear();
  EXPECT_THROW(CmdLoadXls(core), TKavrelError);
  EXPECT_EQ(core.CurrentTable, -1);
  // The exception passes out of the command, yet the busy state is left on the way.
  EXPECT_EQ(p.Prompts.BusyChanges, (std::vector<bool>{true, false}));
}

// For [Racun] the captions and names take the two rows below the marker. Three rows from the end
// they still fit, with the names in row kMaxRows - 1, and ExcelLoad does not throw; the first
// record would be in row kMaxRows, outside the sheet. One or two rows from the end the names no
// longer fit.
INSTANTIATE_TEST_SUITE_P(Cases, MarkerAtTheEdge,
                         ::testing::Values(EdgeMarker{"[Racun]", 2, 1, true},
                                           EdgeMarker{"[Racun]", 2, 2, true},
                                           EdgeMarker{"[Racun]", 2, 3, false},
                                           EdgeMarker{"[Razdoblje]", 1, 1, false},
                                           EdgeMarker{"[Adresa]", 1, 2, false}));

}  // namespace
