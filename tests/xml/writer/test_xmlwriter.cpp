// The OPZ-STAT-1 writer over a real project database and the built template table.
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "util/fw_error.h"
#include "util/fw_utils.h"
#include "writer_fixture.h"
#include "xml/dbf/tpltable.h"
#include "xml/xmlreader.h"

namespace {

// Paths follow TXmlTexts: the root element is left out, and the trailing slash lets a test append
// a column name, as in kKupac + "K4".
const QString kKupac = QStringLiteral("Tijelo/Kupci/Kupac/");
// Values() on this path gathers the invoices of all customers into one list in document order, so
// the grouping by customer is not visible in the result.
const QString kRacun = QStringLiteral("Tijelo/Kupci/Kupac/Racuni/Racun/");

// Every line ends in CR LF: no bare LF, no bare CR, and the last line is ended too.
bool OnlyCrLf(const QByteArray& b) {
  // Each byte is checked against its neighbour: "a\n" fails on the LF with no CR before it, and a
  // CR as the last byte fails because nothing follows it. Empty input skips the loop and fails on
  // endsWith, so a file that was not written does not pass.
  for (qsizetype i = 0; i < b.size(); ++i) {
    if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) return false;
    if (b[i] == '\r' && (i + 1 >= b.size() || b[i + 1] != '\n')) return false;
  }
  return b.endsWith("\r\n");
}

// The template of the repository with some fragments replaced or left out, written over
// the table of the temporary program folder.
void WriteTemplate(TTempProgram& prog, const QMap<int, QByteArray>& replace,
                   const QList<int>& omit = {}) {
  std::vector<std::pair<QString, QByteArray>> rows;
  for (int k = 0; k < kTplKindCount; ++k) {
    // omit wins over replace. An omitted kind gets no row at all, which is not the same as a row
    // with an empty text.
    if (omit.contains(k)) continue;
    const QByteArray text = replace.contains(k)
                                ? replace[k]
                                : ReadAll(SourceDir() + "/settings/tpl/" + TplKindName(k) + ".xml");
    rows.emplace_back(TplKindName(k), text);
  }
  QString error;
  // ASSERT in a void helper returns from the helper only. The calling test goes on, though it is
  // already marked as failed.
  ASSERT_TRUE(WriteTemplateTable(prog.ProgramFolder() + "settings/TPL_XML.DBF", rows, &error))
      << error.toStdString();
}

class XmlWriter : public TWriterFixture {};

