// XML escaping, the XML date-time, identifiers, the data folder and the text primitives.
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "util/finding.h"
#include "util_test.h"

namespace {

// Runs the text helpers through tables of input and expected output, where U turns the UTF-8
// literals into QString and SCOPED_TRACE names the failing row. Positions and counts are in code
// points, so an emoji, two UTF-16 units in a QString, must act as one character. Some tests change
// process-wide state, the environment or the default locale, and have to put it back for those
// that follow. The last test builds findings and compares their whole printed line.
QString U(const char* s) { return QString::fromUtf8(s); }

TEST(XmlEscapeTest, Table) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<b & c", "a&lt;b &amp; c"},
      {"\"", "&quot;"},
      {"'", "&apos;"},
      {"", ""},
      {"x>y", "x&gt;y"},
      {"&lt;", "&amp;lt;"},  // escaped again: the ampersand goes first
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
      {"Kupac d.o.o. čćžšđ 😀", "Kupac d.o.o. čćžšđ 😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XmlEscape(U(c.in)), U(c.out));
  }
}

TEST(XmlDateTimeTest, FixedMomentsAreZeroPaddedWithoutFractionOrZone) {
  // The rows pin the edges: 999 ms is cut off and not rounded up to the next day, a UTC time gets
  // no zone suffix, and the year 999 is padded to four digits.
  struct {
    QDateTime t;
    const char* expected;
  } cases[] = {
      {QDateTime(QDate(2025, 1, 5), QTime(7, 8, 9)), "2025-01-05T07:08:09"},
      {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)), "2024-12-31T23:59:59"},
      {QDateTime(QDate(2025, 1, 5), QTime(7, 8, 9), Qt::UTC), "2025-01-05T07:08:09"},
      {QDateTime(QDate(999, 3, 4), QTime(0, 0, 0)), "0999-03-04T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DateTimeAsXml(c.t), U(c.expected));
  }
}

TEST(XmlDateTimeTest, NowIsTheLocalClockInTheSameForm) {
  // The text has no fraction, so a call at 10:00:00.900 reads back as 10:00:00.000, earlier than
  // the moment before it. The second of slack absorbs that.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  const QString now = NowAsXmlDateTime();
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                  .match(now)
                  .hasMatch())
      << now.toStdString();
  // Without a zone the text is parsed as local time, so a UTC reading would fall outside the
  // bounds on a machine with an offset.
  const QDateTime parsed = QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
  ASSERT_TRUE(parsed.isValid());
  EXPECT_LE(before, parsed);
  EXPECT_LE(parsed, after);
}

