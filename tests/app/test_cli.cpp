// The command line, in-process and as the built program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include "app/cli.h"
#include "testsupport.h"

namespace {

struct TCliRun {
  int code = -1;
  QString out;
  QString err;
};

TCliRun Cli(TTempProgram& prog, const QStringList& args) {
  TCliRun r;
  QTextStream out(&r.out), err(&r.err);
  r.code = RunCli(prog.ProgramPath(), args, out, err);
  out.flush();
  err.flush();
  return r;
}

TEST(Cli, ReportPrintsTheSummaryAndWritesAValidFile) {
  TTempProgram prog;
  const QString out = prog.Path(QStringLiteral("out.xml"));
  const TCliRun r = Cli(
      prog, {QStringLiteral("report"), prog.ProgramFolder() + QStringLiteral("data/primjer.xml"),
             QStringLiteral("-o"), out});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList rows = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 9) << r.out.toStdString();
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("UkupanIznosRacunaObrasca\t")));
  EXPECT_TRUE(rows[7].startsWith(QStringLiteral("Ukupno računa:\t")));
  // Values with a decimal point, two decimals.
  EXPECT_TRUE(rows[0].section('\t', 1).contains(
      QRegularExpression(QStringLiteral("^-?[0-9]+\\.[0-9]{2}$"))));
  // Counts are whole numbers.
  EXPECT_TRUE(rows[7].section('\t', 1).contains(QRegularExpression(QStringLiteral("^[0-9]+$"))))
      << rows[7].toStdString();
  EXPECT_TRUE(rows[8].section('\t', 1).contains(QRegularExpression(QStringLiteral("^[0-9]+$"))))
      << rows[8].toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("DB calculate -------------")));
  EXPECT_EQ(ValidateAgainstSchema(out), QString());
}

TEST(Cli, BadInputsEndWithExitCodeOne) {
  TTempProgram prog;
  const QString broken = WriteBytes(prog.Path(QStringLiteral("broken.xml")), "<a><b>");
  const QString binary =
      WriteBytes(prog.Path(QStringLiteral("binary.xml")), QByteArray("\x00\x01\x02\xff", 4));
  const QString empty = WriteBytes(prog.Path(QStringLiteral("empty.xml")), "");
  const QString notWorkbook = WriteBytes(prog.Path(QStringLiteral("tekst.xlsx")), "just text");
  const QString odd = WriteBytes(prog.Path(QStringLiteral("a.txt")), "x");
  const struct {
    QStringList args;
    const char* why;
  } cases[] = {
      {{QStringLiteral("report"), prog.Path(QStringLiteral("nema.xml"))}, "missing file"},
      {{QStringLiteral("report"), prog.Root()}, "a folder"},
      {{QStringLiteral("report"), broken}, "not well-formed"},
      {{QStringLiteral("report"), binary}, "binary"},
      {{QStringLiteral("report"), empty}, "empty"},
      {{QStringLiteral("report"), notWorkbook}, "not a workbook"},
      {{QStringLiteral("report"), odd}, "unknown type"},
      {{QStringLiteral("validate"), broken}, "validate a broken file"},
  };
  for (const auto& c : cases) {
    const TCliRun r = Cli(prog, c.args);
    EXPECT_EQ(r.code, 1) << c.why;
    EXPECT_FALSE((r.err + r.out).trimmed().isEmpty()) << c.why;
  }
}