TEST_F(XmlWriter, WholeReportValidatesAndKeepsEveryText) {
  AddHeader();
  AddCustomer(1, "Alfa & Beta d.o.o.");
  AddCustomer(2, "<Gama> \"Delta\" 'Žuta'");
  // Customer 1 gets invoice 2 before invoice 1, so the ascending order expected below cannot come
  // from the order of insertion.
  AddInvoice(1, 2, "R-2&3");
  AddInvoice(1, 1, "<R1>");
  // The value has the form of a placeholder. If filled text were scanned again, it would come out
  // as "Račun 2" instead of staying as typed.
  AddInvoice(2, 1, "Račun {KUPAC-K1}");
  ASSERT_TRUE(Generate());

  EXPECT_TRUE(bytes_.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"))
      << "no byte-order mark";
  EXPECT_TRUE(OnlyCrLf(bytes_));
  EXPECT_EQ(ValidateAgainstSchema(out_), QString()) << bytes_.toStdString();

  const TXmlTexts t = Texts();
  ASSERT_EQ(t.Error, QString());
  EXPECT_EQ(t.Values(kKupac + "K4"),
            QStringList({"Alfa & Beta d.o.o.", "<Gama> \"Delta\" 'Žuta'"}));
  EXPECT_EQ(t.Values(kRacun + "R2"), QStringList({"<R1>", "R-2&3", "Račun {KUPAC-K1}"}))
      << "invoices in ascending R1, a value that looks like a placeholder stays text";
  // The parser undoes the escapes, so the parsed values above cannot show how they were written.
  // The raw bytes are checked for that, quotes and apostrophes included.
  EXPECT_TRUE(bytes_.contains("<R2>R-2&amp;3</R2>"));
  EXPECT_TRUE(bytes_.contains("<K4>&lt;Gama&gt; &quot;Delta&quot; &apos;Žuta&apos;</K4>"));
  EXPECT_EQ(t.Value("Metapodaci/Autor"), "Ana & <Bo> Škoro");
  EXPECT_EQ(t.Value("Metapodaci/Tip"), "Elektronički obrazac") << "METAPODACI read from CP1250";
  EXPECT_EQ(t.Value("Zaglavlje/PorezniObveznik/Naziv"), "Tvrtka & Sin <d.o.o.> Čakovec");
  EXPECT_EQ(t.Value("Zaglavlje/PorezniObveznik/Adresa/Ulica"), "Ulica \"Šime\" & Co");
  EXPECT_EQ(t.Value("Zaglavlje/IzvjesceSastavio/Telefon"), "+38512345678");
  EXPECT_EQ(t.Value("Zaglavlje/IzvjesceSastavio/Email"), "ivana@tvrtka.hr");
  // Empty optional elements are left out: the schema refuses them empty.
  EXPECT_EQ(t.Values("Zaglavlje/IzvjesceSastavio/Fax").size(), 0);
  // The count is checked rather than the text: an empty element would give one item, and only a
  // missing element gives none.
  EXPECT_EQ(t.Values("Zaglavlje/PorezniObveznik/Email").size(), 0);
  EXPECT_EQ(t.Value("Tijelo/OPZUkupanIznosRacunaSPdv"), "1000.50");

  // Only the last five lines are compared, so whatever was logged before the run does not matter.
  const QStringList log = core_->Log().mid(core_->Log().size() - 5);
  EXPECT_EQ(log, QStringList({"Gen XML  Loading template", "Gen XML Metapodaci", "Gen XML Kupci",
                              "Gen XML Sumarni podaci", "Gen XML -------------"}));
}

TEST_F(XmlWriter, ValueForms) {
  struct Case {
    const char* Column;
    QVariant Value;  // invalid: NULL
    const char* Written;
  };
  const std::vector<Case> cases = {
      {"R6", 1234.5, "1234.50"},
      {"R7", -12.0, "-12.00"},
      {"R8", QVariant(), "0.00"},
      {"R9", 1000000.0, "1000000.00"},
      {"R10", 99999999999.99, "99999999999.99"},
      {"R3", QDate(2015, 6, 30), "2015-06-30"},
      {"R4", QVariant(), ""},
      {"R5", 0, "0"},
      {"R5", 30, "30"},
      {"R5", -10, "0"},  // due after the cut-off: not late
      {"R5", QVariant(), ""},
      {"R2", QVariant(), ""},
      {"R2", "  lead blanks", "  lead blanks"},
      // Characters of two, three and four bytes in UTF-8.
      {"R2", "Šifra 5 € 😀", "Šifra 5 € 😀"},
  };
  AddHeader();
  AddCustomer(1, "Kupac");
  // K5 covers NULL in an amount. K6 rounds to zero at two decimals, where plain formatting of a
  // negative number could give "-0.00".
  Exec("update kupac set k5 = null, k6 = -0.004");
  Exec("update tijelo set op2 = null");
  // Case i becomes invoice i + 1 of the one customer. As invoices are written in ascending R1, the
  // text at index i of a column belongs to case i.
  for (size_t i = 0; i < cases.size(); ++i) {
    // An invalid QVariant marks NULL in the table of cases. It is bound as a null of type QString,
    // so the parameter still has a type.
    const QVariant v =
        cases[i].Value.isValid() ? cases[i].Value : QVariant(QMetaType::fromType<QString>());
    AddInvoice(1, static_cast<int>(i) + 1, "X", {{cases[i].Column, v}});
  }
  // Negative amounts and empty values fail the schema: written only when forced.
  EXPECT_FALSE(Generate());
  EXPECT_TRUE(bytes_.isEmpty()) << "not written unless forced";
  // A forced run reports failure even though it writes the file. IsFailed is therefore the
  // expected result here, and the bytes can be read after it.
  ASSERT_TRUE(GenerateForced().IsFailed());
  const TXmlTexts t = Texts();
  for (size_t i = 0; i < cases.size(); ++i) {
    const QStringList column = t.Values(kRacun + cases[i].Column);
    // Every invoice must write the column, even when its value is empty. One element left out
    // would shift the later indexes, and the ASSERT also keeps column[i] within range.
    ASSERT_EQ(column.size(), int(cases.size()));
    EXPECT_EQ(column[i], cases[i].Written) << cases[i].Column << " case " << i;
  }
  EXPECT_EQ(t.Value(kKupac + "K5"), "0.00") << "NULL amount";
  EXPECT_EQ(t.Value(kKupac + "K6"), "0.00") << "no minus sign on a zero";
  EXPECT_EQ(t.Value(kKupac + "K1"), "1");
  EXPECT_EQ(t.Value("Tijelo/OPZUkupanIznosPdv"), "0.00");
  EXPECT_EQ(t.Value("Zaglavlje/NaDan"), "2015-06-30");
  EXPECT_EQ(t.Value("Zaglavlje/Razdoblje/DatumOd"), "2015-01-01");
}

TEST_F(XmlWriter, CustomerWithoutInvoicesHasAnEmptyList) {
  AddHeader();
  AddCustomer(1, "Prazni");
  AddCustomer(2, "Puni");
  AddInvoice(2, 1, "R1");
  ASSERT_TRUE(Generate());
  // Raw bytes are compared because the parser would hide indentation and line ends. The list tags
  // must stay although there is nothing between them, and customer 2 must follow directly.
  EXPECT_TRUE(
      bytes_.contains("        <K9>125.00</K9>\r\n        <Racuni>\r\n        </Racuni>\r\n"
                      "      </Kupac>\r\n      <Kupac>\r\n        <K1>2</K1>"))
      << bytes_.toStdString();
  EXPECT_EQ(ValidateAgainstSchema(out_), QString());
}

TEST_F(XmlWriter, NoCustomersGivesTheFrameOnly) {
  AddHeader();
  // The schema wants at least one customer: written only when forced.
  EXPECT_FALSE(Generate());
  // The temporary folder starts without this file, so its absence shows that the refused run wrote
  // nothing.
  EXPECT_FALSE(QFile::exists(out_));
  ASSERT_TRUE(GenerateForced().IsFailed());
  // The list of customers is empty, but the totals after it are still filled from the row in
  // TIJELO: 100.0 becomes 100.00.
  EXPECT_TRUE(
      bytes_.contains("  </Zaglavlje>\r\n  <Tijelo>\r\n    <Kupci>\r\n    </Kupci>\r\n"
                      "    <UkupanIznosRacunaObrasca>100.00</UkupanIznosRacunaObrasca>\r\n"))
      << bytes_.toStdString();
  EXPECT_TRUE(bytes_.endsWith("  </Tijelo>\r\n</ObrazacOPZ>\r\n"));
  EXPECT_EQ(Texts().Error, QString());
}

TEST_F(XmlWriter, EachRunStampsANewIdentifierAndTheTime) {
  AddHeader();
  AddCustomer(1, "Kupac");  // the schema wants one
  AddInvoice(1, 1, "R1");
  const QRegularExpression guid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
  QStringList ids;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(Generate());
    const TXmlTexts t = Texts();
    ids << t.Value("Metapodaci/Identifikator");
    EXPECT_TRUE(guid.match(ids.last()).hasMatch()) << ids.last().toStdString();
    // ISO text without an offset is read as local time, the same clock as currentDateTime(). The
    // 120 seconds leave room for a slow run, while the year 2000 date from AddHeader would be far
    // outside.
    const QDateTime datum = QDateTime::fromString(t.Value("Metapodaci/Datum"), Qt::ISODate);
    ASSERT_TRUE(datum.isValid()) << t.Value("Metapodaci/Datum").toStdString();
    EXPECT_LT(qAbs(datum.secsTo(QDateTime::currentDateTime())), 120);
  }
  // An identifier merely kept from the database would be the same in both runs and fail here, even
  // if it matched the pattern.
  EXPECT_NE(ids[0], ids[1]);
  // The row must hold the identifier of the second run, so each run replaces the stamp of the one
  // before.
  EXPECT_EQ(SelectText(*fw_, "select identifikator from metapodaci"), ids[1])
      << "the stamp stays in the database";
}

