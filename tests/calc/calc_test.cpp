#include "calc/calc.h"

#include <gtest/gtest.h>

#include "calc_fixture.h"
#include "util/fw_error.h"

namespace {

using TTable = std::vector<QStringList>;

const QString kKupac =
    QStringLiteral("select K1, K2, K3, K4, K5, K6, K7, K8, K9 from KUPAC order by K1");
const QString kCopy = QStringLiteral(
    "select K1, K2, K3, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10 from RACUN_COPY order by K1, R1");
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

TEST_F(CalcTest, StopIsSeenAtTheNextHundredthCustomer) {
  SetCutOff(QStringLiteral("31.3.2024"));
  std::vector<TInvoiceLine> lines;
  for (int i = 1; i <= 1000; ++i)
    lines.push_back({"1", QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), "K", "R",
                     "1.1.2024", "1.3.2024", "", "1,00", "0,25", "0,00"});
  AddLines(lines);
  WriteDb();
  prog_.Prompts.Statuses.clear();
  // STOP is clicked while customer 250 is worked on; the click is only delivered when the
  // step next lets events through.
  int inactiveDuringLoop = -1;
  prog_.Prompts.OnEvents = [&] {
    if (inactiveDuringLoop < 0) inactiveDuringLoop = InactiveIndexes();
    if (core_->Status().mid(6).toInt() >= 250) core_->StopRequested = true;
  };
  CalculateReport(*core_);

  EXPECT_EQ(prog_.Prompts.Statuses, (QStringList{"Kupac 100", "Kupac 200", "Kupac 300"}));
  EXPECT_EQ(Select(QStringLiteral("select count(*), min(K1), max(K1) from KUPAC")),
            (TTable{{"300", "1", "300"}}));
  EXPECT_EQ(Count(QStringLiteral("RACUN_COPY")), 300);
  EXPECT_EQ(Select(QStringLiteral("select R6, R7, R8 from TIJELO")),
            (TTable{{"300.00", "75.00", "375.00"}}));
  EXPECT_EQ(
      Select(QStringLiteral("select count(*) from RACUN_COPY where R8 is null or R5 is null")),
      (TTable{{"0"}}));
  EXPECT_EQ(core_->Log().last(), QStringLiteral("DB calculate -------------"));
  // The indexes of KUPAC and RACUN_COPY are rebuilt once after the loop, not kept row by row.
  EXPECT_EQ(inactiveDuringLoop, 8);
  EXPECT_EQ(InactiveIndexes(), 0);
}

TEST_F(CalcTest, CustomerWithoutTaxNumberKindGetsNoInvoices) {
  SetCutOff(QStringLiteral("31.3.2024"));
  AddLines({
      {"", "", "Bez broja", "X-1", "1.1.2024", "1.2.2024", "", "50,00", "0,00", "0,00"},
      {"1", "222", "S brojem", "Y-1", "1.1.2024", "1.2.2024", "", "10,00", "2,50", "0,00"},
  });
  WriteDb();
  CalculateReport(*core_);
  // K2 empty is passed as 0 and matches nothing: empty name, zero totals, no invoice copies.
  EXPECT_EQ(Select(kKupac),
            (TTable{{"1", "0", "", "", "0.00", "0.00", "0.00", "0.00", "0.00"},
                    {"2", "1", "222", "S brojem", "10.00", "2.50", "12.50", "0.00", "12.50"}}));
  EXPECT_EQ(Select(QStringLiteral("select K1, R2 from RACUN_COPY")), (TTable{{"2", "Y-1"}}));
  EXPECT_EQ(Select(QStringLiteral("select R6 from TIJELO")), (TTable{{"10.00"}}));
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
  EXPECT_THROW(CalculateReport(*core_), TKavrelError);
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

}  // namespace
