// The whole road from generated e-invoices and statements: every total of the report against
// what the generator computed on its own, every payment it left unplaced named.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>

#include "app/cli.h"
#include "testsupport.h"

namespace {

// What one command run left behind. Code starts at -1, a value none of the tests expects from
// RunCli.
struct TRun {
  int Code = -1;
  QString Out, Err;
};

// Calls RunCli in this process rather than starting the program, with its two output streams
// writing into the strings of the result.
TRun Cli(TTempProgram& prog, const QStringList& args) {
  TRun r;
  QTextStream out(&r.Out), err(&r.Err);
  r.Code = RunCli(prog.ProgramPath(), args, out, err);
  // The streams buffer their text, and the result is handed over before they are destroyed.
  // Without the flushes the end of the output could be missing from it.
  out.flush();
  err.flush();
  return r;
}

// Has the generator fill dir for the given seed and returns the figures it computed itself. Each
// failure gives an empty object, which the caller must check before using any key.
QJsonObject Generate(const QString& dir, int seed) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KAVREL_EINVOICE_GENERATOR), dir,
                                               QStringLiteral("--seed"), QString::number(seed)});
  // waitForFinished is false both when the process can't start and when it takes longer than two
  // minutes, so the exit code is looked at once the process has really ended.
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    ADD_FAILURE() << "generator: " << p.readAllStandardError().toStdString();
    return {};
  }
  QFile f(dir + QStringLiteral("/expected.json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Finds the first line whose text before the first tab equals name and returns everything after
// that tab.
QString SummaryValue(const QString& out, const QString& name) {
  for (const QString& line : out.split(QLatin1Char('\n')))
    if (line.section(QLatin1Char('\t'), 0, 0) == name) return line.section(QLatin1Char('\t'), 1);
  return QStringLiteral("(none)");
}

QString Local(const QString& amount) {
  // "1234.50" -> "1.234,50", as the findings write amounts.
  QString whole = amount.section(QLatin1Char('.'), 0, 0);
  // Works from the right, so a point already inserted never shifts the places still to come:
  // 1234567 becomes 1234.567 and then 1.234.567. With three digits or fewer the loop doesn't run.
  for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char('.'));
  return whole + QLatin1Char(',') + amount.section(QLatin1Char('.'), 1);
}

class EInvoiceRoad : public testing::TestWithParam<int> {};

TEST_P(EInvoiceRoad, TotalsMatchTheIndependentComputation) {
  TTempProgram prog;
  const QString dir = prog.Path(QStringLiteral("gen"));
  QDir().mkpath(dir);
  const QJsonObject expected = Generate(dir, GetParam());
  ASSERT_FALSE(expected.isEmpty());
  const QString out = prog.Path(QStringLiteral("out.xml"));
  // Both dates come from the generator's own results, so the two computations answer for the same
  // days. The single --izvodi takes two statement files, one after the other.
  const TRun r = Cli(
      prog,
      {QStringLiteral("report"), QStringLiteral("--e-racuni"), dir + QStringLiteral("/racuni"),
       QStringLiteral("--izvodi"), dir + QStringLiteral("/izvod-02.xml"),
       dir + QStringLiteral("/izvod-08.xml"), QStringLiteral("--na-dan"),
       expected[QStringLiteral("na_dan")].toString(), QStringLiteral("--nisu-naplaceni-do"),
       expected[QStringLiteral("nisu_naplaceni_do")].toString(), QStringLiteral("--sastavio-ime"),
       QStringLiteral("Marija"), QStringLiteral("--sastavio-prezime"), QStringLiteral("Babić"),
       QStringLiteral("-o"), out, QStringLiteral("--force")});
  // Code 2 is the answer to wrong usage, as EInvoiceCli below shows, and would mean that this
  // argument list is at fault. Any other code goes on to the next check, which requires the totals
  // to have been printed.
  ASSERT_NE(r.Code, 2) << r.Err.toStdString();
  ASSERT_TRUE(r.Out.contains(QStringLiteral("UkupanIznosRacunaObrasca"))) << r.Err.toStdString();
  // Pairs the name of a row in the printed summary with the generator's key for the same total.
  // The two are compared as text, so the decimals must agree as well, and the generator has to
  // write these totals as JSON strings: toString() gives an empty string for a number.
  const std::pair<const char*, const char*> totals[] = {{"UkupanIznosRacunaObrasca", "R6"},
                                                        {"UkupanIznosPdvObrasca", "R7"},
                                                        {"UkupanIznosRacunaSPdvObrasca", "R8"},
                                                        {"UkupniPlaceniIznosRacunaObrasca", "R9"},
                                                        {"NeplaceniIznosRacunaObrasca", "R10"}};
  for (const auto& [name, key] : totals)
    EXPECT_EQ(SummaryValue(r.Out, QLatin1String(name)), expected[QLatin1String(key)].toString())
        << name << "\n"
        << r.Err.toStdString();
  // Unlike the totals, the count is a JSON number and has to be turned into text first. The colon
  // is part of the row's name.
  EXPECT_EQ(SummaryValue(r.Out, QStringLiteral("Ukupno računa:")),
            QString::number(expected[QStringLiteral("invoices")].toInt()));
  // Every payment the generator left unplaced is named with its amount.
  for (const QJsonValue u : expected[QStringLiteral("unmatched")].toArray()) {
    // The generator writes 1234.50, while the finding reads 1.234,50 EUR.
    const QString amount = Local(u.toObject()[QStringLiteral("amount")].toString());
    EXPECT_TRUE(r.Err.contains(amount + QStringLiteral(" EUR"))) << amount.toStdString();
  }
  // And nothing else: the other payments all found their invoices.
  EXPECT_EQ(r.Err.count(QStringLiteral(": uplata od ")),
            expected[QStringLiteral("unmatched")].toArray().size())
      << r.Err.toStdString();
  // The form's totals are the calculation's own: no total is "given" to compare with.
  EXPECT_FALSE(r.Err.contains(QStringLiteral("razlikuje se od zbroja"))) << r.Err.toStdString();
  // The file the road wrote is the official schema's.
  EXPECT_EQ(ValidateAgainstSchema(out), QString()) << r.Err.right(3000).toStdString();
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray xml = written.readAll();
  EXPECT_TRUE(xml.contains(expected[QStringLiteral("seller_oib")].toString().toUtf8()));
  // The surname went in as a command argument; finding these bytes shows that its last letter
  // reached the file as UTF-8.
  EXPECT_TRUE(xml.contains("<Prezime>Babić</Prezime>"));
}

// Each seed is a full run with its own generated folder.
INSTANTIATE_TEST_SUITE_P(Seeds, EInvoiceRoad, testing::Values(7, 11));

TEST(EInvoiceCli, WrongUsageIsNamed) {
  TTempProgram prog;
  // The reporting date is given but the second required date is not; the message must name the
  // missing option.
  const TRun a = Cli(prog, {QStringLiteral("report"), QStringLiteral("--e-racuni"), prog.Root(),
                            QStringLiteral("--na-dan"), QStringLiteral("2026-03-31")});
  EXPECT_EQ(a.Code, 2);
  EXPECT_TRUE(a.Err.contains(QStringLiteral("--nisu-naplaceni-do"))) << a.Err.toStdString();
  const TRun b = Cli(prog, {QStringLiteral("check"), QStringLiteral("--e-racuni"), prog.Root(),
                            QStringLiteral("--na-dan"), QStringLiteral("31.13.2026")});
  EXPECT_EQ(b.Code, 2);
  // A folder without e-invoices: a failure that says so, no totals.
  const TRun c = Cli(prog, {QStringLiteral("check"), QStringLiteral("--e-racuni"), prog.Root(),
                            QStringLiteral("--na-dan"), QStringLiteral("2026-03-31"),
                            QStringLiteral("--nisu-naplaceni-do"), QStringLiteral("2026-04-20")});
  // The usage is right this time, so the code is 1 and not 2: callers can tell a bad command from
  // a folder with nothing to read.
  EXPECT_EQ(c.Code, 1);
  EXPECT_TRUE(c.Err.contains(QStringLiteral("nema e-računa"))) << c.Err.toStdString();
}

}  // namespace