// A typo in a script must end at once with the usage, never open a window or do something
// else; an empty file name is no file name.
TEST(Cli, WrongUsageEndsWithTheUsageAndExitCodeTwo) {
  TTempProgram prog;
  const QString sample = prog.ProgramFolder() + QStringLiteral("data/primjer.xml");
  const struct {
    QStringList args;
    const char* why;
  } cases[] = {
      {{QStringLiteral("frobnicate")}, "unknown command"},
      {{QStringLiteral("--versoin")}, "unknown option as command"},
      {{QStringLiteral("report")}, "no input"},
      {{QStringLiteral("report"), sample, QStringLiteral("-o")}, "-o without a name"},
      {{QStringLiteral("report"), sample, QStringLiteral("-o"), QString()},
       "-o with an empty name"},
      {{QStringLiteral("report"), sample, QStringLiteral("--pdf"), QStringLiteral(" ")},
       "--pdf blank"},
      {{QStringLiteral("report"), sample, QStringLiteral("--frob")}, "unknown option"},
      {{QStringLiteral("report"), sample, sample}, "two inputs"},
      {{QStringLiteral("template")}, "template without -o"},
      {{QStringLiteral("template"), QStringLiteral("-o"), QString()}, "template -o empty"},
      {{QStringLiteral("validate")}, "validate without a file"},
  };
  for (const auto& c : cases) {
    const TCliRun r = Cli(prog, c.args);
    EXPECT_EQ(r.code, 2) << c.why;
    EXPECT_TRUE(r.err.contains(QStringLiteral("Usage:"))) << c.why << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << c.why;
  }
  // Nothing was written for the empty names.
  EXPECT_TRUE(QDir(prog.Root())
                  .entryList({QStringLiteral("*.xml"), QStringLiteral("*.pdf")}, QDir::Files)
                  .isEmpty());
}

TEST(Cli, HelpAndVersion) {
  TTempProgram prog;
  for (const QString& h : {QStringLiteral("--help"), QStringLiteral("-h")}) {
    const TCliRun r = Cli(prog, {h});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("kavrel report"))) << h.toStdString();
  }
  const TCliRun v = Cli(prog, {QStringLiteral("--version")});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, QStringLiteral("Kavrel 2.2\n"));
  EXPECT_TRUE(IsCliInvocation({QStringLiteral("frobnicate")}));
  EXPECT_TRUE(IsCliInvocation({QStringLiteral("--version")}));
  EXPECT_FALSE(IsCliInvocation({}));
  EXPECT_FALSE(IsCliInvocation({QStringLiteral("--screenshot"), QStringLiteral("x.png")}));
  // A report file alone opens the window on it; a missing one is a usage error.
  const QString sample = prog.ProgramFolder() + QStringLiteral("data/primjer.xml");
  EXPECT_FALSE(IsCliInvocation({sample}));
  EXPECT_TRUE(IsCliInvocation({prog.Path(QStringLiteral("nema.xml"))}));
}

// The sample with one change: the text `from` (which must occur) replaced by `to`.
QString SampleWith(TTempProgram& prog, const QString& name, const QByteArray& from,
                   const QByteArray& to) {
  QByteArray xml = ReadAll(prog.ProgramFolder() + QStringLiteral("data/primjer.xml"));
  EXPECT_TRUE(xml.contains(from)) << from.constData();
  xml.replace(from, to);
  return WriteBytes(prog.Path(name), xml);
}

