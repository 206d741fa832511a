#include "calc/calc.h"

#include <gtest/gtest.h>

#include "calc_fixture.h"

namespace {

const QString kTijelo = QStringLiteral("select R6, R7, R8, R9, R10, OP1, OP2 from TIJELO");

class CalcTest : public TCalcFixture {};

TEST_F(CalcTest, EmptyRacunGivesEmptyTablesAndZeroTotals) {
  SetCutOff(QStringLiteral("31.3.2024"));
  WriteDb();
  CalculateReport(*core_);
  EXPECT_EQ(Count(QStringLiteral("KUPAC")), 0);
  EXPECT_EQ(Count(QStringLiteral("RACUN_COPY")), 0);
  // No Tijelo row was loaded: the step creates one.
  EXPECT_EQ(Select(kTijelo), (TTable{{"0.00", "0.00", "0.00", "0.00", "0.00", "NULL", "NULL"}}));
  EXPECT_EQ(core_->Log().last(), QStringLiteral("DB calculate -------------"));
}

TEST_F(CalcTest, LinesOfOneInvoiceNumberAreMerged) {
  SetCutOff(QStringLiteral("31.3.2024"));
  AddLines({
      {"1", "12345678901", "Kupac d.o.o.", "7/1/1", "1.2.2024", "1.3.2024", "", "100,00", "25,00",
       "10,00"},
      {"1", "12345678901", "Kupac d.o.o.", "7/1/1", "5.2.2024", "6.3.2024", "", "200,50", "50,10",
       "0,00"},
  });
  WriteDb();
  CalculateReport(*core_);

  // R8 = R6 + R7 and R10 = R8 - R9 of the sums; the later dates; R5 from the later due date.
  EXPECT_EQ(Select(kCopy),
            (TTable{{"1", "1", "12345678901", "1", "7/1/1", "2024-02-05", "2024-03-06", "25",
                     "300.50", "75.10", "375.60", "10.00", "365.60"}}));
  EXPECT_EQ(Select(kKupac), (TTable{{"1", "1", "12345678901", "Kupac d.o.o.", "300.50", "75.10",
                                     "375.60", "10.00", "365.60"}}));
  // RACUN itself is completed line by line.
  EXPECT_EQ(Select(QStringLiteral("select R8, R10 from RACUN order by R6")),
            (TTable{{"125.00", "115.00"}, {"250.60", "250.60"}}));
  EXPECT_EQ(Select(kTijelo),
            (TTable{{"300.50", "75.10", "375.60", "10.00", "365.60", "NULL", "NULL"}}));

  const QStringList expected = {"DB calculate Delete old data",
                                "DB calculate Calculating R8, R10",
                                "DB calculate Selecting customers",
                                "DB calculate Main calc",
                                "DB calculate R8, R10",
                                "DB calculate R5",
                                "DB calculate Summary",
                                "DB calculate -------------"};
  EXPECT_EQ(core_->Log().mid(core_->Log().size() - expected.size()), expected);
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty()) << prog_.Prompts.Messages.join('\n').toStdString();
}

TEST_F(CalcTest, CustomersAndInvoicesAreNumberedInTheirOrder) {
  SetCutOff(QStringLiteral("31.3.2024"));
  // Loaded out of order on purpose: customers go by (K2, K3), invoices by R2.
  AddLines({
      {"2", "111", "Drugi", "B-2", "1.1.2024", "1.2.2024", "", "1,00", "0,00", "0,00"},
      {"1", "111", "Prvi", "A-3", "1.1.2024", "1.2.2024", "", "1,00", "0,00", "0,00"},
      {"2", "111", "Drugi", "B-1", "1.1.2024", "1.2.2024", "", "1,00", "0,00", "0,00"},
      {"1", "111", "Prvi", "A-1", "1.1.2024", "1.2.2024", "", "1,00", "0,00", "0,00"},
      {"1", "111", "Prvi", "A-2", "1.1.2024", "1.2.2024", "", "1,00", "0,00", "0,00"},
  });
  WriteDb();
  CalculateReport(*core_);

  // The same K3 with another K2 is another customer.
  EXPECT_EQ(Select(QStringLiteral("select K1, K2, K3, K4 from KUPAC order by K1")),
            (TTable{{"1", "1", "111", "Prvi"}, {"2", "2", "111", "Drugi"}}));
  EXPECT_EQ(Select(QStringLiteral("select K1, R1, R2 from RACUN_COPY order by K1, R1")),
            (TTable{{"1", "1", "A-1"},
                    {"1", "2", "A-2"},
                    {"1", "3", "A-3"},
                    {"2", "1", "B-1"},
                    {"2", "2", "B-2"}}));
}

