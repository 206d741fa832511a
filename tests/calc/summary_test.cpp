/*
 * Checks what the two summary fills leave in core_->Summary, the buffer that both overwrite. One
 * fill takes seven form totals from the loaded Tijelo dataset, where a missing or unreadable cell
 * gives an empty value. The other takes them from the TIJELO table and adds two counts, so its
 * tests first write the database and run the calculation. Both fills are also checked for leaving
 * the local number format current, the table fill even when it fails.
 */
#include "calc/summary.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "calc/calc.h"
#include "calc_fixture.h"
#include "util/fw_utils.h"

namespace {

// The order matters: the tests compare labels and values by position. The same strings serve as
// the column names of the Tijelo cells and as the row labels.
const QStringList kLabels = {"UkupanIznosRacunaObrasca",
                             "UkupanIznosPdvObrasca",
                             "UkupanIznosRacunaSPdvObrasca",
                             "UkupniPlaceniIznosRacunaObrasca",
                             "NeplaceniIznosRacunaObrasca",
                             "OPZUkupanIznosRacunaSPdv",
                             "OPZUkupanIznosPdv"};

QStringList Labels(const TSummaryBuffer& b) {
  QStringList out;
  for (const TSummaryRow& r : b.Rows) out << r.Naziv;
  return out;
}

// The values stay optional so that a comparison tells an empty cell from 0.0.
std::vector<std::optional<double>> Values(const TSummaryBuffer& b) {
  std::vector<std::optional<double>> out;
  for (const TSummaryRow& r : b.Rows) out.push_back(r.Vrijednost);
  return out;
}

// A Tijelo dataset as the XML reader leaves it (SQL notation, mode 1), and the buffer after.
struct TDatasetCase {
  // Becomes part of the test name, so it must be unique among the cases and hold only letters,
  // digits or underscores.
  const char* Title;
  bool HasRow;
  // Columns left out are never set and are expected as empty. With HasRow false this must be empty
  // too, since the test stores the cells without looking at HasRow.
  std::map<QString, QString> Cells;
  std::vector<std::optional<double>> Expected;
};

// The parameter comes through WithParamInterface because TCalcFixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class SummaryFromDataset : public TCalcFixture,
                           public ::testing::WithParamInterface<TDatasetCase> {};

TEST_P(SummaryFromDataset, FillsSevenLabelledRows) {
  const TDatasetCase& c = GetParam();
  // SetUp chose workbook notation, so the mode is switched before any cell is stored.
  core_->Catalogue.SetModeAll(kavrel::ConversionMode::ReadXml);
  TEX_StringDataset& t = Data("Tijelo");
  if (c.HasRow) t.AppendRow();
  for (const auto& [name, value] : c.Cells) t.SetValue(name, value, false);

  FillSummaryFromDataset(*core_);
  FillSummaryFromDataset(*core_);  // a second fill replaces, never adds

  EXPECT_EQ(Labels(core_->Summary), kLabels);
  EXPECT_EQ(Values(core_->Summary), c.Expected);
  EXPECT_EQ(CurrentFormat(), UtilsInfo().LocalFormat);
}

const std::optional<double> E;  // empty cell

// A "0" must arrive as 0.0, not as empty, and the blanks around " 7.25 " are ignored. In the last
// case "abc", "nan" and "1.234" empty only their own rows: the 5 after them still arrives.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryFromDataset,
    ::testing::Values(TDatasetCase{"NoRow", false, {}, {E, E, E, E, E, E, E}},
                      TDatasetCase{"EmptyCells", true, {}, {E, E, E, E, E, E, E}},
                      TDatasetCase{"Numbers",
                                   true,
                                   {{"UkupanIznosRacunaObrasca", "1234.50"},
                                    {"UkupanIznosPdvObrasca", "308.63"},
                                    {"UkupanIznosRacunaSPdvObrasca", "1543.13"},
                                    {"UkupniPlaceniIznosRacunaObrasca", "0"},
                                    {"NeplaceniIznosRacunaObrasca", "1543.13"},
                                    {"OPZUkupanIznosRacunaSPdv", "-12.5"},
                                    {"OPZUkupanIznosPdv", " 7.25 "}},
                                   {1234.5, 308.63, 1543.13, 0.0, 1543.13, -12.5, 7.25}},
                      TDatasetCase{"NotANumber",
                                   true,
                                   {{"UkupanIznosRacunaObrasca", "1234.50"},
                                    {"UkupanIznosPdvObrasca", "abc"},
                                    {"UkupanIznosRacunaSPdvObrasca", "nan"},
                                    {"UkupniPlaceniIznosRacunaObrasca", "1.234"},
                                    {"NeplaceniIznosRacunaObrasca", "5"}},
                                   {1234.5, E, E, E, 5.0, E, E}}),
    [](const auto& info) { return std::string(info.param.Title); });