// The pre-filing check on the command line: each finding one line on standard error,
// naming the value; an error means exit 1 and no file unless --force; warnings go through.
TEST(Cli, CheckFindingsDecideExitCodeAndFiles) {
  TTempProgram prog;
  const QString clean = prog.ProgramFolder() + QStringLiteral("data/primjer.xml");
  const struct {
    const char* name;
    QByteArray from, to;
    const char* expect;  // a fragment of a finding line
    bool error;
  } cases[] = {
      {"oib.xml", "<K3>48271639504</K3>", "<K3>48271639505</K3>", "48271639505", true},
      {"telefon.xml", "<Telefon>+38531200300</Telefon>", "<Telefon>01/123-456</Telefon>",
       "01/123-456", true},
      {"negativno.xml", "<R6>3840.00</R6>", "<R6>-3840.00</R6>", "-3840", true},
      {"dospijece.xml", "<R4>2024-01-03</R4>", "<R4>2024-05-03</R4>", "UPOZORENJE", false},
      // The file's own total of a customer is not the sum of its invoices.
      {"zbroj.xml", "<K5>7325.60</K5>", "<K5>7335.60</K5>",
       "\"7335,60\" razlikuje se od zbroja računa kupca (7325,60)", false},
      // The taxpayer is named by a name or by a first and last name, never by none or both.
      {"bez_naziva.xml", "<Naziv>Papirnica Lipovac d.o.o.</Naziv>", "",
       "Naziv obveznika: nije upisan, a nisu ni ime i prezime", true},
      {"samo_ime.xml", "<Naziv>Papirnica Lipovac d.o.o.</Naziv>", "<Ime>Ivana</Ime>",
       "Prezime obveznika: nije upisano", true},
      {"naziv_i_ime.xml", "<Naziv>Papirnica Lipovac d.o.o.</Naziv>",
       "<Ime>Ivana</Ime><Prezime>Lipovac</Prezime><Naziv>Papirnica Lipovac d.o.o.</Naziv>",
       "upisani su i naziv i ime ili prezime (Ivana Lipovac)", true},
  };
  for (const auto& c : cases) {
    const QString in = SampleWith(prog, QString::fromLatin1(c.name), c.from, c.to);
    const QString out = prog.Path(QStringLiteral("out_") + QString::fromLatin1(c.name));
    const TCliRun r = Cli(prog, {QStringLiteral("report"), in, QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, c.error ? 1 : 0) << c.name << r.err.toStdString();
    EXPECT_EQ(QFile::exists(out), !c.error) << c.name;
    bool named = false;
    for (const QString& line : r.err.split('\n'))
      named = named || ((line.startsWith(QStringLiteral("GREŠKA")) ||
                         line.startsWith(QStringLiteral("UPOZORENJE"))) &&
                        line.contains(QString::fromUtf8(c.expect)));
    EXPECT_TRUE(named) << c.name << r.err.toStdString();
    if (c.error) {
      // Forced: written all the same, still exit 1.
      const TCliRun f = Cli(prog, {QStringLiteral("report"), in, QStringLiteral("-o"), out,
                                   QStringLiteral("--force")});
      EXPECT_EQ(f.code, 1) << c.name;
      EXPECT_TRUE(QFile::exists(out)) << c.name;
    } else {
      EXPECT_EQ(ValidateAgainstSchema(out), QString()) << c.name;
    }
    // check: the same verdict, nothing written, no totals on standard output.
    const TCliRun k = Cli(prog, {QStringLiteral("check"), in});
    EXPECT_EQ(k.code, c.error ? 1 : 0) << c.name;
    EXPECT_TRUE(k.out.isEmpty()) << c.name;
  }
  const TCliRun ok = Cli(prog, {QStringLiteral("check"), clean});
  EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
  EXPECT_FALSE(ok.err.contains(QStringLiteral("GREŠKA"))) << ok.err.toStdString();
}

// A sole trader files as a natural person: a first and last name instead of a name, carried
// from the file read to the file written, and nothing to find about it.
TEST(Cli, TaxpayerWhoIsANaturalPersonIsFiled) {
  TTempProgram prog;
  const QString in =
      SampleWith(prog, QStringLiteral("obrt.xml"), "<Naziv>Papirnica Lipovac d.o.o.</Naziv>",
                 "<Ime>Ivana</Ime>\n      <Prezime>Lipovac</Prezime>");
  const QString out = prog.Path(QStringLiteral("obrt_out.xml"));
  const TCliRun r = Cli(prog, {QStringLiteral("report"), in, QStringLiteral("-o"), out});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("obveznika"))) << r.err.toStdString();
  EXPECT_EQ(ValidateAgainstSchema(out), QString());
  const QByteArray written = ReadAll(out);
  const qsizetype taxpayer = written.indexOf("<PorezniObveznik>");
  const QByteArray block = written.mid(taxpayer, written.indexOf("</PorezniObveznik>") - taxpayer);
  EXPECT_TRUE(block.contains("<Ime>Ivana</Ime>")) << block.constData();
  EXPECT_TRUE(block.contains("<Prezime>Lipovac</Prezime>")) << block.constData();
  EXPECT_FALSE(block.contains("<Naziv>")) << block.constData();
  // The printed report names the person where a company's name would stand.
  const QString pdf = prog.Path(QStringLiteral("obrt.pdf"));
  ASSERT_EQ(Cli(prog, {QStringLiteral("report"), in, QStringLiteral("--pdf"), pdf}).code, 0);
  QString text;
  ASSERT_EQ(RunCommand(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &text), 0);
  EXPECT_TRUE(text.contains(QStringLiteral("Ivana Lipovac"))) << text.toStdString();
}