struct TDelayCase {
  const char* Due;       // local notation, "" for none
  const char* Expected;  // R5 after the step
};

TEST_F(CalcTest, DaysOfDelayCountToTheCutOffDate) {
  const TDelayCase cases[] = {
      {"1.3.2024", "30"},   {"10.4.2024", "-10"}, {"31.3.2024", "0"},
      {"31.12.2023", "91"}, {"", "NULL"},
  };
  SetCutOff(QStringLiteral("31.3.2024"));
  std::vector<TInvoiceLine> lines;
  int n = 0;
  for (const TDelayCase& c : cases)  // the loaded R5 (99) never survives
    lines.push_back(
        {"1", "1", "K", QString::number(++n), "1.1.2024", c.Due, "99", "1,00", "0,00", "0,00"});
  AddLines(lines);
  WriteDb();
  CalculateReport(*core_);

  const TTable got = Select(QStringLiteral("select R2, R5 from RACUN_COPY order by R1"));
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i][1], QLatin1String(cases[i].Expected)) << "due " << cases[i].Due;
}

TEST_F(CalcTest, WithoutCutOffDateTheDaysAreEmptyAndTheLogSaysWhy) {
  AddLines({{"1", "1", "K", "1", "1.1.2024", "1.2.2024", "5", "1,00", "0,00", "0,00"}});
  WriteDb();
  CalculateReport(*core_);
  EXPECT_EQ(Select(QStringLiteral("select R5 from RACUN_COPY")), (TTable{{"NULL"}}));
  EXPECT_TRUE(core_->Log().contains(
      QStringLiteral("DB calculate NisuNaplaceniDo is empty: no days of delay")));
  EXPECT_EQ(core_->Log().last(), QStringLiteral("DB calculate -------------"));
}

// STOP is clicked while the n-th statement runs; the step sees it when it next lets events
// through, before its next statement, and rolls everything back: the tables keep the
// previous calculation whole rather than a part of a new one.
TEST_F(CalcTest, StopBetweenStatementsLeavesThePreviousCalculation) {
  SetCutOff(QStringLiteral("31.3.2024"));
  AddLines({
      {"1", "100", "A", "A-1", "1.1.2024", "1.2.2024", "", "10,00", "2,50", "1,00"},
      {"1", "200", "B", "B-1", "1.1.2024", "1.5.2024", "", "7,00", "0,00", "7,00"},
  });
  WriteDb();
  ASSERT_TRUE(CalculateReport(*core_).IsDone());
  const QString racun = QStringLiteral("select K3, R8, R10 from RACUN order by K3");
  const TTable kupac = Select(kKupac), copy = Select(kCopy), tijelo = Select(kTijelo),
               lines = Select(racun);
  // A change that the next complete run takes up.
  ASSERT_TRUE(ExecSql(*fw_, QStringLiteral("update RACUN set R6 = R6 + 1, K4 = 'Novo'")));

  for (int n = 1; n <= 5; ++n) {
    int events = 0, inactiveAtStop = -1;
    prog_.Prompts.OnEvents = [&] {
      if (++events != n) return;
      inactiveAtStop = InactiveIndexes();
      core_->StopRequested = true;
    };
    const kavrel::StepResult r = CalculateReport(*core_);
    EXPECT_TRUE(r.IsStopped()) << n;
    EXPECT_FALSE(r.Message.isEmpty()) << n;
    EXPECT_EQ(events, n) << "no statement after STOP";
    EXPECT_EQ(Select(kKupac), kupac) << n;
    EXPECT_EQ(Select(kCopy), copy) << n;
    EXPECT_EQ(Select(kTijelo), tijelo) << n;
    EXPECT_EQ(Select(racun), lines) << n;
    EXPECT_EQ(core_->Log().last(), QStringLiteral("DB calculate -------------")) << n;
    EXPECT_TRUE(core_->Log().contains(
        QStringLiteral("DB calculate STOP: calculation ended, nothing changed")));
    // The indexes of KUPAC and RACUN_COPY are built once after the rows, not kept row by row.
    EXPECT_EQ(inactiveAtStop, 8) << n;
    EXPECT_EQ(InactiveIndexes(), 0) << n;
  }
  prog_.Prompts.OnEvents = nullptr;
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty()) << prog_.Prompts.Messages.join('\n').toStdString();
  ASSERT_TRUE(CalculateReport(*core_).IsDone());
  EXPECT_EQ(Select(QStringLiteral("select K4, K5 from KUPAC order by K1")),
            (TTable{{"Novo", "11.00"}, {"Novo", "8.00"}}));
}