TEST_F(XmlWriter, MetadataRowIsMadeWhenTheReportHadNone) {
  AddHeader();
  AddCustomer(1, "Kupac");  // the schema wants one
  AddInvoice(1, 1, "R1");
  Exec("delete from metapodaci");
  ASSERT_TRUE(Generate());
  // 36 characters are the 32 hexadecimal digits and 4 hyphens of the identifier form. The count
  // below shows that exactly one row was added.
  EXPECT_EQ(Texts().Value("Metapodaci/Identifikator").size(), 36);
  EXPECT_EQ(SelectInteger(*fw_, "select count(*) from metapodaci"), 1);
}

TEST_F(XmlWriter, TemplateRulesForPlaceholdersAndLineEnds) {
  // CR-only and LF-only line ends, two copies of one placeholder, placeholders of another
  // table and of an unknown column, and a fragment without a final line break.
  WriteTemplate(
      prog_,
      {{tkRacun,
        "<Racun "
        "n=\"{RACUN-R1}\">\r{RACUN-R2}|{RACUN-R2}|{KUPAC-K1}|{RACUN-NOPE}|{RACUN-K4}\r</Racun>"},
       {tkRacuniStart, "<Racuni>\n\n"}});
  AddHeader();
  AddCustomer(1, "K&1");
  // K4 is set on the invoice row itself because {RACUN-K4} is filled from that row. {KUPAC-K1} in
  // the same fragment stays as it is, although the customer has a K1.
  AddInvoice(1, 1, "A<B", {{"K4", "K&1"}});
  // A template of its own makes a document the schema refuses: written when forced.
  ASSERT_TRUE(GenerateForced().IsFailed());
  EXPECT_TRUE(OnlyCrLf(bytes_));
  // Both LFs of "<Racuni>\n\n" become CR LF, so the blank line survives. Each lone CR becomes CR
  // LF, and a line break is added after </Racun>, which had none. Both copies of {RACUN-R2} are
  // filled and escaped.
  EXPECT_TRUE(bytes_.contains(
      "<Racuni>\r\n\r\n<Racun n=\"1\">\r\nA&lt;B|A&lt;B|{KUPAC-K1}|{RACUN-NOPE}|K&amp;1\r\n"
      "</Racun>\r\n        </Racuni>\r\n"))
      << bytes_.toStdString();
}