TEST(NewIdentifierTest, LowerCaseRandomGuidsWithoutBracesAndAllDifferent) {
  // The fixed 4 is the version digit of a random GUID, and 8, 9, a or b is its variant digit.
  // Upper-case hex or braces fail the match.
  const QRegularExpression form(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  // A set keeps one copy of equal strings, so its final size reaches 2000 only if no identifier
  // was repeated.
  QSet<QString> seen;
  for (int i = 0; i < 2000; ++i) {
    const QString id = NewIdentifier();
    ASSERT_EQ(id.size(), 36);
    ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000);
}

TEST(LocalAppDataFolderTest, TheVariableWithOneTrailingDelimiter) {
  // The guard restores the variable when the test ends, so the rows can overwrite one another's
  // value freely.
  TEnvGuard var("localappdata");
  struct {
    const char* value;
    // A closing backslash counts as a delimiter just as a slash does; a value that ends in neither
    // gets a slash.
    const char* expected;
  } cases[] = {
      {"/home/ana/appdata", "/home/ana/appdata/"},
      {"/home/ana/appdata/", "/home/ana/appdata/"},
      {"C:\\Users\\ana\\AppData\\Local\\", "C:\\Users\\ana\\AppData\\Local\\"},
      {"/home/ana/čć mapa", "/home/ana/čć mapa/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    var.Set(U(c.value));
    EXPECT_EQ(LocalAppDataFolder(), U(c.expected));
  }
}

TEST(LocalAppDataFolderTest, WithoutTheVariableTheXdgDataHome) {
  TEnvGuard var("localappdata");
  // Environment names are case-sensitive on Unix, so both spellings are cleared; a value left in
  // either could hide the fallback. The guards stand before the assertion, so an early return
  // still restores all three variables.
  TEnvGuard upper("LOCALAPPDATA");
  TEnvGuard xdg("XDG_DATA_HOME");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  var.Unset();
  upper.Unset();
  xdg.Set(dir.path());
  EXPECT_EQ(LocalAppDataFolder(), dir.path() + '/');
  var.Set(QString());  // set but empty counts as unset
  EXPECT_EQ(LocalAppDataFolder(), dir.path() + '/');
}

TEST(TextTest, LengthCountsCodePoints) {
  // The last row is four UTF-16 units long but must count as 2.
  struct {
    const char* text;
    int length;
  } cases[] = {{"", 0}, {"abc", 3}, {"čć", 2}, {"😀", 1}, {"a😀b", 3}, {"ß", 1}, {"𝄞𝄞", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextLength(U(c.text)), c.length);
  }
}

TEST(TextTest, CharAtIsOneBasedOverCodePoints) {
  // Positions 0, below 0 and past the end give an empty string, not an error. In the first text,
  // position 3 is b although its UTF-16 index is 3 from zero, because the emoji takes indexes 1
  // and 2.
  struct {
    const char* text;
    int pos;
    const char* expected;
  } cases[] = {
      {"a😀b", 1, "a"}, {"a😀b", 2, "😀"}, {"a😀b", 3, "b"}, {"a😀b", 4, ""},
      {"a😀b", 0, ""},  {"a😀b", -1, ""}, {"čć", 2, "ć"},  {"", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.pos));
    EXPECT_EQ(CharAt(U(c.text), c.pos), U(c.expected));
  }
}

TEST(TextTest, ReplaceCharAt) {
  // A position outside the text leaves it unchanged, so position 4 of abc does not append. The
  // replacement may be longer or empty: yz at 3 gives abyz, and an empty one at 2 gives ac.
  // Replacing the emoji must remove both of its surrogates.
  struct {
    const char* text;
    int pos;
    const char* repl;
    const char* expected;
  } cases[] = {
      {"abc", 0, "x", "abc"},   {"abc", 4, "x", "abc"}, {"abc", -3, "x", "abc"},
      {"", 1, "x", ""},         {"", 0, "x", ""},       {"abc", 1, "x", "xbc"},
      {"abc", 3, "yz", "abyz"}, {"abc", 2, "", "ac"},   {"a😀b", 2, "c", "acb"},
      {"a😀b", 3, "", "a😀"},     {"čćđ", 2, "C", "čCđ"}, {"čćđ", 3, "😀", "čć😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.pos));
    EXPECT_EQ(ReplaceCharAt(U(c.text), c.pos, U(c.repl)), U(c.expected));
  }
}

TEST(TextTest, LeftAndRightCountCodePoints) {
  // A count beyond the length returns the whole text, and zero or less returns nothing. Cutting by
  // UTF-16 units would split the emoji in half.
  struct {
    const char* text;
    int count;
    const char* left;
    const char* right;
  } cases[] = {
      {"ab", 4, "ab", "ab"}, {"ab", 2, "ab", "ab"},  {"abc", 1, "a", "c"},   {"abc", 0, "", ""},
      {"abc", -1, "", ""},   {"a😀b", 2, "a😀", "😀b"}, {"čćž", 2, "čć", "ćž"}, {"", 3, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.count));
    EXPECT_EQ(LeftText(U(c.text), c.count), U(c.left));
    EXPECT_EQ(RightText(U(c.text), c.count), U(c.right));
  }
}

TEST(TextTest, LeftTextCutsLongColumnNamesAtTwentySeven) {
  const QString name = U("NazivPoreznogObveznikaDugoIme");  // 29 characters
  EXPECT_EQ(LeftText(UpperText(name), 27), U("NAZIVPOREZNOGOBVEZNIKADUGOI"));
}

TEST(TextTest, CaseWithoutLanguageRules) {
  const QLocale old;
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  EXPECT_EQ(UpperText(U("čćžšđ kupac i")), U("ČĆŽŠĐ KUPAC I"));
  EXPECT_EQ(LowerText(U("ČĆŽŠĐ KUPAC I")), U("čćžšđ kupac i"));
  QLocale::setDefault(old);
}

TEST(TextTest, ReplaceAllLeftToRightWithoutOverlaps) {
  // After a match the search goes on behind it: in aaa the pair at the start becomes b and the
  // single a left over stays, giving ba. Inserted text is not searched again, so xx with x doubled
  // ends at four letters. Matching is case-sensitive, and an empty search text changes nothing.
  struct {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},     {"abc", "B", "x", "abc"},  {"abc", "", "x", "abc"},
      {"a.b.c", ".", "", "abc"},    {"xx", "x", "xx", "xxxx"}, {"", "a", "b", ""},
      {"čaćač", "a", "e", "čećeč"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.from + "->" + c.to);
    EXPECT_EQ(ReplaceAll(U(c.text), U(c.from), U(c.to)), U(c.expected));
  }
}