// A line without a kind of tax number (or with one that is no number) or without a tax
// number is still owed money: it keeps its amounts under a customer of its own, as typed.
TEST_F(CalcTest, LinesWithoutTaxNumberKeepTheirAmounts) {
  ASSERT_TRUE(CalculateLines({Line("222", "S brojem", "Y-1", "10,00", "2,50"),
                              Line("", "Bez OIB-a", "Z-1", "7,00"),
                              Line("", "Bez broja", "X-1", "50,00", "0,00", "0,00", ""),
                              Line("", "Bez broja", "X-2", "1,00", "0,00", "1,00", "")})
                  .IsDone());
  EXPECT_EQ(Select(kKupac),
            (TTable{{"1", "NULL", "", "Bez broja", "51.00", "0.00", "51.00", "1.00", "50.00"},
                    {"2", "1", "", "Bez OIB-a", "7.00", "0.00", "7.00", "0.00", "7.00"},
                    {"3", "1", "222", "S brojem", "10.00", "2.50", "12.50", "0.00", "12.50"}}));
  EXPECT_EQ(Select(QStringLiteral("select K1, K2, K3, R1, R2, R6 from RACUN_COPY order by K1, R1")),
            (TTable{{"1", "NULL", "", "1", "X-1", "50.00"},
                    {"1", "NULL", "", "2", "X-2", "1.00"},
                    {"2", "1", "", "1", "Z-1", "7.00"},
                    {"3", "1", "222", "1", "Y-1", "10.00"}}));
  EXPECT_EQ(Select(QStringLiteral("select R6, R10 from TIJELO")), (TTable{{"68.00", "69.50"}}));
  ExpectTotalsAddUp();
}

TEST_F(CalcTest, FormTotalsKeepTheLoadedOpValues) {
  SetCutOff(QStringLiteral("31.3.2024"));
  SetOp(QStringLiteral("100,00"), QStringLiteral("20,00"));
  AddLines({{"1", "1", "K", "1", "1.1.2024", "1.2.2024", "", "8,00", "2,00", "1,00"}});
  WriteDb();
  CalculateReport(*core_);
  EXPECT_EQ(Select(kTijelo),
            (TTable{{"8.00", "2.00", "10.00", "1.00", "9.00", "100.00", "20.00"}}));
}

TEST_F(CalcTest, SecondRunGivesTheSameResult) {
  SetCutOff(QStringLiteral("31.3.2024"));
  SetOp(QStringLiteral("1,00"), QStringLiteral("2,00"));
  AddLines({
      {"1", "100", "A", "1", "1.1.2024", "1.2.2024", "", "10,00", "2,50", "1,00"},
      {"1", "100", "A", "1", "2.1.2024", "3.2.2024", "", "5,00", "1,25", "0,00"},
      {"2", "200", "B", "9", "1.1.2024", "1.5.2024", "", "7,00", "0,00", "7,00"},
  });
  WriteDb();
  const QString racun =
      QStringLiteral("select K2, K3, R2, R6, R7, R8, R9, R10 from RACUN order by R6");
  CalculateReport(*core_);
  const TTable kupac = Select(kKupac), copy = Select(kCopy), tijelo = Select(kTijelo),
               lines = Select(racun);
  ASSERT_EQ(kupac.size(), 2u);
  ASSERT_EQ(copy.size(), 2u);
  CalculateReport(*core_);
  EXPECT_EQ(Select(kKupac), kupac);
  EXPECT_EQ(Select(kCopy), copy);
  EXPECT_EQ(Select(kTijelo), tijelo);
  EXPECT_EQ(Select(racun), lines);
}

