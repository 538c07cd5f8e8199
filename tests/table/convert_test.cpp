/*
 * Checks which texts convert to a 32-bit number and how three forms treat the rest: TryStrToInt
 * gives nullopt, StrToIntDef the caller's default, and StrToInt throws ConvertError. A table of
 * texts drives the first form, and a plain test covers the other two.
 */
#include "table/convert.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace quillon {
namespace {

struct Case {
  const char* text;
  std::optional<int32_t> expected;
};

class ConvertCases : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertCases, TryStrToInt) {
  const Case& c = GetParam();
  EXPECT_EQ(TryStrToInt(c.text), c.expected) << "text: [" << c.text << "]";
}

// Hexadecimal digits fill the 32 bits as they stand, so $80000000 is INT32_MIN and $FFFFFFFF is
// -1, while decimal 2147483648 is out of range. The cases are named by index because gtest takes
// only letters, digits and underscores in a name.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertCases,
    ::testing::Values(
        // Decimal, blanks and signs.
        Case{"0", 0}, Case{"127", 127}, Case{"  12", 12}, Case{"12 ", std::nullopt}, Case{"+5", 5},
        Case{"-5", -5}, Case{" -5", -5}, Case{"- 5", std::nullopt}, Case{"007", 7}, Case{"\t12", std::nullopt},
        // Hexadecimal prefixes.
        Case{"$0768", 1896}, Case{"$ff", 255}, Case{"xFF", 255}, Case{"XFF", 255}, Case{"0x1f", 31},
        Case{"0X1F", 31}, Case{"-$10", -16}, Case{"$", std::nullopt}, Case{"0x", std::nullopt},
        Case{"x", std::nullopt}, Case{"$G1", std::nullopt}, Case{"$-5", std::nullopt}, Case{"0x0", 0},
        // The 32-bit edges.
        Case{"2147483647", 2147483647}, Case{"2147483648", std::nullopt},
        Case{"-2147483648", INT32_MIN}, Case{"-2147483649", std::nullopt},
        Case{"99999999999999999999", std::nullopt}, Case{"$7FFFFFFF", 2147483647}, Case{"$80000000", INT32_MIN},
        Case{"$FFFFFFFF", -1}, Case{"$100000000", std::nullopt}, Case{"$000000000001", 1},
        // Not numbers at all.
        Case{"", std::nullopt}, Case{" ", std::nullopt}, Case{"12a", std::nullopt}, Case{"1.5", std::nullopt},
        Case{"Track", std::nullopt}, Case{"+", std::nullopt}, Case{"\xC3\xA9", std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(Convert, DefaultingAndRaisingForms) {
  EXPECT_EQ(StrToIntDef("abc", 127), 127);
  EXPECT_EQ(StrToIntDef("$10", 127), 16);
  EXPECT_EQ(StrToInt("$0768"), 1896);
  // EXPECT_THROW would check the type alone; catching the error also lets its message be compared.
  try {
    StrToInt("12a");
    FAIL() << "no error raised";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
  EXPECT_THROW(StrToInt(""), ConvertError);
}

}  // namespace
}  // namespace quillon
