// The layout format: the shipped layout, and faults reported with a clear message.
#include <gtest/gtest.h>

#include <QFile>

#include "print_fixture.h"

namespace {

// Feeds small XML layouts to the parser and checks both the parts it builds and the message given
// for each fault. Most layouts are band fragments wrapped into a complete document by this helper.
// Checking has two stages: ParseReportLayout judges form and structure, then CheckLayoutFields
// compares the references with ReportSchema, and ParseReportLayoutText must refuse a wrong
// reference in a single call. The fault tables pair each XML text with a fragment of the expected
// message, and the last test covers faults of the file itself.
QByteArray Report(const QByteArray& bands, const QByteArray& attrs = "orientation=\"landscape\"") {
  // The declaration takes the first line and the report element the second, so band text starts on
  // the third; this matters when reading the line number in a message.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report " + attrs + ">\n" + bands +
         "\n</report>\n";
}

TEST(ReportLayout, ShippedLayoutHasEveryBandAndKnownFields) {
  const TReportLayout layout = ShippedLayout();
  for (TBandKind k :
       {TBandKind::PageHeader, TBandKind::Title, TBandKind::ColumnHeader, TBandKind::Master,
        TBandKind::Detail, TBandKind::MasterFooter, TBandKind::Summary, TBandKind::PageFooter})
    EXPECT_NE(layout.Band(k), nullptr) << BandKindName(k).toStdString();
  // These names must be the ones MakeDatasets uses, since the engine tests print this layout over
  // those datasets.
  EXPECT_EQ(layout.Band(TBandKind::Master)->Dataset, QStringLiteral("frDBKupac"));
  EXPECT_EQ(layout.Band(TBandKind::Detail)->Dataset, QStringLiteral("frDBRacun"));
  QString error;
  // Parsing alone does not tell whether the referenced fields exist, so the shipped layout goes
  // through the second check too.
  EXPECT_TRUE(CheckLayoutFields(layout, ReportSchema(), &error)) << error.toStdString();
  EXPECT_EQ(layout.PageSize, QPageSize::A4);
}

TEST(ReportLayout, TextPartsSplitLiteralsFieldsAndPageNumbers) {
  TReportLayout layout;
  QString error;
  // The text covers each kind of part. A doubled opening bracket stands for a literal one, so
  // "[[x]" becomes "[x]" and joins the text around it, and a closing bracket outside a reference
  // is plain text.
  ASSERT_TRUE(ParseReportLayout(
      Report("<band kind=\"title\" height=\"10\"><text x=\"0\" y=\"0\" w=\"100\" h=\"5\">"
             "Kupac [frDBKupac.k4] [[x] str. [PAGE]/[PAGES]</text></band>"),
      layout, &error))
      << error.toStdString();
  const std::vector<TTextPart>& p = layout.Bands[0].Texts[0].Parts;
  // ASSERT, because the checks below index up to p[5].
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].Text, QStringLiteral("Kupac "));
  EXPECT_EQ(p[1].kind, TTextPart::kField);
  // The dataset name keeps its case, while k4 in the field is raised to K4 below.
  EXPECT_EQ(p[1].Dataset, QStringLiteral("frDBKupac"));
  EXPECT_EQ(p[1].Field, QStringLiteral("K4"));  // field names are upper case
  EXPECT_EQ(p[2].Text, QStringLiteral(" [x] str. "));
  EXPECT_EQ(p[3].kind, TTextPart::kPage);
  EXPECT_EQ(p[4].Text, QStringLiteral("/"));
  EXPECT_EQ(p[5].kind, TTextPart::kPages);
}

// The fragment is only a piece of the expected message, enough to tell this fault from the others
// while the rest of the wording may change.
struct TLayoutFault {
  const char* name;
  QByteArray xml;
  const char* fragment;
};

class LayoutFaults : public ::testing::TestWithParam<TLayoutFault> {};

TEST_P(LayoutFaults, AreReportedWithTheirPlace) {
  TReportLayout layout;
  QString error;
  // Parsing must fail, and for the right reason: with the return value alone, a case could pass
  // because of some other mistake in its XML.
  EXPECT_FALSE(ParseReportLayout(GetParam().xml, layout, &error));
  EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().fragment))) << error.toStdString();
  // Messages open with "redak", the Croatian word for line, followed by the place, even for an
  // empty document.
  EXPECT_TRUE(error.startsWith(QStringLiteral("redak "))) << error.toStdString();
  // A failed parse must leave no bands behind, also when the fault comes after a valid one, as in
  // the case "twice", where the first title band is correct.
  EXPECT_TRUE(layout.Bands.empty());
}

const QByteArray kText = "<text x=\"0\" y=\"0\" w=\"10\" h=\"5\">a</text>";

