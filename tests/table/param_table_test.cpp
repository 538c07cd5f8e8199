#include "table/param_table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/errors.h"
#include "table/transmission.h"

namespace quillon {
namespace {

// One ticked output that counts the messages sent to it.
struct CountingOutputs : OutputFanOut {
  int sends = 0;
  int OutputCount() const override { return 1; }
  bool Ticked(int) const override { return true; }
  std::optional<std::string> Send(int, uint8_t, uint8_t, uint8_t) override {
    ++sends;
    return std::nullopt;
  }
  void LogSent(int, uint8_t, uint8_t, uint8_t, std::string_view) override {}
  void LogNotSent(int, std::string_view) override {}
  void Pause(unsigned) override {}
};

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
      {"CC14", st_cc14}, {"RPN14", st_rpn14}, {"NRPN14", st_nrpn14}, {"cc14", st_cc},  {"CC14 ", st_cc},
      {"Rpn14", st_cc},  {"NRPN1", st_cc},    {"NRPN144", st_cc},   {"CC+4", st_cc},  {"CC13", st_cc},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseOne({text}).send_type, expected) << "[" << text << "]";
  }
}

// The bit boxes hold 7 bits: a 14-bit row of edit type Bits gets the track
// bar; every other row keeps its edit type.
TEST(ParseRow, FourteenBitBitsRowsAreShownAsTrack) {
  const struct {
    const char* send;
    const char* edit;
    t_edit_type shown;
  } cases[] = {
      {"CC14", "Bits", et_track},   {"RPN14", "Bits", et_track},     {"NRPN14", "Bits", et_track},
      {"CC", "Bits", et_bits},      {"CC+3", "Bits", et_bits},       {"NRPN", "Bits", et_bits},
      {"RPN", "Bits", et_bits},     {"NRPN14", "Button", et_button}, {"CC14", "Numeric", et_none},
      {"RPN14", "Ignore", et_ignore}, {"CC14", "Trigger", et_trigger},
  };
  for (const auto& c : cases) {
    const t_sg_item item = ParseOne({c.send, "1", "", "0", c.edit, "16383"});
    EXPECT_EQ(ShownEditType(item), c.shown) << c.send << " " << c.edit;
    EXPECT_EQ(kEditTypeTexts[item.edit_type], c.edit) << "the record keeps the cell's edit type";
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

// Numbers at and beyond the 32-bit edges in each numeric cell. A number
// that fits is taken as it is and one that does not takes the cell's
// default (number 0, value 0, maximum 127); the scaled value is value * 100
// / maximum, truncated and saturated at the 32-bit edges, never wrapped.
// Sending the row reads the number cell again: one that does not fit stops
// the row with a message naming the text, before anything is sent.
TEST(ParseRow, NumbersAtAndBeyondThe32BitEdges) {
  const struct {
    const char* text;
    std::optional<int32_t> number;
  } edges[] = {
      {"2147483647", INT32_MAX},  {"-2147483648", INT32_MIN}, {"$7FFFFFFF", INT32_MAX}, {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},          {"-$80000000", INT32_MIN},  {"2147483648", {}},       {"-2147483649", {}},
      {"4294967296", {}},         {"$100000000", {}},         {"-$100000000", {}},      {"99999999999999999999", {}},
  };
  // The scaled value of 100 on the edges as maximum, and of the edges as
  // value on the maxima 1, -1, 127 and the edges.
  const std::map<std::pair<int32_t, int32_t>, int32_t> scaled = {
      {{100, INT32_MAX}, 0},          {{100, INT32_MIN}, 0},         {{100, -1}, -10000},
      {{INT32_MAX, 1}, INT32_MAX},    {{INT32_MAX, -1}, INT32_MIN},  {{INT32_MAX, 127}, 1690932005},
      {{INT32_MAX, INT32_MAX}, 100},  {{INT32_MAX, INT32_MIN}, -99}, {{INT32_MIN, 1}, INT32_MIN},
      {{INT32_MIN, -1}, INT32_MAX},   {{INT32_MIN, 127}, -1690932006},
      {{INT32_MIN, INT32_MAX}, -100},
      {{INT32_MIN, INT32_MIN}, 100},  {{-1, 1}, -100},               {{-1, -1}, 100},
      {{-1, 127}, 0},                 {{-1, INT32_MAX}, 0},          {{-1, INT32_MIN}, 0},
      {{0, 1}, 0},                    {{0, -1}, 0},                  {{0, 127}, 0},
      {{0, INT32_MAX}, 0},            {{0, INT32_MIN}, 0},
  };
  auto scaledOf = [&](int32_t value, int32_t max) {
    const auto it = scaled.find({value, max});
    EXPECT_NE(it, scaled.end()) << value << " / " << max;
    return it == scaled.end() ? 0 : it->second;
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.text);
    // The number cell.
    EXPECT_EQ(ParseOne({"NRPN", e.text, "", "5", "Track", "127"}).param_nr, e.number.value_or(0));
    // The maximum cell.
    const t_sg_item asMax = ParseOne({"CC", "7", "", "100", "Track", e.text});
    const int32_t max = e.number.value_or(127);
    EXPECT_EQ(asMax.max, max);
    EXPECT_EQ(asMax.scaled_value, max == 127 ? 78 : scaledOf(100, max));
    // The value cell.
    for (const char* maxText : {"1", "-1", "127", "$7FFFFFFF", "$80000000"}) {
      const t_sg_item asValue = ParseOne({"CC", "7", "", e.text, "Track", maxText});
      EXPECT_EQ(asValue.value, e.number.value_or(0));
      EXPECT_EQ(asValue.scaled_value, scaledOf(asValue.value, asValue.max)) << "maximum " << maxText;
    }
    // Sending the row.
    for (const char* send : {"CC", "RPN", "NRPN"}) {
      TableGrid grid(2);
      grid.RowCells(1) = {send, e.text, "", "5", "Track", "127"};
      SgItems items;
      RebuildRecords(grid, items);
      CountingOutputs out;
      if (e.number) {
        EXPECT_NO_THROW(SendRow(grid, items, 1, out, 0)) << send;
        EXPECT_EQ(out.sends, std::string(send) == "CC" ? 1 : 3) << send;
      } else {
        try {
          SendRow(grid, items, 1, out, 0);
          ADD_FAILURE() << send << ": no error raised";
        } catch (const ConvertError& error) {
          EXPECT_EQ(error.what(), "'" + std::string(e.text) + "' is not a valid integer value");
        }
        EXPECT_EQ(out.sends, 0) << send;
      }
    }
  }
}

}  // namespace
}  // namespace quillon
