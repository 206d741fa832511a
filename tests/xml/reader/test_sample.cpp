// data/primjer.xml, the sample report the program ships: valid against the official
// schema, read into every table, and its totals consistent with the report's rules.
#include <QDate>
#include <QRegularExpression>
#include <array>
#include <map>
#include <set>

#include "calc/summary.h"
#include "readertest.h"

namespace {

// Amounts in cents, so that sums compare exactly.
qint64 Cents(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^(-?)(\\d+)\\.(\\d\\d)$"));
  const auto m = re.match(s);
  EXPECT_TRUE(m.hasMatch()) << S(s);
  if (!m.hasMatch()) return 0;
  const qint64 v = m.captured(2).toLongLong() * 100 + m.captured(3).toLongLong();
  return m.captured(1).isEmpty() ? v : -v;
}

class SampleTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    file_ = CopyFixture(QStringLiteral("data/primjer.xml"), prog_.Path("primjer.xml"));
    ASSERT_TRUE(LoadXmlReport(*core_, file_, &tree_).IsDone());
    FillSummaryFromDataset(*core_);  // the caller's part of a load
  }
  QString file_;
};

TEST_F(SampleTest, ValidatesAgainstTheOfficialSchema) {
  EXPECT_EQ(ValidateAgainstSchema(file_), QString());
}

TEST_F(SampleTest, FillsEveryTableWithoutComplaints) {
  const QStringList expected = {
      "XML Load Kupac 7",           "XML Load Racun 22", "XML Load Metapodaci 1",
      "XML Load Zaglavlje 1",       "XML Load Tijelo 1", "XML Load Razdoblje 1",
      "XML Load PorezniObveznik 1", "XML Load Adresa 1", "XML Load IzvjesceSastavio 1",
      "XML Load -------------"};
  EXPECT_EQ(core_->Log(), expected) << S(core_->Log());
  EXPECT_EQ(Cell("Metapodaci", 0, "Uskladjenost"), "ObrazacOPZ-v1-0");
  EXPECT_EQ(Cell("Zaglavlje", 0, "NisuNaplaceniDo"), "2024-04-20");
  EXPECT_EQ(Cell("Razdoblje", 0, "DatumDo"), "2024-03-31");
  EXPECT_EQ(Cell("PorezniObveznik", 0, "OIB"), "52039174864");
  EXPECT_EQ(Cell("Adresa", 0, "Mjesto"), "Osijek");
  EXPECT_EQ(Cell("IzvjesceSastavio", 0, "Prezime"), QString::fromUtf8("Babić"));
  // Every field of every single-row table is filled, but for the taxpayer's first and last
  // name: the sample's taxpayer is a company, named by its name instead.
  for (const char* t : {"Metapodaci", "Zaglavlje", "Tijelo", "Razdoblje", "PorezniObveznik",
                        "Adresa", "IzvjesceSastavio"})
    for (const auto& f : Table(t).Fields)
      EXPECT_EQ(Cell(t, 0, f->Name).isEmpty(),
                QLatin1String(t) == QLatin1String("PorezniObveznik") &&
                    (f->Name == QLatin1String("Ime") || f->Name == QLatin1String("Prezime")))
          << t << "." << S(f->Name);
}

TEST_F(SampleTest, HasTheCasesTheSampleIsMeantToShow) {
  QString names;
  bool ampersand = false;
  for (int i = 0; i < Rows("Kupac"); ++i) {
    names += Cell("Kupac", i, "K4");
    ampersand = ampersand || Cell("Kupac", i, "K4").contains('&');
  }
  for (const char* ch : {"č", "ć", "đ", "š", "ž"})
    EXPECT_TRUE(names.contains(QString::fromUtf8(ch), Qt::CaseInsensitive)) << ch;
  EXPECT_TRUE(ampersand);

  const QDate cutOff = QDate::fromString(Cell("Zaglavlje", 0, "NisuNaplaceniDo"), Qt::ISODate);
  std::set<std::pair<QString, QString>> seen;
  bool duplicate = false;
  bool dueAfterCutOff = false;
  for (int i = 0; i < Rows("Racun"); ++i) {
    const bool fresh = seen.insert({Cell("Racun", i, "K3"), Cell("Racun", i, "R2")}).second;
    duplicate = duplicate || !fresh;
    const QDate due = QDate::fromString(Cell("Racun", i, "R4"), Qt::ISODate);
    ASSERT_TRUE(due.isValid());
    dueAfterCutOff = dueAfterCutOff || due > cutOff;
    // Days of delay as the calculation counts them; the schema allows no negative value.
    EXPECT_EQ(Cell("Racun", i, "R5").toInt(), std::max<qint64>(0, due.daysTo(cutOff))) << i;
  }
  EXPECT_TRUE(duplicate);
  EXPECT_TRUE(dueAfterCutOff);
  EXPECT_GE(Rows("Kupac"), 6);
  EXPECT_GE(static_cast<int>(seen.size()), 20);
}

TEST_F(SampleTest, TotalsFollowTheReportRules) {
  // Per invoice: R8 = R6 + R7, R10 = R8 - R9. Per customer (K1 copied into its invoices):
  // K5..K9 = sums of R6..R10. Form: the Tijelo totals = sums over all invoices.
  std::map<QString, std::array<qint64, 5>> perCustomer;
  std::array<qint64, 5> form{};
  for (int i = 0; i < Rows("Racun"); ++i) {
    std::array<qint64, 5> r;
    for (int k = 0; k < 5; ++k) r[k] = Cents(Cell("Racun", i, QStringLiteral("R%1").arg(6 + k)));
    EXPECT_EQ(r[2], r[0] + r[1]) << "R8, invoice row " << i;
    EXPECT_EQ(r[4], r[2] - r[3]) << "R10, invoice row " << i;
    auto& c = perCustomer[Cell("Racun", i, "K1")];
    for (int k = 0; k < 5; ++k) {
      c[k] += r[k];
      form[k] += r[k];
    }
  }
  ASSERT_EQ(static_cast<int>(perCustomer.size()), Rows("Kupac"));
  for (int i = 0; i < Rows("Kupac"); ++i) {
    const auto& c = perCustomer[Cell("Kupac", i, "K1")];
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(Cents(Cell("Kupac", i, QStringLiteral("K%1").arg(5 + k))), c[k])
          << "customer " << i << " K" << 5 + k;
  }
  const char* totals[] = {"UkupanIznosRacunaObrasca", "UkupanIznosPdvObrasca",
                          "UkupanIznosRacunaSPdvObrasca", "UkupniPlaceniIznosRacunaObrasca",
                          "NeplaceniIznosRacunaObrasca"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Cents(Cell("Tijelo", 0, totals[k])), form[k]) << totals[k];

  // The summary shows the totals that were read.
  ASSERT_EQ(core_->Summary.RecordCount(), 7);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(core_->Summary.Rows[k].Naziv, totals[k]);
    ASSERT_TRUE(core_->Summary.Rows[k].Vrijednost.has_value());
    EXPECT_EQ(qRound64(*core_->Summary.Rows[k].Vrijednost * 100), form[k]);
  }
}

}  // namespace