// Sizes are chosen to break one rule at a time. The text at x 250 with width 40 ends at 290, past
// the usable width; the text at y 3 with height 5 ends at 8 in a band only 5 high. The three bands
// of 100, 60 and 40 add up to 200 and are refused together, with a message other than the one for
// a single band that is too tall. A new case needs a unique name of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutFaults,
    ::testing::Values(
        TLayoutFault{"empty", "", "prazna"},
        TLayoutFault{"truncated", "<report><band kind=\"title\" height=\"5\">", "kraj"},
        TLayoutFault{"not_xml", "report page=A4", "redak 1"},
        TLayoutFault{"wrong_root", "<rapport/>", "korijenski element"},
        TLayoutFault{"dtd_entity", "<!DOCTYPE report [<!ENTITY x \"yyyy\">]><report>&x;</report>",
                     "DTD"},
        TLayoutFault{"unknown_kind", Report("<band kind=\"body\" height=\"5\"/>"),
                     "nepoznata vrsta trake \"body\""},
        TLayoutFault{"twice",
                     Report("<band kind=\"title\" height=\"5\"/><band kind=\"title\" "
                            "height=\"5\"/>"),
                     "samo jednom"},
        TLayoutFault{"master_without_dataset", Report("<band kind=\"master\" height=\"5\"/>"),
                     "dataset"},
        TLayoutFault{"footer_without_master", Report("<band kind=\"masterfooter\" height=\"5\"/>"),
                     "treba traku"},
        TLayoutFault{"missing_height", Report("<band kind=\"title\"/>"), "height"},
        TLayoutFault{"height_not_number", Report("<band kind=\"title\" height=\"5mm\"/>"),
                     "nije broj"},
        TLayoutFault{"band_taller_than_page", Report("<band kind=\"title\" height=\"900\"/>"),
                     "height"},
        TLayoutFault{"bands_leave_no_room",
                     Report("<band kind=\"pageheader\" height=\"100\"/><band kind=\"pagefooter\" "
                            "height=\"60\"/><band kind=\"summary\" height=\"40\"/>"),
                     "ne stane"},
        TLayoutFault{"text_wider_than_page",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"250\" y=\"0\" w=\"40\" "
                            "h=\"5\">a</text></band>"),
                     "izvan širine"},
        TLayoutFault{"text_below_band",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"3\" w=\"40\" "
                            "h=\"5\">a</text></band>"),
                     "izvan visine"},
        TLayoutFault{"unknown_attribute",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\" colour=\"red\">a</text></band>"),
                     "nepoznat atribut \"colour\""},
        TLayoutFault{"unknown_element", Report("<band kind=\"title\" height=\"5\"><image/></band>"),
                     "<image>"},
        TLayoutFault{"unclosed_reference",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\">[frDBKupac.K4</text></band>"),
                     "nezatvorena zagrada"},
        TLayoutFault{"reference_without_dataset",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\">[K4]</text></band>"),
                     "neispravna oznaka polja"},
        TLayoutFault{"unknown_format",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\" format=\"euro\">a</text></band>"),
                     "nepoznat format"},
        TLayoutFault{"bad_colour",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\" fill=\"#12\">a</text></band>"),
                     "nepoznata boja"},
        TLayoutFault{"bad_frame",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\" frame=\"box\">a</text></band>"),
                     "frame"},
        TLayoutFault{"bad_flag",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\" bold=\"jako\">a</text></band>"),
                     "bold"},
        TLayoutFault{"bad_page", Report("", "page=\"B7\""), "B7"},
        TLayoutFault{"bad_margins", Report("", "margins=\"1 2\""), "margins"},
        TLayoutFault{"text_in_report", Report("hello"), "neočekivani tekst"},
        TLayoutFault{"element_in_text",
                     Report("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" "
                            "h=\"5\">a<b/></text></band>"),
                     "samo tekst"},
        TLayoutFault{"content_after_root", Report("") + "<report/>", "redak"}),
    [](const ::testing::TestParamInfo<TLayoutFault>& info) { return info.param.name; });

// Here text is the content of a single text element, not a whole document as in TLayoutFault.
struct TFieldFault {
  const char* name;
  const char* text;
  const char* fragment;
};

// Kept apart from LayoutFaults because these layouts are well formed and must parse; only the
// names they refer to are wrong.
class LayoutFieldFaults : public ::testing::TestWithParam<TFieldFault> {};

TEST_P(LayoutFieldFaults, NameTheUnknownReference) {
  TReportLayout layout;
  QString error;
  // The case's text goes in unescaped, so a character such as & or < would change the XML itself.
  const QByteArray xml = Report(
      QByteArray("<band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"10\" h=\"5\">") +
      GetParam().text + "</text></band>");
  // ASSERT, since the field check below says something only about a layout that was parsed.
  ASSERT_TRUE(ParseReportLayout(xml, layout, &error)) << error.toStdString();
  EXPECT_FALSE(CheckLayoutFields(layout, ReportSchema(), &error));
  EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().fragment))) << error.toStdString();
  // The editor's check does the same in one call.
  EXPECT_FALSE(ParseReportLayoutText(xml, layout, &error));
}

// The wrong names are near misses: a misspelt dataset, a field that belongs to other datasets, and
// K1, which the linked datasets have but the overall totals, holding R6 to R10, do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutFieldFaults,
    ::testing::Values(TFieldFault{"unknown_dataset", "[frDBKupci.K4]", "frDBKupci"},
                      TFieldFault{"unknown_field", "[frDBKupac.R6]", "nema polje \"R6\""},
                      TFieldFault{"field_of_other_dataset", "[frDBKupacSumAll.K1]",
                                  "nema polje \"K1\""}),
    [](const ::testing::TestParamInfo<TFieldFault>& info) { return info.param.name; });

TEST(ReportLayout, MissingAndHugeFilesAreFaultsNotCrashes) {
  TTempProgram prog;
  TReportLayout layout;
  QString error;
  // Nothing has been written under this name, so the message must say that the file does not
  // exist.
  EXPECT_FALSE(LoadReportLayout(prog.Path(QStringLiteral("none.lrf")), layout, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("ne postoji"))) << error.toStdString();

  QFile big(prog.Path(QStringLiteral("big.lrf")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // 5 MiB of spaces, 5,242,880 bytes. Blanks are no valid layout either, so the expected
  // "prevelika" shows that the size was the reason for refusal and not the content.
  big.write(QByteArray(5 * 1024 * 1024, ' '));
  // Closing flushes the buffered data, so the file has its full size when it is loaded.
  big.close();
  EXPECT_FALSE(LoadReportLayout(big.fileName(), layout, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("prevelika"))) << error.toStdString();
}

}  // namespace