TEST_F(CalcTest, ErrorInTheCustomerLoopRollsTheLoopBack) {
  SetCutOff(QStringLiteral("31.3.2024"));
  std::vector<TInvoiceLine> lines;
  for (int i = 1; i <= 4; ++i)
    lines.push_back(
        {"1", QString::number(i), "K", "R", "1.1.2024", "1.2.2024", "", "1,00", "0,00", "0,00"});
  AddLines(lines);
  WriteDb();
  // The third customer cannot be stored.
  ASSERT_TRUE(
      ExecSql(*fw_, QStringLiteral("alter table KUPAC add constraint CK_TEST check (K1 < 3)")));
  const kavrel::StepResult failed = CalculateReport(*core_);
  EXPECT_TRUE(failed.IsFailed());
  EXPECT_TRUE(failed.Message.contains(QStringLiteral("kupci"))) << failed.Message.toStdString();
  // The step shows nothing itself: the caller tells the result, the engine's text is logged.
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty()) << prog_.Prompts.Messages.join('\n').toStdString();
  EXPECT_TRUE(prog_.Prompts.LogLines.filter(QStringLiteral("Engine: ")).size() == 1)
      << prog_.Prompts.LogLines.join('\n').toStdString();
  // Customers 1 and 2 and their invoice copies were written inside the loop's transaction.
  EXPECT_EQ(Count(QStringLiteral("KUPAC")), 0);
  EXPECT_EQ(Count(QStringLiteral("RACUN_COPY")), 0);
  EXPECT_NE(core_->Log().last(), QStringLiteral("DB calculate -------------"));
  EXPECT_EQ(InactiveIndexes(), 0);

  // Nothing is left hanging on the shared connection: the next run works.
  ASSERT_TRUE(ExecSql(*fw_, QStringLiteral("alter table KUPAC drop constraint CK_TEST")));
  CalculateReport(*core_);
  EXPECT_EQ(Count(QStringLiteral("KUPAC")), 4);
  EXPECT_EQ(Count(QStringLiteral("RACUN_COPY")), 4);
  EXPECT_EQ(InactiveIndexes(), 0);
}

TEST_F(CalcTest, ProjectThatCannotBeOpenedEndsTheStepBeforeAnyChange) {
  core_->DbFileName = QStringLiteral("NIJE_TU.FDB");
  CalculateReport(*core_);
  EXPECT_FALSE(prog_.Prompts.Messages.isEmpty());
  EXPECT_FALSE(core_->Log().contains(QStringLiteral("DB calculate Delete old data")));
  EXPECT_FALSE(fw_->Connection.Connected());
}

// An empty amount counts as 0: R8 and R10 of every line and invoice, and so the customer's
// and the form's totals, take the amounts that are there.
TEST_F(CalcTest, EmptyAmountsCountAsZero) {
  ASSERT_TRUE(CalculateLines({Line("100", "A", "1", "100,00", "", "10,00"),
                              Line("100", "A", "2", "", "5,00", ""),
                              Line("100", "A", "3", "50,00", "12,50", ""),
                              Line("100", "A", "3", "", "", "")})
                  .IsDone());
  EXPECT_EQ(Select(QStringLiteral("select R2, R8, R10 from RACUN order by R2, R6")),
            (TTable{{"1", "100.00", "90.00"},
                    {"2", "5.00", "5.00"},
                    {"3", "0.00", "0.00"},
                    {"3", "62.50", "62.50"}}));
  EXPECT_EQ(Select(QStringLiteral("select R2, R6, R7, R8, R9, R10 from RACUN_COPY order by R1")),
            (TTable{{"1", "100.00", "0.00", "100.00", "10.00", "90.00"},
                    {"2", "0.00", "5.00", "5.00", "0.00", "5.00"},
                    {"3", "50.00", "12.50", "62.50", "0.00", "62.50"}}));
  EXPECT_EQ(Select(kKupac),
            (TTable{{"1", "1", "100", "A", "150.00", "17.50", "167.50", "10.00", "157.50"}}));
  EXPECT_EQ(Select(QStringLiteral("select R6, R7, R8, R9, R10 from TIJELO")),
            (TTable{{"150.00", "17.50", "167.50", "10.00", "157.50"}}));
  ExpectTotalsAddUp();
}