// Money is exact from the file to the file and to standard output, whatever its size: a
// total of 16 digits is written to the cent (a double keeps 15) and refused by name, as is
// an amount beyond what the form holds; none is rounded to fit or read as 0.
TEST(Cli, LargeTotalsAreExactToTheCentAndRefusedByName) {
  TTempProgram prog;
  QByteArray xml = ReadAll(prog.ProgramFolder() + QStringLiteral("data/primjer.xml"));
  // The first two invoices of the first customer: 9 999 999 999 999,99 + 0,03.
  ASSERT_TRUE(xml.contains("<R6>3840.00</R6>") && xml.contains("<R6>1275.60</R6>"));
  xml.replace("<R6>3840.00</R6>", "<R6>9999999999999.99</R6>");
  xml.replace("<R6>1275.60</R6>", "<R6>0.03</R6>");
  const QString in = WriteBytes(prog.Path(QStringLiteral("velik.xml")), xml);
  const QString out = prog.Path(QStringLiteral("velik_out.xml"));
  const TCliRun r = Cli(
      prog, {QStringLiteral("report"), in, QStringLiteral("-o"), out, QStringLiteral("--force")});
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  // 47127,50 of the sample, less the two amounts replaced, plus the two new ones.
  const char* formTotal = "10000000042011.92";
  const char* customerTotal = "10000000002210.02";  // 7325,60 - 3840,00 - 1275,60 + ...
  EXPECT_TRUE(r.out.contains(QStringLiteral("UkupanIznosRacunaObrasca\t%1\n").arg(formTotal)))
      << r.out.toStdString();
  const QByteArray written = ReadAll(out);
  EXPECT_TRUE(written.contains(QByteArray("<UkupanIznosRacunaObrasca>") + formTotal))
      << written.left(4000).constData();
  EXPECT_TRUE(written.contains(QByteArray("<K5>") + customerTotal));
  auto named = [&](const QString& err, const QString& value) {
    for (const QString& line : err.split('\n'))
      if (line.startsWith(QStringLiteral("GREŠKA")) && line.contains(value) &&
          line.contains(QStringLiteral("više od 15 znamenki")))
        return true;
    return false;
  };
  EXPECT_TRUE(named(r.err, QStringLiteral("10000000042011,92"))) << r.err.toStdString();
  EXPECT_TRUE(named(r.err, QStringLiteral("10000000002210,02"))) << r.err.toStdString();

  // An amount beyond what the form holds is refused as typed, never taken as 0 in silence.
  const QString huge = SampleWith(prog, QStringLiteral("prevelik.xml"), "<R6>3840.00</R6>",
                                  "<R6>100000000000000000.00</R6>");
  const TCliRun h = Cli(prog, {QStringLiteral("check"), huge});
  EXPECT_EQ(h.code, 1);
  EXPECT_TRUE(named(h.err, QStringLiteral("100000000000000000.00"))) << h.err.toStdString();
}

