// The official schema on documents: every error traced to the customer, the invoice, the
// field's caption and the value, one finding per fault; no network, ever.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <QFile>
#include <QTemporaryDir>

#include "expect_finding.h"
#include "testsupport.h"
#include "xml/schema/schemacheck.h"

using namespace kavrel;

namespace {

const QString kSchema = QStringLiteral(KAVREL_SCHEMA);

QByteArray Sample() { return ReadAll(SourceDir() + "/data/primjer.xml"); }

// The document as a file on disk, validated as `kavrel validate` does.
Findings ValidatedAsFile(const QByteArray& doc) {
  QTemporaryDir dir;
  const QString path = dir.filePath("opz.xml");
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(doc) == doc.size());
  out.close();
  return ValidateFileAgainstSchema(path, kSchema);
}

std::string Lines(const Findings& list) {
  std::string s;
  for (const Finding& f : list) s += FindingLine(f).toStdString() + "\n";
  return s;
}

TEST(SchemaCheck, SampleReportPasses) {
  ASSERT_FALSE(Sample().isEmpty());
  const Findings mem = CheckDocumentAgainstSchema(Sample(), kSchema);
  EXPECT_TRUE(mem.empty()) << Lines(mem);
  const Findings file = ValidateFileAgainstSchema(SourceDir() + "/data/primjer.xml", kSchema);
  EXPECT_TRUE(file.empty()) << Lines(file);
}

struct TSchemaCase {
  const char* Name;
  const char* From;  // a unique text of the sample
  const char* To;
  const char* Customer;
  const char* Invoice;
  const char* Field;
  const char* Value;
  const char* Problem;  // a fragment
  const char* Fix;      // a fragment
  int Line;             // of the element, in the file
};

class SchemaFault : public ::testing::TestWithParam<TSchemaCase> {};

TEST_P(SchemaFault, IsTracedToItsPlace) {
  const TSchemaCase& c = GetParam();
  QByteArray doc = Sample();
  ASSERT_EQ(doc.count(c.From), 1) << c.From;
  doc.replace(c.From, c.To);

  const Findings found = CheckDocumentAgainstSchema(doc, kSchema);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  const Finding& f = found.front();
  EXPECT_EQ(f.Level, Severity::Error);
  ExpectFinding(f, c);
  EXPECT_EQ(f.Place, QString()) << "a document in memory has no lines for the user";

  // The same document as a file: the same finding, with its line.
  const Findings onDisk = ValidatedAsFile(doc);
  ASSERT_EQ(onDisk.size(), 1u) << Lines(onDisk);
  EXPECT_EQ(onDisk.front().Place, QStringLiteral("redak %1").arg(c.Line));
  EXPECT_EQ(onDisk.front().Field, f.Field);
  EXPECT_EQ(onDisk.front().Customer, f.Customer);
}

const char* kPekarnica = "kupac 2, Pekarnica Kruščić d.o.o.";

INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaFault,
    ::testing::Values(
        TSchemaCase{"NegativeAmount", "<R6>912.00</R6>", "<R6>-912.00</R6>", kPekarnica,
                    "2024-0017", "Iznos računa", "-912.00", "negativan", "0 ili veći", 119},
        TSchemaCase{"ThreeDecimals", "<R7>118.56</R7>", "<R7>118.567</R7>", kPekarnica, "2024-0017",
                    "Iznos PDV-a", "118.567", "dvije decimale", "dvije decimale", 120},
        TSchemaCase{"EmptyDate", "<R3>2024-01-08</R3>", "<R3></R3>", kPekarnica, "2024-0017",
                    "Datum računa", "", "nije upisan", "datum", 116},
        TSchemaCase{"EmptyInvoiceNumber", "<R2>2024-0017</R2>", "<R2></R2>", kPekarnica, "",
                    "Broj računa", "", "vrijednost nije upisana", "Upišite vrijednost", 115},
        TSchemaCase{"LocalDate", "<R3>2024-01-08</R3>", "<R3>8.1.2024</R3>", kPekarnica,
                    "2024-0017", "Datum računa", "8.1.2024", "nije ispravan datum", "datum", 116},
        TSchemaCase{"ShortName", "<K4>Pekarnica Kruščić d.o.o.</K4>", "<K4>P</K4>", "kupac 2, P",
                    "", "Naziv kupca", "P", "prekratak (najmanje 2 znaka)", "Ispravite", 94},
        TSchemaCase{"TelephoneAsTyped", "<Telefon>+38531200300</Telefon>",
                    "<Telefon>01/123-456</Telefon>", "", "", "Telefon sastavljača", "01/123-456",
                    "nije u propisanom obliku", "+38511234567", 32},
        TSchemaCase{"TaxpayerOibShort", "<OIB>52039174864</OIB>", "<OIB>5203917486</OIB>", "", "",
                    "OIB obveznika", "5203917486", "nije u propisanom obliku", "11 znamenki", 20},
        TSchemaCase{"EmailWithoutAt", "<Email>racunovodstvo@papirnica-lipovac.hr</Email>",
                    "<Email>racunovodstvo.papirnica</Email>", "", "", "E-pošta obveznika",
                    "racunovodstvo.papirnica", "nije u propisanom obliku", "ime@tvrtka.hr", 27},
        TSchemaCase{"AsOfDateLeftOut", "<NaDan>2024-03-31</NaDan>", "", "", "", "Nisu naplaćeni do",
                    "2024-04-20", "ispred njega nedostaje Stanje na dan", "Upišite", 37},
        // Faults before what names their customer or invoice (K4, R2) in the document.
        TSchemaCase{"KindBeforeTheName", "<K2>1</K2>\n        <K3>61390284753</K3>",
                    "<K2>7</K2>\n        <K3>61390284753</K3>", kPekarnica, "",
                    "Oznaka poreznog broja", "7", "nije ispravan cijeli broj", "cijeli broj", 92},
        TSchemaCase{"OrdinalBeforeTheInvoiceNumber", "<R1>2</R1>\n            <R2>2024-0017</R2>",
                    "<R1>dva</R1>\n            <R2>2024-0017</R2>", kPekarnica, "2024-0017",
                    "Redni broj računa", "dva", "nije ispravan cijeli broj", "cijeli broj", 114},
        TSchemaCase{"FirstNameLeftOut", "<Ime>Marija</Ime>", "", "", "", "Prezime sastavljača",
                    "Babić", "ispred njega nedostaje Ime sastavljača", "Upišite", 31}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SchemaCheck, NoCustomersNamesTheList) {
  QByteArray doc = Sample();
  const qsizetype from = doc.indexOf("<Kupci>") + 7;
  doc.remove(from, doc.indexOf("</Kupci>") - from);
  const Findings found = CheckDocumentAgainstSchema(doc, kSchema);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found.front().Field, "Popis kupaca");
  EXPECT_EQ(found.front().Problem, "nema obavezni podatak: Kupac.");
}

TEST(SchemaCheck, NotWellFormedNamesTheLine) {
  QByteArray doc = Sample();
  doc.replace("<R6>912.00</R6>", "<R6>912.00</R7>");
  const Findings found = CheckDocumentAgainstSchema(doc, kSchema);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found.front().Level, Severity::Error);
  EXPECT_TRUE(found.front().Place.startsWith("redak 119, stupac"))
      << found.front().Place.toStdString();
  EXPECT_TRUE(found.front().Problem.contains("nije ispravan XML"));
}

