/*
 * Checks that decimal text from 0 to 16383 becomes $ and two 7-bit bytes in hexadecimal, and that
 * other text gives a problem and no result.
 */
#include "tools/nrpn_calc.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(NrpnCalc, NumbersBecomeMsbLsbNotation) {
  const std::pair<const char*, const char*> cases[] = {
      {"1000", "$0768"}, {"0", "$0000"},     {"127", "$007F"},  {"128", "$0100"},
      {"16383", "$7F7F"}, {"00129", "$0101"}, {"8192", "$4000"},
  };
  for (const auto& [decimal, hex] : cases) {
    const NrpnHexResult r = DecimalToNrpnHex(decimal);
    EXPECT_EQ(r.hex, hex) << decimal;
    EXPECT_EQ(r.problem, "") << decimal;
  }
}

TEST(NrpnCalc, EntriesOutsideFourteenBitsAreRefused) {
  // 4294967296 is 2 to the 32nd, which would pass as 0 if cut to 32 bits.
  for (const char* decimal : {"", "16384", "-1", "12a", " 12", "99999999999", "4294967296", "$0768"}) {
    const NrpnHexResult r = DecimalToNrpnHex(decimal);
    EXPECT_FALSE(r.ok()) << decimal;
    EXPECT_EQ(r.hex, "") << decimal;
    EXPECT_NE(r.problem.find("16383"), std::string::npos) << decimal << ": " << r.problem;
  }
}

}  // namespace
}  // namespace quillon