// The database compares text without case and accents; a tax number or an invoice number
// that differs in one letter is another one all the same. The numbers follow the exact
// text (a capital before a small letter); the lines are loaded in another order on purpose.
struct TExactCase {
  const char* Title;
  std::vector<TInvoiceLine> Lines;
  TTable Kupac;  // K1, K3, K4, K5
  TTable Copy;   // K1, R1, R2, R6
};

class CalcExactText : public TCalcFixture, public ::testing::WithParamInterface<TExactCase> {};

TEST_P(CalcExactText, GroupsAndNumbersOnTheExactText) {
  const TExactCase& c = GetParam();
  ASSERT_TRUE(CalculateLines(c.Lines).IsDone());
  const QString kupac = QStringLiteral("select K1, K3, K4, K5 from KUPAC order by K1");
  const QString copy = QStringLiteral("select K1, R1, R2, R6 from RACUN_COPY order by K1, R1");
  EXPECT_EQ(Select(kupac), c.Kupac);
  EXPECT_EQ(Select(copy), c.Copy);
  ExpectTotalsAddUp();
  // The numbering does not change from one run to the next.
  ASSERT_TRUE(CalculateReport(*core_).IsDone());
  EXPECT_EQ(Select(kupac), c.Kupac);
  EXPECT_EQ(Select(copy), c.Copy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalcExactText,
    ::testing::Values(
        TExactCase{"InvoiceNumbersDifferingInCase",
                   {Line("111", "A", "R-1a", "10,00"), Line("111", "A", "R-1A", "20,00"),
                    Line("111", "A", "R-1a", "1,00")},
                   {{"1", "111", "A", "31.00"}},
                   {{"1", "1", "R-1A", "20.00"}, {"1", "2", "R-1a", "11.00"}}},
        TExactCase{"TaxNumbersDifferingInAnAccent",
                   {Line("Č-5", "Čačić", "1", "10,00"), Line("C-5", "Cvijeta", "1", "20,00")},
                   {{"1", "C-5", "Cvijeta", "20.00"}, {"2", "Č-5", "Čačić", "10.00"}},
                   {{"1", "1", "1", "20.00"}, {"2", "1", "1", "10.00"}}},
        TExactCase{"TaxNumbersDifferingInCase",
                   {Line("si123", "Malo", "7", "1,00"), Line("SI123", "Veliko", "7", "2,00")},
                   {{"1", "SI123", "Veliko", "2.00"}, {"2", "si123", "Malo", "1.00"}},
                   {{"1", "1", "7", "2.00"}, {"2", "1", "7", "1.00"}}},
        TExactCase{
            "CapitalsBeforeSmallLetters",
            {Line("b", "B", "x-2", "1,00"), Line("A", "A", "X-1", "1,00"),
             Line("A", "A", "x-2", "1,00")},
            {{"1", "A", "A", "2.00"}, {"2", "b", "B", "1.00"}},
            {{"1", "1", "X-1", "1.00"}, {"1", "2", "x-2", "1.00"}, {"2", "1", "x-2", "1.00"}}},
        TExactCase{"SameTextStillMerges",
                   {Line("111", "A", "Č-1", "1,00"), Line("111", "A", "Č-1", "2,00")},
                   {{"1", "111", "A", "3.00"}},
                   {{"1", "1", "Č-1", "3.00"}}}),
    [](const auto& info) { return std::string(info.param.Title); });

// A customer whose lines carry different names is named as its first line that has one: a
// ledger often names the customer on one of its lines only.
TEST_F(CalcTest, CustomerIsNamedAsItsFirstLineWithAName) {
  ASSERT_TRUE(
      CalculateLines({Line("111", "Zadnji naziv", "2", "1,00"),
                      Line("111", "Drugi naziv", "1", "1,00"),
                      Line("111", "Ažurirani naziv", "3", "1,00"), Line("11", "", "1", "1,00"),
                      Line("11", "Susjed", "2", "1,00"), Line("12", "", "1", "1,00")})
          .IsDone());
  EXPECT_EQ(Select(QStringLiteral("select K3, K4 from KUPAC order by K1")),
            (TTable{{"11", "Susjed"}, {"111", "Zadnji naziv"}, {"12", ""}}));
}

}  // namespace