// A rule's finding names the place the user finds the invoice: the workbook's sheet and row
// as the spreadsheet shows them, or the XML line where the invoice starts.
TEST(Cli, FindingsNameTheSheetRowOrLine) {
  TTempProgram prog;
  const struct {
    const char* file;
    const char* place;
  } cases[] = {{"data/primjer.xlsx", "UPOZORENJE Racuni, red 23, "},
               {"data/primjer.xml", "UPOZORENJE redak 345, "}};
  for (const auto& c : cases) {
    const TCliRun r =
        Cli(prog, {QStringLiteral("check"), prog.ProgramFolder() + QString::fromLatin1(c.file)});
    EXPECT_EQ(r.code, 0) << c.file;
    EXPECT_TRUE(
        r.err.contains(QString::fromUtf8(c.place) +
                       QStringLiteral("kupac 2, Tehnoservis Ćosić j.d.o.o., račun 2024-0203")))
        << c.file << r.err.toStdString();
  }
}

// validate applies the official schema to a document without a DTD and names the line.
TEST(Cli, ValidateAppliesTheOfficialSchema) {
  TTempProgram prog;
  const QString good = prog.ProgramFolder() + QStringLiteral("data/primjer.xml");
  EXPECT_EQ(Cli(prog, {QStringLiteral("validate"), good}).code, 0);
  const QString bad = SampleWith(prog, QStringLiteral("los.xml"), "<Telefon>+38531200300</Telefon>",
                                 "<Telefon>01/123-456</Telefon>");
  const TCliRun r = Cli(prog, {QStringLiteral("validate"), bad});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("redak 32"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("01/123-456"))) << r.out.toStdString();
}

// A file that is no report is refused by name, never taken as a report of zeros.
TEST(Cli, WellFormedXmlThatIsNoReportIsRefused) {
  TTempProgram prog;
  const QString other = WriteBytes(prog.Path(QStringLiteral("druga.xml")),
                                   "<?xml version=\"1.0\"?><Narudzba><Kupac>x</Kupac></Narudzba>");
  const TCliRun r = Cli(prog, {QStringLiteral("report"), other});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("OPZ-STAT-1"))) << r.err.toStdString();
}

TEST(Cli, ValidatePrintsErrorsInTwoLines) {
  TTempProgram prog;
  const QString bad =
      WriteBytes(prog.Path(QStringLiteral("dtd.xml")),
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b (#PCDATA)>]>\n"
                 "<a><c/></a>\n");
  const TCliRun r = Cli(prog, {QStringLiteral("validate"), bad});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("Line: [0-9]+,[0-9]+\\nError: "))))
      << r.out.toStdString();
  const QString good =
      WriteBytes(prog.Path(QStringLiteral("good.xml")),
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]>\n<a>x</a>\n");
  EXPECT_EQ(Cli(prog, {QStringLiteral("validate"), good}).code, 0);
}

TEST(Cli, BuiltProgramExitCodes) {
  TTempProgram prog;
  const QString kavrel = ProgramDir() + QStringLiteral("/kavrel");
  QString out;
  EXPECT_EQ(RunCommand(kavrel, {QStringLiteral("--help")}, &out), 0);
  EXPECT_TRUE(out.contains(QStringLiteral("kavrel report")));
  EXPECT_EQ(RunCommand(kavrel, {QStringLiteral("frobnicate")}, &out), 2);
  EXPECT_TRUE(out.contains(QStringLiteral("Usage:")));
  // No notes of Qt's about the environment on the command line (Qt warns when there is no
  // runtime folder, as under cron or sudo).
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(RunCommand(kavrel, {QStringLiteral("--version")}, &out), 0);
  EXPECT_EQ(out.trimmed(), QStringLiteral("Kavrel 2.2"));
  EXPECT_EQ(
      RunCommand(kavrel, {QStringLiteral("report"), prog.Path(QStringLiteral("nema.xml"))}, &out),
      1);
  EXPECT_TRUE(out.contains(QStringLiteral("Datoteka ne postoji!")));
  const QString pdf = prog.Path(QStringLiteral("r.pdf"));
  EXPECT_EQ(
      RunCommand(kavrel,
                 {QStringLiteral("report"), ProgramDir() + QStringLiteral("/data/primjer.xml"),
                  QStringLiteral("--pdf"), pdf},
                 &out),
      0)
      << out.toStdString();
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
}

}  // namespace
