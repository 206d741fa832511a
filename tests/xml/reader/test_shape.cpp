// The form's shape and its values, on data/primjer.xml with one small edit each: a file valid
// by the official schema loads without an error and with the values as the form means them;
// an element the form lacks, or has elsewhere, is named with its line, and no invoice moves
// to another customer because of it.
#include <QRegularExpression>
#include <functional>
#include <map>

#include "readertest.h"
#include "util/fw_error.h"

namespace {

struct TShapeCase {
  const char* name;
  // The edit of the sample: the first occurrence of from becomes to (each pair in turn).
  std::vector<std::pair<const char*, const char*>> edits;
  // Fragments of the one error finding the file must give; empty: a correct file, no error.
  std::vector<const char*> error;
  // Invoices read per customer (by K1), when the edit changes them; empty: as in the sample.
  std::map<QString, int> invoices;
  std::function<void(class ShapeTest&)> check;
};
void PrintTo(const TShapeCase& c, std::ostream* os) { *os << c.name; }

class ShapeTest : public ReaderTest, public ::testing::WithParamInterface<TShapeCase> {
 public:
  using ReaderTest::Cell;
  using ReaderTest::Rows;
  // The sample's invoices per customer, by the customer's K1 copied into them.
  std::map<QString, int> InvoicesPerCustomer() {
    std::map<QString, int> n;
    for (int i = 0; i < Rows("Racun"); ++i) ++n[Cell("Racun", i, "K1")];
    return n;
  }
  QStringList Errors() {
    QStringList out;
    for (const kavrel::Finding& f : core_->LoadFindings)
      if (f.Level == kavrel::Severity::Error) out << kavrel::FindingLine(f);
    return out;
  }
  const kavrel::Finding* First(kavrel::Severity level) {
    for (const kavrel::Finding& f : core_->LoadFindings)
      if (f.Level == level) return &f;
    return nullptr;
  }
};

QByteArray Sample() {
  QFile f(QStringLiteral(KAVREL_SOURCE_DIR "/data/primjer.xml"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

TEST_P(ShapeTest, ReadsWhatIsRightAndNamesWhatIsWrong) {
  const TShapeCase& c = GetParam();
  const QByteArray sample = Sample();
  std::map<QString, int> expected;
  {
    Load(sample);
    ASSERT_TRUE(core_->LoadFindings.empty()) << S(FindingLines(core_->LoadFindings));
    expected = InvoicesPerCustomer();
  }
  QByteArray xml = sample;
  for (const auto& [from, to] : c.edits) {
    const qsizetype at = xml.indexOf(from);
    ASSERT_GE(at, 0) << from;
    xml.replace(at, qstrlen(from), to);
  }
  const kavrel::StepResult r = LoadXmlReport(*core_, Write("t.xml", xml), &tree_);
  ASSERT_TRUE(r.IsDone()) << S(r.Message);
  const QStringList errors = Errors();
  if (c.error.empty()) {
    EXPECT_TRUE(errors.isEmpty()) << S(errors);
  } else {
    ASSERT_EQ(errors.size(), 1) << S(FindingLines(core_->LoadFindings));
    for (const char* fragment : c.error)
      EXPECT_TRUE(errors[0].contains(QString::fromUtf8(fragment)))
          << fragment << " in " << S(errors[0]);
  }
  // No invoice changes customer: every customer keeps the invoices it had, less those the
  // edit names.
  for (const auto& [k1, n] : c.invoices) expected[k1] = n;
  std::erase_if(expected, [](const auto& e) { return e.second == 0; });
  EXPECT_EQ(InvoicesPerCustomer(), expected);
  if (c.check) c.check(*this);
}

const char* const kKupac2 = "<Kupac>\n        <K1>2</K1>";
const char* const kKupac2End = "</Racuni>\n      </Kupac>\n      <Kupac>\n        <K1>3</K1>";

INSTANTIATE_TEST_SUITE_P(
    Sample, ShapeTest,
    ::testing::Values(
        // A customer misspelled: its four invoices are no one's, not the customer's before.
        TShapeCase{"MisspelledCustomer",
                   {{kKupac2, "<Kupec>\n        <K1>2</K1>"},
                    {kKupac2End, "</Racuni>\n      </Kupec>\n      <Kupac>\n        <K1>3</K1>"}},
                   {"redak 90: Element \"Kupec\" nije element obrasca: ništa u njemu nije "
                    "pročitano, ni 4 računa u njemu."},
                   {{"2", 0}},
                   [](ShapeTest& t) { EXPECT_EQ(t.Rows("Kupac"), 6); }},
        TShapeCase{"LowerCaseCustomer",
                   {{kKupac2, "<kupac>\n        <K1>2</K1>"},
                    {kKupac2End, "</Racuni>\n      </kupac>\n      <Kupac>\n        <K1>3</K1>"}},
                   {"Element \"kupac\" nije element obrasca", "Ispravite naziv u Kupac"},
                   {{"2", 0}},
                   nullptr},
        // An invoice misspelled is dropped and named, with its line.
        TShapeCase{
            "MisspelledInvoice",
            {{"<Racun>\n            <R1>2</R1>\n            <R2>2023-1302</R2>",
              "<Racum>\n            <R1>2</R1>\n            <R2>2023-1302</R2>"},
             {"<R10>1094.50</R10>\n          </Racun>", "<R10>1094.50</R10>\n          </Racum>"}},
            {"redak 64, kupac 48271639504, Građevinski obrt Đurđević", "\"Racum\""},
            {{"1", 2}},
            nullptr},
        TShapeCase{
            "LowerCaseInvoice",
            {{"<Racun>\n            <R1>2</R1>\n            <R2>2023-1302</R2>",
              "<racun>\n            <R1>2</R1>\n            <R2>2023-1302</R2>"},
             {"<R10>1094.50</R10>\n          </Racun>", "<R10>1094.50</R10>\n          </racun>"}},
            {"\"racun\"", "Ispravite naziv u Racun"},
            {{"1", 2}},
            nullptr},
        // An invoice inside an element the form lacks: filed under no customer.
        TShapeCase{"InvoiceInsideAnUnknownElement",
                   {{"<Racun>\n            <R1>2</R1>", "<Stari><Racun>\n            <R1>2</R1>"},
                    {"<R10>1094.50</R10>\n          </Racun>",
                     "<R10>1094.50</R10>\n          </Racun></Stari>"}},
                   {"\"Stari\" nije element obrasca", "ni 1 račun u njemu"},
                   {{"1", 2}},
                   nullptr},
        // The taxpayer's OIB inside its address, as the tax authority's own sample has it.
        TShapeCase{
            "OibInsideAdresa",
            {{"<OIB>52039174864</OIB>\n", ""},
             {"<Broj>24</Broj>", "<Broj>24</Broj>\n        <OIB>52039174864</OIB>"}},
            {"redak 25: OIB stoji unutar Adresa (redak 25), a pripada u PorezniObveznik."},
            {},
            [](ShapeTest& t) { EXPECT_EQ(t.Cell("PorezniObveznik", 0, "OIB"), "52039174864"); }},
        // A value of an invoice placed in its customer: named, not read into a neighbour.
        TShapeCase{"InvoiceValueInTheCustomer",
                   {{"<K9>8657.00</K9>", "<K9>8657.00</K9>\n<R7>1.00</R7>"}},
                   {"R7 stoji unutar Kupac (redak 51), a pripada u Racun: vrijednost \"1.00\" "
                    "nije pročitana."},
                   {},
                   nullptr},
        // Blanks and line breaks around a value: collapsed by the form's types.
        TShapeCase{"BlanksAroundValues",
                   {{"<R7>960.00</R7>", "<R7>\n  960.00\n</R7>"},
                    {"<NaDan>2024-03-31</NaDan>", "<NaDan> 2024-03-31 </NaDan>"},
                    {"<K3>48271639504</K3>", "<K3>\n\t48271639504 </K3>"}},
                   {},
                   {},
                   [](ShapeTest& t) {
                     EXPECT_EQ(t.Cell("Racun", 0, "R7"), "960.00");
                     EXPECT_EQ(t.Cell("Zaglavlje", 0, "NaDan"), "2024-03-31");
                     EXPECT_EQ(t.Cell("Kupac", 0, "K3"), "48271639504");
                   }},
        // A comment or an instruction inside a value: the whole text is the value.
        TShapeCase{"CommentInsideValue",
                   {{"Horvat &amp; Kovačić d.o.o.", "Horvat &amp; Kovačić<!-- firma --> d.o.o."},
                    {"<R6>3840.00</R6>", "<R6>3840<?oznaka x?>.00</R6>"}},
                   {},
                   {},
                   [](ShapeTest& t) {
                     EXPECT_EQ(t.Cell("Kupac", 2, "K4"),
                               QString::fromUtf8("Horvat & Kovačić d.o.o."));
                     EXPECT_EQ(t.Cell("Racun", 0, "R6"), "3840.00");
                   }},
        // ... and when the whole text is no amount, that text is named.
        TShapeCase{"CommentJoinsNoAmount",
                   {{"<R6>3840.00</R6>", "<R6>3840.00<!-- -->0.00</R6>"}},
                   {"redak 58", "Iznos računa \"3840.000.00\""},
                   {},
                   nullptr},
        // A value that is its element's name is a value.
        TShapeCase{"ValueEqualToItsName",
                   {{"<R2>2023-1187</R2>", "<R2>R2</R2>"},
                    {"<Ulica>Ulica Ivana Gundulića</Ulica>", "<Ulica>Ulica</Ulica>"}},
                   {},
                   {},
                   [](ShapeTest& t) {
                     EXPECT_EQ(t.Cell("Racun", 0, "R2"), "R2");
                     EXPECT_EQ(t.Cell("Adresa", 0, "Ulica"), "Ulica");
                   }},
        // xsd:date with a time zone: the calendar date as written.
        TShapeCase{"DatesWithTimeZone",
                   {{"<R3>2023-11-06</R3>", "<R3>2023-11-06Z</R3>"},
                    {"<R4>2023-12-06</R4>", "<R4>2023-12-06+01:00</R4>"},
                    {"<NaDan>2024-03-31</NaDan>", "<NaDan>2024-03-31-05:00</NaDan>"}},
                   {},
                   {},
                   [](ShapeTest& t) {
                     EXPECT_EQ(t.Cell("Racun", 0, "R3"), "2023-11-06");
                     EXPECT_EQ(t.Cell("Racun", 0, "R4"), "2023-12-06");
                     EXPECT_EQ(t.Cell("Zaglavlje", 0, "NaDan"), "2024-03-31");
                   }},
        // UTF-8 bytes under a single-byte declaration: a warning with a value as read.
        TShapeCase{"Utf8DeclaredLatin2",
                   {{"encoding=\"UTF-8\"", "encoding=\"ISO-8859-2\""}},
                   {},
                   {},
                   [](ShapeTest& t) {
                     const kavrel::Finding* w = t.First(kavrel::Severity::Warning);
                     ASSERT_NE(w, nullptr);
                     EXPECT_EQ(w->Place, "redak 4");
                     EXPECT_TRUE(w->Problem.contains("encoding=\"ISO-8859-2\"")) << S(w->Problem);
                     EXPECT_TRUE(w->Value.startsWith(QString::fromUtf8("Izvje\u0139")))
                         << S(w->Value);
                   }}),
    [](const ::testing::TestParamInfo<TShapeCase>& i) { return std::string(i.param.name); });

// Many attributes on one element cost libxml2 quadratic time: refused before it parses them,
// with the element's line, in UTF-8 and in UTF-16 alike; the form's own few pass.
TEST_F(ReaderTest, AnElementWithTooManyAttributesIsRefusedWithItsLine) {
  auto doc = [](int attributes) {
    QByteArray a;
    for (int i = 0; i < attributes; ++i) a += " a" + QByteArray::number(i) + "=\"x>y\"";
    return "<?xml version=\"1.0\"?>\n<!-- <Kupac a=1 b=2> -->\n<ObrazacOPZ>\n<Tijelo" + a +
           ">\n</Tijelo></ObrazacOPZ>\n";
  };
  EXPECT_TRUE(LoadXmlReport(*core_, Write("64.xml", doc(64)), &tree_).IsDone());
  for (const QByteArray& xml :
       {doc(65), doc(200000),
        QByteArray("\xFF\xFE", 2) +
            QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(doc(65)).utf16()),
                       doc(65).size() * 2)}) {
    const kavrel::StepResult r = LoadXmlReport(*core_, Write("mnogo.xml", xml), &tree_);
    ASSERT_TRUE(r.IsFailed());
    EXPECT_TRUE(r.Message.contains("(redak 4): element Tijelo ima više od 64 atributa"))
        << S(r.Message);
  }
}

TEST_F(ReaderTest, ValidateIsBoundedLikeTheLoad) {
  const QString longText =
      Write("dugo.xml", "<ObrazacOPZ><Tijelo><Kupci><Kupac><K4>" + QByteArray(300 * 1024, 'x') +
                            "</K4></Kupac></Kupci></Tijelo></ObrazacOPZ>");
  EXPECT_TRUE(XmlFileBeyondBounds(longText).contains("više od 128 KB")) << "long text";
  const QString blanks =
      Write("praznine.xml", "<ObrazacOPZ><Tijelo>" + QByteArray(300 * 1024, ' ') +
                                "<Kupci/></Tijelo></ObrazacOPZ>");
  EXPECT_TRUE(XmlFileBeyondBounds(blanks).contains("više od 128 KB")) << "blanks";
  // The sample and a file that is no XML are left to the validators.
  EXPECT_EQ(XmlFileBeyondBounds(
                CopyFixture(QStringLiteral("data/primjer.xml"), prog_.Path("primjer.xml"))),
            QString());
  EXPECT_EQ(XmlFileBeyondBounds(Fixture("truncated_racun.xml")), QString());
  // Echoed values are cut at 80 characters.
  const QString cut =
      CutQuotedValues("Element 'R7': '" + QString(500, '9') + "' is not valid; \"kratko\"");
  EXPECT_EQ(cut,
            "Element 'R7': '" + QString(79, '9') + QChar(0x2026) + "' is not valid; \"kratko\"");
}

}  // namespace