TEST_F(XmlWriter, OptionalElementsWithValuesAreKept) {
  // These two values are the ones AddHeader leaves empty by default, so this is the counterpart of
  // the check that empty optional elements are left out.
  AddHeader("+38512345679", "ured@tvrtka.hr");
  AddCustomer(1, "Kupac");
  AddInvoice(1, 1, "R1");
  ASSERT_TRUE(Generate());
  const TXmlTexts t = Texts();
  EXPECT_EQ(t.Value("Zaglavlje/IzvjesceSastavio/Fax"), "+38512345679");
  EXPECT_EQ(t.Value("Zaglavlje/PorezniObveznik/Email"), "ured@tvrtka.hr");
  EXPECT_EQ(ValidateAgainstSchema(out_), QString());
}

class XmlWriterLongList : public TWriterFixture {
 protected:
  void AddCustomers(int n) {
    // One transaction: a commit per row would spend most of the test on disk syncs.
    ASSERT_TRUE(fw_->Connection.StartTransaction());
    // Ordinals run from 1 without gaps, so "Kupac 100" in a status text is also the hundredth
    // customer written.
    for (int k = 1; k <= n; ++k) AddCustomer(k, QStringLiteral("Kupac %1").arg(k));
    ASSERT_TRUE(fw_->Connection.Commit());
    // One invoice for the first customer is enough; the others are written with empty lists.
    AddInvoice(1, 1, "R1");
    // Each pending-events check sees 100 ms pass, so every one of them processes events.
    core_->Pump.SetClock([this] { return clock_ += 100; });
  }
  qint64 clock_ = 0;
};

