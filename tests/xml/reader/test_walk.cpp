// The walk: which rows and values an OPZ-STAT-1 document yields, the tree it builds and
// the run-log lines of the load.
#include "readertest.h"
#include "util/fw_error.h"

namespace {

const char* const kTables[] = {"Kupac",           "Racun",  "Metapodaci",
                               "Zaglavlje",       "Tijelo", "Razdoblje",
                               "PorezniObveznik", "Adresa", "IzvjesceSastavio"};

QStringList CountLines(const std::vector<int>& counts) {
  QStringList l;
  for (int i = 0; i < 9; ++i)
    l << QStringLiteral("XML Load %1 %2").arg(QLatin1String(kTables[i])).arg(counts[i]);
  return l;
}

TEST_F(ReaderTest, EmptyDocumentElementGivesNoItemsAndZeroCounts) {
  Load("<ObrazacOPZ/>");
  EXPECT_TRUE(tree_.Items.empty());
  QStringList expected = CountLines({0, 0, 0, 0, 0, 0, 0, 0, 0});
  expected << QStringLiteral("XML Load -------------");
  EXPECT_EQ(core_->Log(), expected) << S(core_->Log());
  EXPECT_EQ(prog_.Prompts.LogLines, expected);
  // The summary is refilled from the (empty) Tijelo dataset: labels without values.
  ASSERT_EQ(core_->Summary.RecordCount(), 7);
  for (const TSummaryRow& r : core_->Summary.Rows) EXPECT_FALSE(r.Vrijednost.has_value());
}

// A document of another root is no report and loads nothing; below the ObrazacOPZ root,
// a customer is read where the form has it, and nowhere else.
TEST_F(ReaderTest, TheRootDecidesAndACustomerIsReadOnlyWhereTheFormHasIt) {
  struct Case {
    const char* xml;
    bool loads;
    const char* k4;  // nullptr: no customer read
    const char* finding;
  } cases[] = {
      {"<Bilo><Kupac><K4>Prvi</K4></Kupac></Bilo>", false, nullptr, ""},
      {"<a><b><c><d><Kupac><K4>Dubok</K4></Kupac></d></c></b></a>", false, nullptr, ""},
      {"<ObrazacOPZ><b><c><d><Kupac><K4>Dubok</K4></Kupac></d></c></b></ObrazacOPZ>", true, nullptr,
       "GREŠKA redak 1: Element \"b\" nije element obrasca: ništa u njemu nije pročitano. "
       "Ispravite naziv elementa (npr. R7 za iznos PDV-a) ili ga uklonite."},
      {"<ObrazacOPZ><Kupac><K4>Plitak</K4></Kupac></ObrazacOPZ>", true, nullptr,
       "GREŠKA redak 1: Kupac stoji unutar ObrazacOPZ (redak 1), a pripada u Kupci: ništa u "
       "njemu nije pročitano. Premjestite element Kupac u Kupci."},
      {"<ObrazacOPZ><Tijelo><Kupci><Kupac><K4>Pravi</K4></Kupac></Kupci></Tijelo></ObrazacOPZ>",
       true, "Pravi", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const kavrel::StepResult r = LoadXmlReport(*core_, Write("t.xml", c.xml), &tree_);
    EXPECT_EQ(r.IsDone(), c.loads);
    if (!c.k4) {
      EXPECT_EQ(Rows("Kupac"), 0);
    } else {
      ASSERT_EQ(Rows("Kupac"), 1);
      EXPECT_EQ(Cell("Kupac", 0, "K4"), QString::fromUtf8(c.k4));
    }
    if (c.loads) {
      EXPECT_EQ(FindingLines(core_->LoadFindings),
                c.finding ? QStringList{QString::fromUtf8(c.finding)} : QStringList{});
    }
  }
}

TEST_F(ReaderTest, AttributesReachNeitherTablesNorTree) {
  Load(InKupci("<Kupac K4=\"iz atributa\" K1=\"9\"><K1 tip=\"x\">5</K1></Kupac>")
           .replace("<ObrazacOPZ>", "<ObrazacOPZ a=\"1\">"));
  EXPECT_EQ(Cell("Kupac", 0, "K1"), "5");
  EXPECT_EQ(Cell("Kupac", 0, "K4"), "");
  EXPECT_EQ(tree_.Outline(), InKupci({"Kupac ", "  K1 ", "    5"})) << S(tree_.Outline());
}

// The form's types collapse the white space around a value: it is read without it.
TEST_F(ReaderTest, InnerSpacesAreKeptAndBlanksAroundAValueAreNot) {
  Load(InKupci("\n  <Kupac>\n\t<K4>  Ana  d.o.o. </K4>\r\n    <K3> \t </K3>\n  </Kupac>\n"));
  EXPECT_EQ(Cell("Kupac", 0, "K4"), "Ana  d.o.o.");
  EXPECT_EQ(Cell("Kupac", 0, "K3"), "");
  EXPECT_EQ(tree_.Outline(), InKupci({"Kupac ", "  K4 ", "      Ana  d.o.o. ", "  K3 "}))
      << S(tree_.Outline());
}

// A field's element twice in one customer or invoice: the later value is stored, and the
// load names it as an error with the earlier one. The same element in the next row is no
// repeat, nor are an invoice's customer columns.
TEST_F(ReaderTest, AFieldGivenTwiceInOneRowIsNamed) {
  Load(
      InKupci("<Kupac><K3>48271639504</K3>\n<K3>52039174864</K3>\n"
              "<Racuni><Racun><R2>1</R2><R6>3840.00</R6></Racun>\n"
              "<Racun><R2>2</R2><R6>1.00</R6>\n<R6>100.00</R6></Racun></Racuni></Kupac>"));
  EXPECT_EQ(Cell("Kupac", 0, "K3"), "52039174864");
  EXPECT_EQ(Cell("Racun", 1, "R6"), "100.00");
  EXPECT_EQ(FindingLines(core_->LoadFindings),
            QStringList({"GREŠKA redak 2, kupac 52039174864: Porezni broj kupca \"52039174864\" "
                         "ponavlja se (element je upisan dvaput): pročitana je samo ova, zadnja "
                         "vrijednost, a ne prethodna \"48271639504\". Ostavite jedan element s "
                         "točnom vrijednošću, a drugi uklonite.",
                         "GREŠKA redak 5, kupac 52039174864, račun 2: Iznos računa \"100.00\" "
                         "ponavlja se (element je upisan dvaput): pročitana je samo ova, zadnja "
                         "vrijednost, a ne prethodna \"1.00\". Ostavite jedan element s točnom "
                         "vrijednošću, a drugi uklonite."}))
      << S(FindingLines(core_->LoadFindings));
}

// A comment or an instruction inside a value does not end it: the value is the whole text.
TEST_F(ReaderTest, TheTextsOfOneElementAreOneValue) {
  Load(
      InKupci("<Kupac><K4>Prvi dio<!--napomena-->Drugi dio<?pi x?>, kraj</K4>\n"
              "<K3>12345678903</K3></Kupac>\n"
              "<Kupac><K4>Jedan<!--samo komentar--> </K4></Kupac>"));
  EXPECT_EQ(Cell("Kupac", 0, "K4"), "Prvi dioDrugi dio, kraj");
  EXPECT_EQ(Cell("Kupac", 1, "K4"), "Jedan");
  EXPECT_EQ(tree_.Outline(),
            InKupci({"Kupac ", "  K4 ", "    Prvi dio", "    #comment napomena", "    Drugi dio",
                     "    pi x", "    , kraj", "  K3 ", "    12345678903", "Kupac ", "  K4 ",
                     "    Jedan", "    #comment samo komentar"}))
      << S(tree_.Outline());
  EXPECT_TRUE(core_->LoadFindings.empty()) << S(FindingLines(core_->LoadFindings));
}

// The element and its text are told apart by what they are, not by what they say.
TEST_F(ReaderTest, ATextEqualToItsElementNameIsAValue) {
  Load(
      "<ObrazacOPZ><Metapodaci><Naslov>Naslov</Naslov><Autor> Autor\t</Autor>"
      "<Jezik>hr-HR</Jezik></Metapodaci></ObrazacOPZ>");
  ASSERT_EQ(Rows("Metapodaci"), 1);
  EXPECT_EQ(Cell("Metapodaci", 0, "Naslov"), "Naslov");
  EXPECT_EQ(Cell("Metapodaci", 0, "Autor"), "Autor");
  EXPECT_EQ(Cell("Metapodaci", 0, "Jezik"), "hr-HR");
}

// An address is the taxpayer's; one anywhere else is named and read nowhere.
TEST_F(ReaderTest, AnAdresaIsReadOnlyInTheTaxpayer) {
  Load(
      "<ObrazacOPZ><Adresa><Mjesto>Vukovar</Mjesto></Adresa>\n"
      "<Zaglavlje><PorezniObveznik><Adresa><Mjesto>Osijek</Mjesto><Broj>24</Broj></Adresa>"
      "</PorezniObveznik></Zaglavlje>\n<Tijelo><Kupci>"
      "<Kupac><K1>1</K1><Adresa><Ulica>Šetalište</Ulica></Adresa></Kupac></Kupci></Tijelo>"
      "</ObrazacOPZ>");
  ASSERT_EQ(Rows("Adresa"), 1);
  EXPECT_EQ(Cell("Adresa", 0, "Mjesto"), "Osijek");
  EXPECT_EQ(Cell("Adresa", 0, "Broj"), "24");
  // The misplaced Adresa neither adds to the customer nor disturbs it.
  EXPECT_EQ(Cell("Kupac", 0, "K1"), "1");
  EXPECT_EQ(Rows("Zaglavlje"), 1);
  EXPECT_EQ(Rows("PorezniObveznik"), 1);
  EXPECT_EQ(FindingLines(core_->LoadFindings),
            QStringList({"GREŠKA redak 1: Adresa stoji unutar ObrazacOPZ (redak 1), a pripada u "
                         "PorezniObveznik: ništa u njemu nije pročitano. Premjestite element "
                         "Adresa u PorezniObveznik.",
                         "GREŠKA redak 3: Adresa stoji unutar Kupac (redak 3), a pripada u "
                         "PorezniObveznik: ništa u njemu nije pročitano. Premjestite element "
                         "Adresa u PorezniObveznik."}))
      << S(FindingLines(core_->LoadFindings));
}

TEST_F(ReaderTest, InvoiceRowsCopyTheCurrentCustomerAtTheirFirstValue) {
  Load(InKupci(
      "<Kupac><K1>1</K1><K3>111</K3><K4>Prvi</K4>"
      "<Racuni><Racun><R1>1</R1><R2>A-1</R2></Racun><Racun><R2>A-2</R2></Racun></Racuni>"
      "<K9>kasno</K9></Kupac>"
      "<Kupac><K1>2</K1><K4>Drugi</K4><Racuni><Racun><R2>B-1</R2></Racun></Racuni></Kupac>"));
  ASSERT_EQ(Rows("Racun"), 3);
  struct Expect {
    const char* r2;
    const char* k1;
    const char* k3;
    const char* k4;
  } rows[] = {{"A-1", "1", "111", "Prvi"}, {"A-2", "1", "111", "Prvi"}, {"B-1", "2", "", "Drugi"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Cell("Racun", i, "R2"), rows[i].r2);
    EXPECT_EQ(Cell("Racun", i, "K1"), rows[i].k1);
    EXPECT_EQ(Cell("Racun", i, "K3"), rows[i].k3);
    EXPECT_EQ(Cell("Racun", i, "K4"), rows[i].k4);
    // A value the customer gets after its invoices is not in their copies.
    EXPECT_EQ(Cell("Racun", i, "K9"), "");
  }
  EXPECT_EQ(Cell("Kupac", 0, "K9"), "kasno");
  EXPECT_EQ(Cell("Racun", 0, "R1"), "1");
}

TEST_F(ReaderTest, StopInsideAnInvoiceEndsTheWalkWithThatRowPartlyFilled) {
  // Every node lets events through; "the user" presses STOP once the invoice has its R2.
  qint64 now = 0;
  core_->Pump.SetClock([&now] { return now += 100; });
  prog_.Prompts.OnEvents = [this] {
    TEX_StringDataset& r = Table("Racun");
    if (r.RecordCount > 0 && !r.Columns[r.Fields.IndexOfName("R2")][0].isEmpty())
      core_->StopRequested = true;
  };
  Load(
      "<ObrazacOPZ><Tijelo><Kupci><Kupac><K1>1</K1><Racuni><Racun><R1>1</R1><R2>A-1</R2>"
      "<R3>2024-01-15</R3><R6>100.00</R6></Racun><Racun><R2>A-2</R2></Racun></Racuni></Kupac>"
      "</Kupci><UkupanIznosRacunaObrasca>100.00</UkupanIznosRacunaObrasca></Tijelo>"
      "</ObrazacOPZ>");
  EXPECT_TRUE(core_->StopRequested);
  ASSERT_EQ(Rows("Racun"), 1);
  EXPECT_EQ(Cell("Racun", 0, "K1"), "1");
  EXPECT_EQ(Cell("Racun", 0, "R2"), "A-1");
  EXPECT_EQ(Cell("Racun", 0, "R3"), "");
  ASSERT_EQ(Rows("Tijelo"), 1);
  EXPECT_EQ(Cell("Tijelo", 0, "UkupanIznosRacunaObrasca"), "");
  for (int i = 0; i < core_->Catalogue.Count(); ++i)
    EXPECT_EQ(core_->Catalogue[i].OpenDepth, -1) << S(core_->Catalogue[i].Name);
  // The counts and the summary still follow a stopped walk.
  EXPECT_EQ(core_->Log().mid(0, 2), QStringList({"XML Load Kupac 1", "XML Load Racun 1"}));
  EXPECT_EQ(core_->Log().last(), "XML Load -------------");
  EXPECT_EQ(core_->Summary.RecordCount(), 7);
}

TEST_F(ReaderTest, TreeItemsCarryTheNodeLabels) {
  Load(
      InKupci("<Kupac><K1>5</K1><K4>Horvat &amp; Kovačić &#268;&#x10d; <![CDATA[<d.o.o.> & "
              "sin]]>"
              "</K4><?obrada korak=\"1\"?></Kupac><!-- kraj -->"));
  EXPECT_EQ(tree_.Outline(), InKupci({"Kupac ", "  K1 ", "    5", "  K4 ",
                                      QString::fromUtf8("    Horvat & Kovačić Čč <d.o.o.> & sin"),
                                      "  obrada korak=\"1\"", "#comment  kraj "}))
      << S(tree_.Outline());
  EXPECT_EQ(Cell("Kupac", 0, "K4"), QString::fromUtf8("Horvat & Kovačić Čč <d.o.o.> & sin"));
  EXPECT_EQ(tree_.Clears, 1);
  EXPECT_EQ(tree_.Begins, 1);
  EXPECT_EQ(tree_.Ends, 1);
}

TEST_F(ReaderTest, NamespacePrefixesDoNotHideTables) {
  Load(
      "<o:ObrazacOPZ xmlns:o=\"urn:o\" xmlns:m=\"urn:m\"><m:Metapodaci><m:Autor>Ivana</m:Autor>"
      "</m:Metapodaci><o:Tijelo><o:Kupci><o:Kupac><o:K1>3</o:K1></o:Kupac></o:Kupci></o:Tijelo>"
      "</o:ObrazacOPZ>");
  EXPECT_EQ(Cell("Metapodaci", 0, "Autor"), "Ivana");
  EXPECT_EQ(Cell("Kupac", 0, "K1"), "3");
  EXPECT_EQ(tree_.Outline().first(), "Metapodaci ");
}

TEST_F(ReaderTest, ConversionComplaintsFollowTheirTableCount) {
  Load(
      InKupci("<Kupac><K1>1</K1><K5>12,50</K5></Kupac><Kupac><K5>abc</K5>"
              "<Racuni><Racun><R3>31.3.2024</R3></Racun></Racuni></Kupac>"));
  // An amount with a decimal comma is read as the point it stands for (and named); one that
  // is no amount is stored as it stands, for the database write to refuse.
  EXPECT_EQ(Cell("Kupac", 0, "K5"), "12.50");
  EXPECT_EQ(Cell("Kupac", 1, "K5"), "abc");
  const QStringList log = core_->Log();
  ASSERT_GE(log.size(), 6) << S(log);
  EXPECT_EQ(log.mid(0, 5), QStringList({"XML Load Kupac 2", "  #1 K5 Invalid SQL numeric: 12,50",
                                        "  #2 K5 Invalid SQL numeric: abc", "XML Load Racun 1",
                                        "  #1 R3 Invalid SQL date: 31.3.2024"}))
      << S(log);
  EXPECT_EQ(log.size(), 13);
}

TEST_F(ReaderTest, EveryLoadStartsFromEmptyTablesAndLog) {
  Load(InKupci("<Kupac><K1>1</K1></Kupac><Kupac><K1>2</K1></Kupac>"));
  ASSERT_EQ(Rows("Kupac"), 2);
  Load(InKupci("<Kupac><K1>3</K1></Kupac>"));
  ASSERT_EQ(Rows("Kupac"), 1);
  EXPECT_EQ(Cell("Kupac", 0, "K1"), "3");
  EXPECT_EQ(core_->Catalogue[0].RowCount, 1);
  EXPECT_EQ(core_->Log().first(), "XML Load Kupac 1");
  EXPECT_EQ(tree_.Outline(), InKupci({"Kupac ", "  K1 ", "    3"}));
}

TEST_F(ReaderTest, AMissingFileFailsAfterTheTablesWereCleared) {
  Load(InKupci("<Kupac><K1>1</K1></Kupac>"));
  ASSERT_EQ(Rows("Kupac"), 1);
  const QString missing = prog_.Path("nema.xml");
  const kavrel::StepResult r = LoadXmlReport(*core_, missing, &tree_);
  EXPECT_TRUE(r.IsFailed()) << "no error";
  EXPECT_TRUE(r.Message.contains("Datoteka ne postoji!")) << S(r.Message);
  EXPECT_TRUE(r.Message.contains(missing)) << S(r.Message);
  EXPECT_EQ(Rows("Kupac"), 0);
  EXPECT_TRUE(tree_.Items.empty());
  EXPECT_TRUE(core_->Log().isEmpty());
}

TEST_F(ReaderTest, TheViewerWalkAddsRowsAfterTheLoadedOnes) {
  const QString file = Write("v.xml", InKupci("<Kupac><K1>1</K1></Kupac>"));
  LoadXmlReport(*core_, file, &tree_);
  const QStringList log = core_->Log();
  TRecorderTree viewer;
  xmlDoc* doc = ParseXmlFile(file);
  WalkXmlDocument(*core_, &viewer, doc);
  FreeXmlDoc(doc);
  ASSERT_EQ(Rows("Kupac"), 2);
  EXPECT_EQ(Cell("Kupac", 1, "K1"), "1");
  EXPECT_EQ(viewer.Outline(), InKupci({"Kupac ", "  K1 ", "    1"}));
  EXPECT_EQ(core_->Log(), log);
  EXPECT_EQ(tree_.Items.size(), 5u);
}

}  // namespace