TEST(SchemaCheck, MissingSchemaOrFileIsAnErrorNotAPass) {
  const Findings noSchema = CheckDocumentAgainstSchema(Sample(), "/nema/ObrazacOPZ-v1-0.xsd");
  ASSERT_EQ(noSchema.size(), 1u);
  EXPECT_EQ(noSchema.front().Level, Severity::Error);
  EXPECT_EQ(noSchema.front().Field, "Shema obrasca");
  EXPECT_TRUE(noSchema.front().Problem.contains("/nema/ObrazacOPZ-v1-0.xsd"));

  const Findings noFile = ValidateFileAgainstSchema("/nema/opz.xml", kSchema);
  ASSERT_EQ(noFile.size(), 1u);
  EXPECT_EQ(noFile.front().Place, "/nema/opz.xml");
  EXPECT_EQ(noFile.front().Level, Severity::Error);
}

// A schema that imports from the network is refused, not fetched; the process's entity
// loader is the same afterwards.
TEST(SchemaCheck, NeverFetchesFromTheNetwork) {
  QTemporaryDir dir;
  const QString xsd = dir.filePath("net.xsd");
  QFile f(xsd);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      "<?xml version=\"1.0\"?>\n"
      "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
      "  <xsd:include schemaLocation=\"http://127.0.0.1:9/tipovi.xsd\"/>\n"
      "  <xsd:element name=\"a\" type=\"tA\"/>\n"
      "</xsd:schema>\n");
  f.close();
  const xmlExternalEntityLoader before = xmlGetExternalEntityLoader();
  const Findings found = CheckDocumentAgainstSchema("<a/>", xsd);
  EXPECT_EQ(xmlGetExternalEntityLoader(), before);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found.front().Field, "Shema obrasca");
}

// Many faults: every one found, each once, and the customer of each is its own.
TEST(SchemaCheck, EveryFaultOnceWithItsOwnCustomer) {
  QByteArray doc = Sample();
  doc.replace("<R6>3840.00</R6>", "<R6>-1.00</R6>");  // customer 1
  doc.replace("<R6>912.00</R6>", "<R6>-2.00</R6>");   // customer 2
  const Findings found = CheckDocumentAgainstSchema(doc, kSchema);
  ASSERT_EQ(found.size(), 2u) << Lines(found);
  EXPECT_EQ(found[0].Customer, "kupac 1, Građevinski obrt Đurđević");
  EXPECT_EQ(found[0].Invoice, "2023-1187");
  EXPECT_EQ(found[0].Value, "-1.00");
  EXPECT_EQ(found[1].Customer, kPekarnica);
  EXPECT_EQ(found[1].Invoice, "2024-0017");
}

// A document with a DOCTYPE is checked as well as one without: the same fault, the same
// finding; an entity it does not declare is an error, never a crash.
TEST(SchemaCheck, DocumentWithADoctype) {
  QByteArray doc = Sample();
  doc.replace("<R6>912.00</R6>", "<R6>-912.00</R6>");
  const Findings plain = CheckDocumentAgainstSchema(doc, kSchema);
  ASSERT_EQ(plain.size(), 1u) << Lines(plain);

  const qsizetype root = doc.indexOf("<ObrazacOPZ");
  QByteArray declared = doc;
  declared.insert(root, "<!DOCTYPE ObrazacOPZ [<!ENTITY naziv \"Pekarnica\">]>\n");
  const Findings withDoctype = CheckDocumentAgainstSchema(declared, kSchema);
  ASSERT_EQ(withDoctype.size(), 1u) << Lines(withDoctype);
  EXPECT_EQ(FindingLine(withDoctype.front()), FindingLine(plain.front()));

  QByteArray undeclared = doc;
  undeclared.insert(root, "<!DOCTYPE ObrazacOPZ SYSTEM \"nema.dtd\">\n");
  undeclared.replace("<R2>2024-0017</R2>", "<R2>&nepoznat;</R2>");
  const Findings broken = CheckDocumentAgainstSchema(undeclared, kSchema);
  ASSERT_FALSE(broken.empty());
  for (const Finding& f : broken) EXPECT_EQ(f.Level, Severity::Error) << Lines(broken);
}