TEST_F(XmlWriterLongList, StatusShowsEveryHundredCustomers) {
  AddHeader();
  AddCustomers(250);
  ASSERT_TRUE(Generate());
  // 250 customers give a status at 100 and at 200. There is none for the last 50, so the status
  // stays at "Kupac 200" after the run.
  EXPECT_EQ(prog_.Prompts.Statuses, QStringList({"Kupac 100", "Kupac 200"}));
  EXPECT_EQ(core_->Status(), "Kupac 200");
  EXPECT_EQ(prog_.Prompts.EventsProcessed, 2);
  EXPECT_EQ(Texts().Values(kKupac + "K1").size(), 250);
}

// The totals cover every customer, so a file of the first ones would not add up: STOP
// writes nothing, leaves the old file, and the next run is whole again.
TEST_F(XmlWriterLongList, StopWritesNoFileAndKeepsTheOldOne) {
  AddHeader();
  AddCustomers(250);
  QFile old(out_);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("OLD REPORT");
  old.close();
  const TFW_FormatInfo before = CurrentFormat();
  // The request is made from inside event processing, as a click on a button would be. The first
  // processing comes at customer 100, which is then not written; hence "stopped after 99
  // customers" in the log.
  prog_.Prompts.OnEvents = [this] { core_->StopRequested = true; };
  EXPECT_FALSE(Generate());
  EXPECT_EQ(bytes_, "OLD REPORT");
  // Hidden files are listed too, so a temporary file whose name starts with a dot would also be
  // found.
  EXPECT_EQ(QDir(prog_.Root()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"izvjestaj.xml"}))
      << "no temporary file left";
  EXPECT_TRUE(CurrentFormat() == before) << "the format comes back";
  const QStringList log = core_->Log().mid(core_->Log().size() - 3);
  EXPECT_EQ(log, QStringList({"Gen XML Kupci",
                              "Gen XML STOP: no XML file written, stopped after 99 customers",
                              "Gen XML -------------"}));

  // Only the hook is removed. The test does not reset StopRequested, so a request left over from
  // the first run must not stop the second.
  prog_.Prompts.OnEvents = nullptr;
  ASSERT_TRUE(Generate());
  EXPECT_EQ(Texts().Values(kKupac + "K1").size(), 250);
  EXPECT_EQ(ValidateAgainstSchema(out_), QString());
}

// Characters XML forbids come in from workbooks (an "_x0001_" escape, a control in a cell).
// They are left out of every value, each such value is named in the log, and the file
// stays one that a parser and the schema accept.
TEST_F(XmlWriter, CharactersXmlForbidsAreLeftOutAndLogged) {
  const QChar c01(0x01), c0b(0x0B), fffe(0xFFFE);
  AddHeader("", "ured@tvrtka.hr");
  // The control character sits between "Ulica" and " 1". It is removed and not replaced by a
  // blank, so "Ulica 1" is expected with a single blank.
  Exec("update adresa set ulica = ?", {QString("Ulica") + c0b + " 1"});
  // The value consists of the forbidden character alone. After the removal it is empty and must be
  // treated like an empty optional value, not written as an empty element.
  Exec("update izvjescesastavio set telefon = ?", {QString(fffe)});
  AddCustomer(1, QString("Alfa") + c01 + " & Beta" + c0b + fffe);
  AddCustomer(2, "Gama");
  AddInvoice(1, 1, QString("R") + fffe + "-1" + c01);
  AddInvoice(2, 1, "R-2");
  ASSERT_TRUE(Generate());

  EXPECT_EQ(ValidateAgainstSchema(out_), QString()) << bytes_.toStdString();
  // The last pattern is U+FFFE in UTF-8. The bytes are searched directly, as a parser could stop
  // with an error before showing them.
  for (const QByteArray& bad : {QByteArray("\x01"), QByteArray("\x0b"), QByteArray("\xef\xbf\xbe")})
    EXPECT_FALSE(bytes_.contains(bad)) << bad.toHex().toStdString();
  const TXmlTexts t = Texts();
  ASSERT_EQ(t.Error, QString());
  EXPECT_EQ(t.Values(kKupac + "K4"), QStringList({"Alfa & Beta", "Gama"}));
  EXPECT_EQ(t.Values(kRacun + "R2"), QStringList({"R-1", "R-2"}));
  EXPECT_EQ(t.Value("Zaglavlje/PorezniObveznik/Adresa/Ulica"), "Ulica 1");
  EXPECT_EQ(t.Values("Zaglavlje/IzvjesceSastavio/Telefon").size(), 0)
      << "nothing left of it: the optional element is left out";

  QStringList dropped;
  // Each value gives one line however many characters it lost: K4 of customer 1 loses three. The
  // lines come in document order, and rows of a list are named by their keys K1 and R1.
  for (const QString& line : core_->Log())
    if (line.endsWith(": characters not allowed in XML left out")) dropped << line;
  EXPECT_EQ(dropped,
            QStringList({"Gen XML ADRESA.ULICA: characters not allowed in XML left out",
                         "Gen XML IZVJESCESASTAVIO.TELEFON: characters not allowed in XML left out",
                         "Gen XML KUPAC.K4 (K1 1): characters not allowed in XML left out",
                         "Gen XML RACUN.R2 (K1 1, R1 1): characters not allowed in XML left out"}))
      << core_->Log().join('\n').toStdString();
}

