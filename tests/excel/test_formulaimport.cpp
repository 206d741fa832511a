// The workbook load over formula cells and what the spreadsheet keeps out of sight: an .xls
// of formulas gives what its .xlsx twin gives, a formula's error is a finding like any text in
// an amount column, and values the load does not read are named.
#include <gtest/gtest.h>

#include <QDir>

#include "app/commands.h"
#include "excel/xlsimport.h"
#include "fixtures.h"
#include "model/core.h"
#include "testsupport.h"

namespace {

// Has the fixture script make a workbook of this kind and returns the path it was told to write. A
// nonzero exit is an expectation failure, not a stop, so the path comes back either way and the
// script's own output stands in the failure message.
QString MakeKind(const QString& folder, const char* kind, const char* suffix) {
  const QString path = folder + '/' + QString::fromLatin1(kind) + QString::fromLatin1(suffix);
  QString out;
  EXPECT_EQ(RunFixtureScript({QStringLiteral("make"), QString::fromLatin1(kind), path}, &out), 0)
      << out.toStdString();
  return path;
}

// Every table's every field, row by row, as loaded.
QStringList Tables(TKavrelCore& core) {
  QStringList lines;
  for (int i = 0; i < core.Catalogue.Count(); ++i) {
    // Columns is indexed by field first and record second, the reverse of the loops here.
    TEX_StringDataset& d = *core.Catalogue[i].Data;
    for (int r = 0; r < d.RecordCount; ++r) {
      QStringList cells;
      for (int f = 0; f < d.Fields.Count(); ++f) cells << d.Columns[f][r];
      // The table's name and a colon go before the first field and no bar follows the last. A
      // search for "|960|" therefore matches a whole field that has a neighbour on both sides, not
      // a part of "1960" or "960,50".
      lines << core.Catalogue[i].Name + ':' + cells.join('|');
    }
  }
  return lines;
}

// Loads one workbook in a program of its own, so two calls share no core and no folder. The tables
// are turned into text before returning because the program ends with this call.
QStringList LoadedTables(const char* kind, const char* suffix, QStringList* findings) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  // The command takes no path argument, so the workbook has to be set on the core before it runs.
  core.WorkbookPath = MakeKind(p.Root(), kind, suffix);
  EXPECT_TRUE(CmdLoadXls(core, nullptr)) << p.Prompts.LogLines.join('\n').toStdString();
  *findings = FindingLines(core.LoadFindings);
  return Tables(core);
}

// Both files go through the same load and are compared as whole lists, so a missing row, a changed
// order or a different field each breaks the equality. That alone would also hold for two loads
// that went wrong in the same way, which is why known values are looked for afterwards.
TEST(FormulaWorkbook, XlsOfFormulasGivesWhatItsXlsxTwinGives) {
  QStringList xlsFindings, xlsxFindings;
  const QStringList xls = LoadedTables("xls_formula_report", ".xls", &xlsFindings);
  const QStringList xlsx = LoadedTables("xlsx_formula_report", ".xlsx", &xlsxFindings);
  EXPECT_EQ(xls, xlsx);
  EXPECT_EQ(xlsFindings, QStringList()) << xlsFindings.join('\n').toStdString();
  EXPECT_EQ(xlsxFindings, QStringList()) << xlsxFindings.join('\n').toStdString();
  // The values the formulas show, not 0 or empty: VAT, paid amount, invoice number, due date
  // and the header's date.
  const QString all = xls.join('\n');
  // Searching the .xls tables is enough, as the .xlsx ones have just been compared with them. The
  // last two texts have no bars and may stand anywhere in a line.
  for (const char* shown :
       {"|960|", "|318.9|", "|100|", "|X-1|", "|2023-12-06|", "Stari format d.o.o.", "2024-04-20"})
    EXPECT_TRUE(all.contains(QString::fromLatin1(shown))) << shown << "\n" << all.toStdString();
}

// An error value is a readable result, so the load is done and the complaint is left in the
// findings. Compare the next test, where there is no result to read and the load itself is
// refused.
TEST(FormulaWorkbook, AnErrorResultInAnAmountColumnIsAFinding) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  ASSERT_TRUE(LoadWorkbook(core, MakeKind(p.Root(), "xls_formula_error", ".xls")).IsDone());
  const QStringList lines = FindingLines(core.LoadFindings);
  // Stops the test unless there is exactly one finding, as the checks below index the first.
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("GREŠKA Racuni, red 5")))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("\"#DIV/0!\" nije iznos.")))
      << lines[0].toStdString();
}

TEST(FormulaWorkbook, AnUnreadableResultRefusesTheLoadNamingTheCell) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  const kavrel::StepResult r =
      LoadWorkbook(core, MakeKind(p.Root(), "xls_formula_no_string", ".xls"));
  EXPECT_FALSE(r.IsDone());
  EXPECT_TRUE(
      r.Message.contains(QStringLiteral("List Racuni, ćelija I4 sadrži formulu čiji "
                                        "rezultat nije spremljen")))
      << r.Message.toStdString();
}

// Values the load does not read, or reads from where the user cannot see them, are warnings
// with their place.
struct TOutOfSight {
  const char* Fixture;
  QStringList Expected;
};

class OutOfSight : public ::testing::TestWithParam<TOutOfSight> {};

// The load must succeed and the findings must equal the expected lines in full and in order, so an
// extra warning fails as surely as a missing one.
TEST_P(OutOfSight, IsNamedInAWarning) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  ASSERT_TRUE(
      LoadWorkbook(core, MakeFixture(p.Root(), QString::fromLatin1(GetParam().Fixture))).IsDone());
  const QStringList lines = FindingLines(core.LoadFindings);
  EXPECT_EQ(lines, GetParam().Expected) << lines.join('\n').toStdString();
  // The warning costs no data: the three invoices of the table itself are still loaded.
  EXPECT_EQ(core.Catalogue.Dataset("Racun")->RecordCount, 3);
}

// The fixture's name becomes the test's name, so it must be unique in this list and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Workbooks, OutOfSight,
    ::testing::Values(
        TOutOfSight{"values_right",
                    {QStringLiteral("UPOZORENJE Racuni, red 4: Stupci izvan tablice: stupci L, N "
                                    "imaju vrijednosti u retcima tablice desno od zadnjeg stupca "
                                    "s nazivom polja: nisu pročitani. Upišite naziv polja iznad "
                                    "tih vrijednosti (kao u predlošku) ili ih obrišite.")}},
        TOutOfSight{"hidden_sheets",
                    {QStringLiteral("UPOZORENJE Arhiva, red 3: Skriveni list \"Arhiva\" skriven "
                                    "je u radnoj bilježnici, a ima vrijednosti koje nisu "
                                    "pročitane. Otkrijte list i provjerite ga; podaci koji ne "
                                    "idu u obrazac ne smiju biti u radnoj bilježnici."),
                     QStringLiteral("UPOZORENJE: Skriveni list \"Makro\" vrlo je skriven (ne vidi "
                                    "se ni u popisu skrivenih listova). Provjerite list (otkriva "
                                    "ga makro ili uređivač Visual Basica) ili ga obrišite; "
                                    "podaci koji ne idu u obrazac ne smiju biti u radnoj "
                                    "bilježnici.")}}),
    [](const auto& info) { return std::string(info.param.Fixture); });

}  // namespace
