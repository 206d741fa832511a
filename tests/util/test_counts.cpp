// The check's counts in Croatian: the noun takes its form from the number's last digits.
#include <gtest/gtest.h>

#include "util/finding.h"
#include "util_test.h"

namespace {

// Checks that a count of findings is written with the noun form Croatian asks for, and that errors
// come before warnings where both counts are joined. Each table row holds a number, a severity and
// the whole text expected, and one parameterised test runs them all. The joined text is checked
// apart, with two pairs of counts.
struct TCountCase {
  int N;
  kavrel::Severity Level;
  const char* Expected;  // UTF-8
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside the struct;
// without it a failing row is printed as raw bytes.
void PrintTo(const TCountCase& c, std::ostream* os) { *os << c.N << " -> " << c.Expected; }

class CountTextTest : public ::testing::TestWithParam<TCountCase> {};

TEST_P(CountTextTest, NounAgreesWithTheNumber) {
  const TCountCase& c = GetParam();
  EXPECT_EQ(kavrel::CountText(c.N, c.Level), QString::fromUtf8(c.Expected));
}

using kavrel::Severity;
// The last digit picks the form unless the last two are 11 to 14: 21 and 101 give "greška", 22 and
// 1003 "greške", but 111 and 112 "grešaka". Warnings spell the forms for 2 and 5 alike, so just 1,
// 21 and 31 differ there.
INSTANTIATE_TEST_SUITE_P(Counts, CountTextTest,
                         ::testing::Values(TCountCase{0, Severity::Error, "0 grešaka"},
                                           TCountCase{1, Severity::Error, "1 greška"},
                                           TCountCase{2, Severity::Error, "2 greške"},
                                           TCountCase{4, Severity::Error, "4 greške"},
                                           TCountCase{5, Severity::Error, "5 grešaka"},
                                           TCountCase{11, Severity::Error, "11 grešaka"},
                                           TCountCase{12, Severity::Error, "12 grešaka"},
                                           TCountCase{14, Severity::Error, "14 grešaka"},
                                           TCountCase{21, Severity::Error, "21 greška"},
                                           TCountCase{22, Severity::Error, "22 greške"},
                                           TCountCase{25, Severity::Error, "25 grešaka"},
                                           TCountCase{101, Severity::Error, "101 greška"},
                                           TCountCase{111, Severity::Error, "111 grešaka"},
                                           TCountCase{112, Severity::Error, "112 grešaka"},
                                           TCountCase{1003, Severity::Error, "1003 greške"},
                                           TCountCase{0, Severity::Warning, "0 upozorenja"},
                                           TCountCase{1, Severity::Warning, "1 upozorenje"},
                                           TCountCase{2, Severity::Warning, "2 upozorenja"},
                                           TCountCase{5, Severity::Warning, "5 upozorenja"},
                                           TCountCase{11, Severity::Warning, "11 upozorenja"},
                                           TCountCase{21, Severity::Warning, "21 upozorenje"},
                                           TCountCase{31, Severity::Warning, "31 upozorenje"}));

// Each count is declined by itself: 13 is a teen and gives "grešaka", while the 1 beside it gives
// "upozorenje".
TEST(CountsTextTest, ErrorsThenWarnings) {
  EXPECT_EQ(kavrel::CountsText(1, 2), QString::fromUtf8("1 greška, 2 upozorenja"));
  EXPECT_EQ(kavrel::CountsText(13, 1), QString::fromUtf8("13 grešaka, 1 upozorenje"));
}

}  // namespace