TEST(XmlAllowedChars, LeavesOutWhatXmlForbidsAndKeepsTheRest) {
  // Builds the string from UTF-16 units with an explicit length. A zero unit does not end it, and
  // halves of surrogate pairs go in unchanged, which a conversion from UTF-8 would not allow.
  const auto u = [](std::initializer_list<char16_t> units) {
    return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size()));
  };
  struct Case {
    QString In;
    QString Out;
    int Dropped;
  };
  // Dropped counts UTF-16 units. In the third case 0x00, 0x01, 0x08, 0x0B, 0x0C and 0x1F go, which
  // makes 6; two lone halves count as 2.
  const std::vector<Case> cases = {
      {QString::fromUtf8("Čakovec đ"), QString::fromUtf8("Čakovec đ"), 0},
      {"a\tb\nc\rd", "a\tb\nc\rd", 0},
      {u({'a', 0x00, 'b', 0x01, 0x08, 'c', 0x0B, 0x0C, 0x1F}), "abc", 6},
      {u({0x20, 0x7F, 0x85, 0xD7FF, 0xE000, 0xFFFD}), u({0x20, 0x7F, 0x85, 0xD7FF, 0xE000, 0xFFFD}),
       0},
      {u({'x', 0xFFFE, 'y', 0xFFFF}), "xy", 2},
      // A pair (U+1F600) stays; a half alone, at either end or in the wrong order, goes.
      {u({'a', 0xD83D, 0xDE00, 'b'}), u({'a', 0xD83D, 0xDE00, 'b'}), 0},
      {u({0xD800, 'a', 0xDC00}), "a", 2},
      {u({'a', 0xDE00, 0xD83D}), "a", 2},
      {u({'a', 0xD83D}), "a", 1},
      {QString(), QString(), 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Starting at -1 shows that the function sets the counter itself, also when nothing is dropped
    // and the result is 0.
    int dropped = -1;
    EXPECT_EQ(XmlAllowedChars(cases[i].In, &dropped), cases[i].Out) << "case " << i;
    EXPECT_EQ(dropped, cases[i].Dropped) << "case " << i;
  }
}