TEST_F(TCalcFixture, LoadedTotalShowsInLocalNotation) {
  core_->Catalogue.SetModeAll(kavrel::ConversionMode::ReadXml);
  Data("Tijelo").AppendRow();
  Data("Tijelo").SetValue(QStringLiteral("UkupanIznosRacunaObrasca"), QStringLiteral("1234.50"),
                          false);
  FillSummaryFromDataset(*core_);
  // Stops the test here if the value is empty, because the next check dereferences it.
  ASSERT_TRUE(core_->Summary.Rows.at(0).Vrijednost.has_value());
  // The grid formats with "#,##0.00" under the format the fill leaves current.
  EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), *core_->Summary.Rows[0].Vrijednost),
            QStringLiteral("1.234,50"));
}

class SummaryFromTable : public TCalcFixture {
 protected:
  // 12 invoice lines of 3 customers.
  void LoadTwelveLines() {
    SetCutOff(QStringLiteral("31.3.2024"));
    // The calculation keeps these two amounts as loaded, so they come out as 1000 and 250 whatever
    // the lines add up to.
    SetOp(QStringLiteral("1.000,00"), QStringLiteral("250,00"));
    std::vector<TInvoiceLine> lines;
    // Customers 1, 2 and 3 get four lines each. The invoice numbers 0 to 11 are all different, so
    // no lines merge and the invoice count stays 12.
    for (int i = 0; i < 12; ++i)
      lines.push_back({"1", QString::number(i % 3 + 1), "Kupac", QString::number(i), "1.1.2024",
                       "1.2.2024", "", "10,00", "2,50", "1,00"});
    AddLines(lines);
    WriteDb();
    CalculateReport(*core_);
  }
};

TEST_F(SummaryFromTable, TotalsAndCountsAfterACalculation) {
  LoadTwelveLines();
  FillSummaryFromTable(*core_);
  FillSummaryFromTable(*core_);

  QStringList labels = kLabels;
  labels << QStringLiteral("Ukupno računa:") << QStringLiteral("Ukupno kupaca:");
  EXPECT_EQ(Labels(core_->Summary), labels);
  // Twelve lines of 10.00, 2.50 and 1.00 give 120, 30 and 12; then 120 + 30 = 150 and 150 - 12 =
  // 138. The last two values are the invoice and customer counts.
  const std::vector<std::optional<double>> expected = {120.0,  30.0,  150.0, 12.0, 138.0,
                                                       1000.0, 250.0, 12.0,  3.0};
  EXPECT_EQ(Values(core_->Summary), expected);
  EXPECT_EQ(CurrentFormat(), UtilsInfo().LocalFormat);
}

TEST_F(SummaryFromTable, EmptyTijeloShowsZeros) {
  LoadTwelveLines();
  ASSERT_TRUE(ExecSql(*fw_, QStringLiteral("delete from tijelo")));
  FillSummaryFromTable(*core_);
  ASSERT_EQ(core_->Summary.RecordCount(), 9);
  // An empty optional does not equal 0.0, so this demands real zeros, unlike the dataset fill,
  // which leaves the values empty when there is no row.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(core_->Summary.Rows[i].Vrijednost, 0.0) << i;
}

TEST_F(SummaryFromTable, MissingTijeloEndsTheFillAndRestoresTheFormat) {
  LoadTwelveLines();
  // Puts nine rows in the buffer first, so the count of 0 at the end shows that the failed fill
  // removed the old ones.
  FillSummaryFromTable(*core_);
  ASSERT_TRUE(ExecSql(*fw_, QStringLiteral("drop table tijelo")));
  // Drops earlier messages, so the check below sees only what the failing fill shows.
  prog_.Prompts.Messages.clear();
  const kavrel::StepResult r = FillSummaryFromTable(*core_);
  EXPECT_TRUE(r.IsFailed());
  EXPECT_TRUE(r.Message.startsWith(QStringLiteral("Ukupni iznosi obrasca")))
      << r.Message.toStdString();
  // Told by the caller only; the engine's text is in the run log.
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty()) << prog_.Prompts.Messages.join('\n').toStdString();
  EXPECT_EQ(core_->Summary.RecordCount(), 0);
  EXPECT_EQ(CurrentFormat(), UtilsInfo().LocalFormat);
}

// Lines of one invoice number are filed as one invoice, and that is what is counted.
TEST_F(TCalcFixture, InvoiceCountIsOfTheFiledInvoices) {
  // Four lines make three invoices: the two 7/1 lines of customer 1 merge, while 7/1 of customer 2
  // is an invoice of its own.
  ASSERT_TRUE(CalculateLines({Line("1", "A", "7/1", "1,00"), Line("1", "A", "7/1", "2,00"),
                              Line("1", "A", "7/2", "3,00"), Line("2", "B", "7/1", "4,00")})
                  .IsDone());
  ASSERT_TRUE(FillSummaryFromTable(*core_).IsDone());
  ASSERT_EQ(core_->Summary.RecordCount(), 9);
  EXPECT_EQ(core_->Summary.Rows[7].Naziv, QStringLiteral("Ukupno računa:"));
  EXPECT_EQ(core_->Summary.Rows[7].Vrijednost, 3.0);
  EXPECT_EQ(core_->Summary.Rows[8].Naziv, QStringLiteral("Ukupno kupaca:"));
  EXPECT_EQ(core_->Summary.Rows[8].Vrijednost, 2.0);
}

}  // namespace
