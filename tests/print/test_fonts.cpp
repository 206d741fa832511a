// Names in any script a customer may carry print into the PDF as text that pdftotext reads
// back, whatever font the layout names.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "print_fixture.h"

namespace {

TEST(ReportFontChoice, LayoutFamilyFirstThenTheFallbacksOnce) {
  const QFont f = ReportFont(QStringLiteral("Liberation Serif"), 9.5, true, false);
  EXPECT_EQ(f.families(), (QStringList{"Liberation Serif", "DejaVu Sans", "Unifont"}));
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 9.5);
  EXPECT_TRUE(f.bold());
  EXPECT_FALSE(f.italic());
  // The layout's own family is not named twice, however it is spelt.
  EXPECT_EQ(ReportFont(QStringLiteral("dejavu sans"), 8, false, true).families(),
            (QStringList{"dejavu sans", "Unifont"}));
}

struct TScriptCase {
  const char* name;
  const char* layoutFont;
  const char* customer;  // printed as the customer's name
};

void PrintTo(const TScriptCase& c, std::ostream* os) { *os << c.name; }

class ReportScripts : public ::testing::TestWithParam<TScriptCase> {
 protected:
  TTempProgram prog_;
};

// The fonts pdffonts lists as embedded in a PDF.
QStringList EmbeddedFonts(const QString& pdf) {
  QString out;
  EXPECT_EQ(RunCommand(QStringLiteral("pdffonts"), {pdf}, &out), 0) << out.toStdString();
  QStringList names;
  const QStringList lines = out.split(QChar('\n'), Qt::SkipEmptyParts);
  for (qsizetype i = 2; i < lines.size(); ++i)  // after the heading and its rule
    names << lines[i].section(QChar(' '), 0, 0, QString::SectionSkipEmpty);
  return names;
}

TEST_P(ReportScripts, NamesCanBeFoundInThePdf) {
  const TScriptCase& c = GetParam();
  const QString name = QString::fromUtf8(c.customer);
  std::vector<TTestCustomer> customers = GeneratedCustomers(2, 1);
  customers[0].Name = name;
  TReportData data = MakeReport(customers);
  data.Layout.FontFamily = QString::fromUtf8(c.layoutFont);
  const QString pdf = prog_.Path(QStringLiteral("fonts.pdf"));
  QString error;
  ASSERT_TRUE(RenderToPdf(data, pdf, &error)) << error.toStdString();

  const QString text = PdfText(pdf);
  // Words may be spaced differently in -layout output; each word must be there whole.
  for (const QString& word : name.split(QChar(' '), Qt::SkipEmptyParts))
    EXPECT_TRUE(text.contains(word)) << c.name << ": " << word.toStdString() << " missing";
  EXPECT_TRUE(text.contains(QStringLiteral("Kupac 2 d.o.o."))) << c.name;
  EXPECT_TRUE(text.contains(QStringLiteral("Primjer obrt Čačić"))) << c.name;

  // Only fonts of the chain are embedded: nothing the system picked on its own.
  static const QRegularExpression chain(QStringLiteral("^([A-Z]{6}\\+)?(DejaVu|Unifont)"));
  const QStringList fonts = EmbeddedFonts(pdf);
  EXPECT_FALSE(fonts.isEmpty());
  for (const QString& f : fonts)
    EXPECT_TRUE(chain.match(f).hasMatch() ||
                f.startsWith(QString::fromUtf8(c.layoutFont).remove(QChar(' '))))
        << c.name << ": " << f.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportScripts,
    ::testing::Values(
        TScriptCase{"croatian", "DejaVu Sans", "Čačić Đurđević Žužić ćevabdžinica"},
        TScriptCase{"latin_extended", "DejaVu Sans", "Größe Łódź Ærøskøbing Çelik Ñandú"},
        TScriptCase{"cyrillic", "DejaVu Sans", "Ђорђевић Москва Київ"},
        TScriptCase{"greek", "DejaVu Sans", "Αθήνα Όμιλος"},
        TScriptCase{"punctuation_and_signs", "DejaVu Sans", "„Navod“ 12€ A–B №5 ±1"},
        TScriptCase{"chinese", "DejaVu Sans", "東京商事 北京"},
        TScriptCase{"korean", "DejaVu Sans", "서울상사"},
        TScriptCase{"japanese", "DejaVu Sans", "ひらがな カタカナ"},
        TScriptCase{"hebrew", "DejaVu Sans", "שלום"},
        // A layout font without the script, and one that is not installed at all.
        TScriptCase{"serif_layout_chinese", "DejaVu Serif", "上海贸易 Šibenik"},
        TScriptCase{"missing_layout_font", "Nepostojeci Font", "Čačić Ђорђевић 東京"}),
    [](const ::testing::TestParamInfo<TScriptCase>& info) { return info.param.name; });

// An emoji prints (Qt cannot map it back to text in a PDF), but the rest of the name and
// the line around it stay readable.
TEST(ReportEmoji, TheRestOfTheNameStaysReadable) {
  TTempProgram prog;
  std::vector<TTestCustomer> customers = GeneratedCustomers(1, 1);
  customers[0].Name = QStringLiteral("Cvjećarna \U0001F600 Ružica");
  const QString pdf = prog.Path(QStringLiteral("emoji.pdf"));
  QString error;
  ASSERT_TRUE(RenderToPdf(MakeReport(customers), pdf, &error)) << error.toStdString();
  const QString line = LineWith(PdfText(pdf), QStringLiteral("Cvjećarna"));
  EXPECT_TRUE(line.contains(QStringLiteral("Ružica"))) << line.toStdString();
}

}  // namespace