TEST_F(XmlWriter, FillFunctions) {
  AddHeader();
  AddCustomer(7, "A&B");
  // The fill functions are called here without GenerateXmlReport, so the test connects to the
  // project and sets the catalogue mode itself.
  ASSERT_TRUE(ReconnectProject(*fw_, core_->DbFileName));
  core_->Catalogue.SetModeAll(kavrel::ConversionMode::WriteXml);
  // Placeholders of an unknown column or another table stay as they are. The bare "\n" also stays:
  // line ends are not converted at this step.
  EXPECT_EQ(FillTemplate(*core_, "{TIJELO-R6}/{TIJELO-OP1}/{TIJELO-R6}/{TIJELO-X}/{KUPAC-K1}\n",
                         "Tijelo"),
            "100.00/1000.50/100.00/{TIJELO-X}/{KUPAC-K1}\n");
  TFW_Query q(fw_->Connection);
  ASSERT_TRUE(q.Open("select * from kupac", nullptr));
  EXPECT_EQ(FillTemplateFromRow(*core_, "<K1>{KUPAC-K1}</K1>\r\n<K4>{KUPAC-K4}</K4>", "Kupac", q),
            "<K1>7</K1>\r\n<K4>A&amp;B</K4>");
  // The table name is checked even though the template "x" has no placeholder to fill.
  EXPECT_THROW(FillTemplate(*core_, "x", "Nema"), TKavrelError);
}

TEST_F(XmlWriter, UnreachableDatabaseWritesNothing) {
  core_->DbFileName = QStringLiteral("NEMA.FDB");
  // This failure comes back as a result with a message in a prompt. The cases of XmlWriterFailure
  // below end in a TKavrelError instead.
  EXPECT_FALSE(Generate());
  EXPECT_FALSE(prog_.Prompts.Messages.isEmpty());
  EXPECT_FALSE(QFile::exists(out_));
}

// Every failure ends the run with a clear message, writes nothing, and leaves an
// existing file of that name as it was.
struct TFailure {
  const char* Name;
  // A plain function pointer, so the lambdas in the list cannot capture anything. They get the
  // fixture and the program folder as arguments.
  void (*Break)(TWriterFixture& f, TTempProgram& prog);
  // Part of the message in UTF-8, not the whole of it.
  const char* Expected;
};

class XmlWriterFailure : public TWriterFixture, public ::testing::WithParamInterface<TFailure> {
 public:
  // Exec is protected in TWriterFixture, and the lambdas are outside the class. They cast the
  // fixture to this type to reach it, which holds because TEST_P below is the one caller and
  // passes an XmlWriterFailure.
  void Exec(const QString& sql) { TWriterFixture::Exec(sql); }
};