TEST(TextTest, FlattenQuotedLineBreaks) {
  // Quotes are judged by parity: a break after an odd number of them becomes a space, one after an
  // even number stays. Three quotes therefore leave the text open, while two close it.
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\"a\nb\"", "\"a b\""},
      {"a\nb", "a\nb"},
      {"\"a\"\n\"b\"", "\"a\"\n\"b\""},
      {"x\"a\nb\nc", "x\"a b c"},  // an odd count runs to the end
      {"\"a\r\nb\"\r\n", "\"a  b\"\r\n"},
      {"a\"\"\"\nb", "a\"\"\" b"},
      {"\"\"\n", "\"\"\n"},
      {"1\t\"č\nć\"\t2\n3", "1\t\"č ć\"\t2\n3"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString in = U(c.text);
    const QString out = FlattenQuotedLineBreaks(in);
    EXPECT_EQ(out, U(c.expected));
    // Each break character becomes exactly one space, so CR LF gives two and offsets into the text
    // stay valid.
    EXPECT_EQ(out.size(), in.size());
  }
}

TEST(TextTest, TrimControlDropsBlanksAndControlCharacters) {
  EXPECT_EQ(TrimControl(U(" \t\r\n a b \x01\n")), U("a b"));
  // Only the end is trimmed here; the leading blank and tab must survive.
  EXPECT_EQ(TrimRightControl(U(" \ta b \r\n")), U(" \ta b"));
  EXPECT_EQ(TrimControl(U(" \t ")), QString());
  EXPECT_EQ(TrimControl(U("čć")), U("čć"));
}

// A finding's line: the place, then the field with the value as typed; a missing value is
// said, not quoted as "".
TEST(FindingLineTest, Table) {
  using kavrel::Finding;
  using kavrel::Severity;
  // An empty argument stands for a part that the finding lacks, and the rows below vary which
  // parts are missing.
  auto make = [](Severity level, const char* place, const char* customer, const char* invoice,
                 const char* field, const char* value, const char* problem, const char* fix) {
    Finding f;
    f.Level = level;
    f.Place = U(place);
    f.Customer = U(customer);
    f.Invoice = U(invoice);
    f.Field = U(field);
    f.Value = U(value);
    f.Problem = U(problem);
    f.Fix = U(fix);
    return f;
  };
  // Absent parts must take their separators with them. With no place, customer or invoice the
  // colon follows the level directly; with a field but no value, a colon stands between the field
  // and the problem; with a value but no field, the quoted value comes straight after the colon.
  const struct {
    Finding f;
    const char* line;
  } cases[] = {
      {make(Severity::Error, "Racuni, red 17", "kupac 1, Kupac", "R-1", "Iznos računa", "tisuću",
            "nije iznos.", "Upišite iznos."),
       "GREŠKA Racuni, red 17, kupac 1, Kupac, račun R-1: Iznos računa \"tisuću\" nije iznos. "
       "Upišite iznos."},
      {make(Severity::Warning, "", "kupac 2, Drugi", "", "Računi kupca", "",
            "kupac nema nijedan račun.", ""),
       "UPOZORENJE kupac 2, Drugi: Računi kupca: kupac nema nijedan račun."},
      {make(Severity::Error, "", "", "", "", "", "Shema obrasca ne postoji.", "Instalirajte."),
       "GREŠKA: Shema obrasca ne postoji. Instalirajte."},
      {make(Severity::Error, "redak 3", "", "", "", "x", "nije broj.", ""),
       "GREŠKA redak 3: \"x\" nije broj."},
  };
  for (const auto& c : cases) EXPECT_EQ(kavrel::FindingLine(c.f), U(c.line));
}

}  // namespace