// A file's line is its own however long the file: past line 65,535 too.
TEST(SchemaCheck, LineOfAFaultFarDown) {
  QByteArray doc = Sample();
  doc.replace("<R6>912.00</R6>", "<R6>-912.00</R6>");
  const qsizetype at = doc.indexOf("<Kupci>") + 7;
  doc.insert(at, QByteArray(70000, '\n'));
  const Findings found = ValidatedAsFile(doc);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found.front().Place, QStringLiteral("redak %1").arg(119 + 70000));
  EXPECT_EQ(found.front().Customer, kPekarnica);
}

// The check's document is remembered for the writer, which checks it again: given back for
// that very text only, never for a text changed since, even in place.
TEST(SchemaCheck, ARememberedDocumentIsGivenBackForTheSameTextOnly) {
  QByteArray doc = Sample();
  doc.replace("<R6>912.00</R6>", "<R6>-912.00</R6>");
  const qsizetype digit = doc.indexOf("-912.00") + 3;
  auto valueOf = [](const Findings& found) {
    return found.size() == 1 ? found.front().Value : QString::fromUtf8(Lines(found));
  };
  EXPECT_EQ(valueOf(CheckDocumentAgainstSchema(doc, kSchema, true)), "-912.00");
  const QByteArray same = doc;
  EXPECT_EQ(valueOf(CheckDocumentAgainstSchema(same, kSchema)), "-912.00");

  CheckDocumentAgainstSchema(doc, kSchema, true);
  QByteArray other = doc;
  other[digit] = '3';
  EXPECT_EQ(valueOf(CheckDocumentAgainstSchema(other, kSchema)), "-913.00");

  CheckDocumentAgainstSchema(doc, kSchema, true);
  doc[digit] = '4';  // in place, while remembered
  EXPECT_EQ(valueOf(CheckDocumentAgainstSchema(doc, kSchema)), "-914.00");
  EXPECT_EQ(valueOf(CheckDocumentAgainstSchema(doc, kSchema)), "-914.00") << "asked again";
}

}  // namespace

// The check in the background finds what the check of the whole document finds, however the
// pieces fall (mid-element, mid-character of a Croatian letter), and with a DOCTYPE too.
TEST(SchemaCheckInBackground, FindsWhatTheWholeCheckFinds) {
  QByteArray faulty = Sample();
  faulty.replace("<R6>3840.00</R6>", "<R6>-1.00</R6>");
  faulty.replace("<R6>912.00</R6>", "<R6>-2.00</R6>");
  QByteArray withDoctype = faulty;
  withDoctype.insert(withDoctype.indexOf("<ObrazacOPZ"), "<!DOCTYPE ObrazacOPZ []>\n");
  QByteArray broken = Sample();
  broken.replace("<R6>912.00</R6>", "<R6>912.00</R7>");
  for (const QByteArray& doc : {Sample(), faulty, withDoctype, broken}) {
    const QStringList whole = FindingLines(CheckDocumentAgainstSchema(doc, kSchema));
    for (qsizetype piece : {1, 7, 4096}) {
      SchemaCheckInBackground check(kSchema);
      // The last piece is left to Finish.
      for (qsizetype at = 0; at + piece < doc.size(); at += piece)
        check.Feed(doc.constData() + at, piece);
      EXPECT_EQ(FindingLines(check.Finish(doc, false)), whole) << "pieces of " << piece;
    }
  }
}

// A check that is never finished (STOP, a failed build) ends with its owner: nothing waits.
TEST(SchemaCheckInBackground, AnUnfinishedCheckIsAbandoned) {
  const QByteArray doc = Sample();
  {
    SchemaCheckInBackground check(kSchema);
    check.Feed(doc.constData(), doc.size() / 2);
  }
  SchemaCheckInBackground missing(QStringLiteral("/nema/shema.xsd"));
  missing.Feed(doc.constData(), doc.size());
  const Findings found = missing.Finish(doc, false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().Field, "Shema obrasca");
}