TEST_P(XmlWriterFailure, LeavesTheOldFile) {
  AddHeader();
  AddCustomer(1, "Kupac");
  AddInvoice(1, 1, "R1");
  QFile old(out_);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("OLD REPORT");
  old.close();
  const TFW_FormatInfo before = CurrentFormat();
  // The damage is done last, on a project that is otherwise complete, so the error can be traced
  // to this one change.
  GetParam().Break(*this, prog_);
  try {
    // Called directly because the error is expected as an exception. Generate() would not get as
    // far as filling bytes_, so the file is read again below.
    GenerateXmlReport(*core_);
    ADD_FAILURE() << "no error";
  } catch (const TKavrelError& e) {
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam().Expected)))
        << e.Message().toStdString();
  }
  EXPECT_EQ(ReadAll(out_), "OLD REPORT");
  EXPECT_EQ(QDir(prog_.Root()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"izvjestaj.xml"}))
      << "no temporary file left";
  EXPECT_TRUE(CurrentFormat() == before) << "the format comes back";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlWriterFailure,
    ::testing::Values(TFailure{"MissingTemplate",
                               [](TWriterFixture&, TTempProgram& p) {
                                 QFile::remove(p.ProgramFolder() + "settings/TPL_XML.DBF");
                               },
                               "ne postoji"},
                      TFailure{"TemplateWithoutInvoiceRow",
                               [](TWriterFixture&, TTempProgram& p) {
                                 // Two kinds are left out to show that the message names all
                                 // missing rows at once and not just the first.
                                 WriteTemplate(p, {}, {tkRacun, tkEnd});
                               },
                               "nema redak za: RACUN, END"},
                      TFailure{"MemoPastEnd",
                               [](TWriterFixture&, TTempProgram& p) {
                                 // The table and its memo file are replaced together, since the
                                 // rows of the one point to blocks in the other.
                                 CopyFixture("tests/xml/dbf/fixtures/memo_past_end.dbf",
                                             p.ProgramFolder() + "settings/TPL_XML.DBF");
                                 CopyFixture("tests/xml/dbf/fixtures/memo_past_end.dbt",
                                             p.ProgramFolder() + "settings/TPL_XML.DBT");
                               },
                               "blok 57 je izvan datoteke"},
                      TFailure{"MissingTemplateMemo",
                               [](TWriterFixture&, TTempProgram& p) {
                                 // The DBF stays in place, so the message has to name the memo
                                 // file and not the table.
                                 QFile::remove(p.ProgramFolder() + "settings/TPL_XML.DBT");
                               },
                               "TPL_XML.DBT"},
                      TFailure{"ColumnMissing",
                               [](TWriterFixture& f, TTempProgram&) {
                                 static_cast<XmlWriterFailure&>(f).Exec(
                                     "alter table racun_copy drop r10");
                               },
                               "U tablici RACUN_COPY nema stupca R10"},
                      TFailure{"CustomerWithoutOrdinal",
                               [](TWriterFixture& f, TTempProgram&) {
                                 static_cast<XmlWriterFailure&>(f).Exec(
                                     "update kupac set k1 = null");
                               },
                               "nema redni broj"},
                      TFailure{"TableMissing",
                               [](TWriterFixture& f, TTempProgram&) {
                                 static_cast<XmlWriterFailure&>(f).Exec("drop table tijelo");
                               },
                               "TIJELO"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Reading the written file gives the tables the file was written from.
TEST_F(XmlWriter, ReadingTheFileBackGivesTheSameTables) {
  AddHeader("", "ured@tvrtka.hr");
  AddCustomer(1, "Alfa & Beta");
  AddCustomer(2, "Čvor <2>");
  AddCustomer(3, "Bez računa");
  // An invoice row repeats columns of its customer, so K4 is set to the customer's name. The
  // default "Kupac" from AddInvoice would not agree with it.
  AddInvoice(1, 1, "1/2015", {{"K4", "Alfa & Beta"}});
  AddInvoice(1, 2, "2&3/2015", {{"K4", "Alfa & Beta"}, {"R6", 1234.5}});
  AddInvoice(2, 1, "<3>", {{"K1", 2}, {"K4", "Čvor <2>"}, {"R9", 10.0}});
  ASSERT_TRUE(Generate());
  LoadXmlReport(*core_, out_, nullptr);

  // Gives a database value the form it has after writing and reading: a NULL number is "0.00",
  // 1234.5 is "1234.50", and a NULL text is empty, like an element left out.
  auto text = [](const QVariant& v, bool numeric) {
    if (numeric) return FormatFloat("0.00", v.isNull() ? 0.0 : v.toDouble(), UtilsInfo().SqlFormat);
    if (v.isNull()) return QString();
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
    return v.toString();
  };
  for (int e = 0; e < core_->Catalogue.Count(); ++e) {
    const TEX_StringDataset& d = *core_->Catalogue[e].Data;
    QString table = d.TableName;
    QString order;
    // The dataset RACUN is kept in the table RACUN_COPY. Sorting by K1 and R1 gives the order of
    // the invoices in the file, so the rows can be compared by index.
    if (table == "RACUN") table = "RACUN_COPY", order = " order by K1, R1";
    if (table == "KUPAC") order = " order by K1";
    TFW_Query q(fw_->Connection);
    ASSERT_TRUE(q.Open("select * from " + table + order, nullptr));
    int row = 0;
    for (; !q.Eof(); q.Next(), ++row) {
      // Stops before Columns[f][row] could go past the end when the table has more rows than were
      // read.
      ASSERT_LT(row, d.RecordCount) << table.toStdString();
      for (int f = 0; f < d.Fields.Count(); ++f) {
        const TEX_StringDatasetField& field = *d.Fields[f];
        EXPECT_EQ(d.Columns[f][row], text(q.Value(field.ColumnName), field.IsNumeric))
            << table.toStdString() << "." << field.ColumnName.toStdString() << " row " << row;
      }
    }
    // Catches the opposite case, in which more rows were read from the file than the table holds.
    EXPECT_EQ(row, d.RecordCount) << table.toStdString();
  }
}

}  // namespace
