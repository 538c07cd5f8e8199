#include "table/param_table.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// A grid of a header and one row with the given cells, parsed.
t_sg_item ParseOne(const TableGrid::Row& cells) {
  TableGrid grid(2);
  grid.RowCells(1) = cells;
  SgItems items(2);
  ParseRow(grid, 1, items);
  return items[1];
}

TEST(ParseRow, SendTypeTextsMatchExactly) {
  const std::pair<const char*, t_send_type> cases[] = {
      {"CC", st_cc},   {"CC+1", st_cc1}, {"CC+2", st_cc2},  {"CC+3", st_cc3}, {"RPN", st_rpn},
      {"NRPN", st_nrpn}, {"nrpn", st_cc}, {" NRPN", st_cc}, {"NRPN ", st_cc}, {"", st_cc},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseOne({text}).send_type, expected) << "[" << text << "]";
  }
}

TEST(ParseRow, EditTypeTextsMatchExactly) {
  const std::pair<const char*, t_edit_type> cases[] = {
      {"Numeric", et_none}, {"Track", et_track},     {"Button", et_button}, {"Bits", et_bits},
      {"Trigger", et_trigger}, {"Ignore", et_ignore}, {"track", et_none},    {"", et_none},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseOne({"", "", "", "", text}).edit_type, expected) << "[" << text << "]";
  }
}

TEST(ParseRow, MaximumDefaultsTo127) {
  const std::pair<const char*, int32_t> cases[] = {
      {"", 127}, {"abc", 127}, {"0", 127}, {"0x0", 127}, {"255", 255}, {"$FF", 255}, {"-5", -5},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseOne({"", "", "", "", "", text}).max, expected) << "[" << text << "]";
  }
}

TEST(ParseRow, NumbersValuesAndScaledValue) {
  EXPECT_EQ(ParseOne({"", "$0768"}).param_nr, 1896);
  EXPECT_EQ(ParseOne({"", "12 "}).param_nr, 0);
  EXPECT_EQ(ParseOne({"", " 12"}).param_nr, 12);

  const struct {
    const char* value;
    const char* max;
    int32_t scaled;
  } cases[] = {
      {"127", "127", 100}, {"200", "127", 157}, {"0", "127", 0},     {"64", "127", 50},
      {"-1", "127", 0},    {"50", "-5", -1000}, {"2147483647", "1", INT32_MAX},
      {"-2147483648", "-1", INT32_MAX},
  };
  for (const auto& c : cases) {
    const t_sg_item item = ParseOne({"", "", "", c.value, "", c.max});
    EXPECT_EQ(item.scaled_value, c.scaled) << c.value << " / " << c.max;
  }
}

TEST(ParseRow, LeavesRowTypeAlone) {
  TableGrid grid(2);
  SgItems items(2);
  items[1].row_type = sgr_header;
  ParseRow(grid, 1, items);
  EXPECT_EQ(items[1].row_type, sgr_header);
}

TEST(RebuildRecords, OneRecordPerRowKeepingNothingStale) {
  TableGrid grid(5);
  grid.SetCell(col_send_type, 0, "NRPN");  // the header is parsed like any row
  grid.SetCell(col_value, 4, "99");
  SgItems items(9);
  items[2].value = 1234;
  RebuildRecords(grid, items);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].send_type, st_nrpn);
  EXPECT_EQ(items[2].value, 0);
  EXPECT_EQ(items[4].value, 99);
  for (const auto& item : items) {
    EXPECT_EQ(item.row_type, sgr_none);
    EXPECT_EQ(item.max, 127);
  }
}

}  // namespace
}  // namespace quillon
