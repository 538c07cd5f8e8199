#include "table/transmission.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace quillon {
namespace {

// Outputs 0..n-1 with some ticked; records sends, log lines and pauses in
// one sequence.
class RecordingOutputs : public OutputFanOut {
 public:
  RecordingOutputs(int count, std::vector<int> ticked) : count_(count), ticked_(std::move(ticked)) {}
  int OutputCount() const override { return count_; }
  bool Ticked(int i) const override { return std::find(ticked_.begin(), ticked_.end(), i) != ticked_.end(); }
  std::optional<std::string> Send(int i, uint8_t s, uint8_t d1, uint8_t d2) override {
    char b[32];
    std::snprintf(b, sizeof b, "send %d %02X %02X %02X", i, s, d1, d2);
    events.push_back(b);
    const auto refusal = refusals.find(i);
    if (refusal == refusals.end()) return std::nullopt;
    return refusal->second;
  }
  void LogSent(int i, uint8_t s, uint8_t d1, uint8_t d2, std::string_view name) override {
    char b[32];
    std::snprintf(b, sizeof b, "log %d %02X %02X %02X ", i, s, d1, d2);
    events.push_back(b + std::string(name));
  }
  void LogNotSent(int i, std::string_view reason) override {
    events.push_back("not sent " + std::to_string(i) + ": " + std::string(reason));
  }
  void Pause(unsigned ms) override { events.push_back("pause " + std::to_string(ms)); }

  // Only the sends to one output, as "B0 65 01".
  std::vector<std::string> SendsTo(int i) const {
    std::vector<std::string> out;
    const std::string prefix = "send " + std::to_string(i) + " ";
    for (const auto& e : events) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
    }
    return out;
  }
  std::vector<std::string> events;
  std::map<int, std::string> refusals;  // outputs that refuse every message, with their reason

 private:
  int count_;
  std::vector<int> ticked_;
};

struct Table {
  TableGrid grid{2};
  SgItems items;
  explicit Table(TableGrid::Row row) {
    grid.RowCells(1) = row;
    RebuildRecords(grid, items);
  }
};

TEST(Transmission, RowsBecomeTheirMessages) {
  using V = std::vector<std::string>;
  const struct {
    TableGrid::Row row;
    int baseChannel;
    V sends;
  } cases[] = {
      {{"CC+2", "7", "", "100", "Track", "127"}, 0, V{"B2 07 64"}},
      {{"CC", "$4A", "", "64", "Track", "127"}, 2, V{"B2 4A 40"}},
      {{"RPN", "$0102", "", "5", "Numeric", "127"}, 0, V{"B0 65 01", "B0 64 02", "B0 06 05"}},
      {{"NRPN", "1000", "", "64", "Track", "127"}, 0, V{"B0 63 07", "B0 62 68", "B0 06 40"}},
      {{"NRPN", "$0768", "", "64", "Track", "127"}, 0, V{"B0 63 07", "B0 62 68", "B0 06 40"}},
      {{"RPN", "$0180", "", "1", "Track", "127"}, 0, V{"B0 65 01", "B0 64 00", "B0 06 01"}},
      // The channel wraps: base channel 16 with CC+1 sends on channel 1.
      {{"CC+1", "7", "", "1", "Track", "127"}, 15, V{"B0 07 01"}},
      {{"CC+3", "7", "", "1", "Track", "127"}, 14, V{"B1 07 01"}},
      // Data bytes are masked to 7 bits: no byte of $80 or more in a data
      // position ($8001's MSB, a value of 200, number 300 on a CC row).
      {{"NRPN", "$8001", "", "200", "Track", "255"}, 0, V{"B0 63 00", "B0 62 01", "B0 06 48"}},
      {{"CC", "300", "", "0", "Track", "127"}, 0, V{"B0 2C 00"}},
      // An Ignore row sends nothing.
      {{"CC", "7", "", "100", "Ignore", "127"}, 0, V{}},
  };
  for (const auto& c : cases) {
    Table t(c.row);
    RecordingOutputs out(1, {0});
    SendRow(t.grid, t.items, 1, out, c.baseChannel);
    EXPECT_EQ(out.SendsTo(0), c.sends) << ::testing::PrintToString(c.row);
  }
}

// The 14-bit kinds: upper 7 bits first, lower 7 bits second, at the edges
// of both halves; RPN14 and NRPN14 pause after their four messages as the
// 7-bit forms do after their three, CC14 does not.
TEST(Transmission, FourteenBitRowsSendUpperThenLowerSevenBits) {
  using V = std::vector<std::string>;
  const struct {
    const char* type;
    const char* number;
    const char* value;
    V sends;
    bool pause;
  } cases[] = {
      {"CC14", "7", "0", V{"B2 07 00", "B2 27 00"}, false},
      {"CC14", "7", "127", V{"B2 07 00", "B2 27 7F"}, false},
      {"CC14", "7", "128", V{"B2 07 01", "B2 27 00"}, false},
      {"CC14", "7", "8192", V{"B2 07 40", "B2 27 00"}, false},
      {"CC14", "7", "16383", V{"B2 07 7F", "B2 27 7F"}, false},
      {"CC14", "0", "666", V{"B2 00 05", "B2 20 1A"}, false},
      {"CC14", "$1F", "666", V{"B2 1F 05", "B2 3F 1A"}, false},
      {"RPN14", "$0102", "0", V{"B2 65 01", "B2 64 02", "B2 06 00", "B2 26 00"}, true},
      {"RPN14", "$0102", "127", V{"B2 65 01", "B2 64 02", "B2 06 00", "B2 26 7F"}, true},
      {"RPN14", "$0102", "128", V{"B2 65 01", "B2 64 02", "B2 06 01", "B2 26 00"}, true},
      {"RPN14", "$0102", "8192", V{"B2 65 01", "B2 64 02", "B2 06 40", "B2 26 00"}, true},
      {"RPN14", "$0102", "16383", V{"B2 65 01", "B2 64 02", "B2 06 7F", "B2 26 7F"}, true},
      {"NRPN14", "1000", "0", V{"B2 63 07", "B2 62 68", "B2 06 00", "B2 26 00"}, true},
      {"NRPN14", "1000", "127", V{"B2 63 07", "B2 62 68", "B2 06 00", "B2 26 7F"}, true},
      {"NRPN14", "1000", "128", V{"B2 63 07", "B2 62 68", "B2 06 01", "B2 26 00"}, true},
      {"NRPN14", "1000", "8192", V{"B2 63 07", "B2 62 68", "B2 06 40", "B2 26 00"}, true},
      {"NRPN14", "1000", "16383", V{"B2 63 07", "B2 62 68", "B2 06 7F", "B2 26 7F"}, true},
      // The number splits as in the 7-bit forms: "$" at 8 bits.
      {"NRPN14", "$0768", "8192", V{"B2 63 07", "B2 62 68", "B2 06 40", "B2 26 00"}, true},
      {"RPN14", "$0180", "1", V{"B2 65 01", "B2 64 00", "B2 06 00", "B2 26 01"}, true},
  };
  for (const auto& c : cases) {
    Table t({c.type, c.number, "", c.value, "Track", "16383"});
    RecordingOutputs out(1, {0});
    SendRow(t.grid, t.items, 1, out, 2);
    const std::string what = std::string(c.type) + " " + c.number + " = " + c.value;
    EXPECT_EQ(out.SendsTo(0), c.sends) << what;
    EXPECT_EQ(!out.events.empty() && out.events.back() == "pause 2", c.pause) << what;
    std::vector<std::string> fromRowMessages;
    for (const ShortMessage& m : RowMessages(t.grid, t.items, 1, 2)) {
      char b[16];
      std::snprintf(b, sizeof b, "%02X %02X %02X", m.status, m.data1, m.data2);
      fromRowMessages.push_back(b);
    }
    EXPECT_EQ(fromRowMessages, c.sends) << what;
  }
}

// A CC14 controller above 31 would put its fine part on a controller that
// is none: the row is refused naming the row and the number, and nothing is
// sent; an Ignore row sends nothing and is not refused.
TEST(Transmission, CC14ControllersAbove31AreRefusedNamingTheRow) {
  const struct {
    const char* number;
    const char* edit;
    const char* error;  // nullptr: sent
  } cases[] = {
      {"0", "Track", nullptr},
      {"31", "Track", nullptr},
      {"32", "Track", "Row 1: CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not 32."},
      {"127", "Track", "Row 1: CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not 127."},
      {"-1", "Track", "Row 1: CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not -1."},
      {"$100", "Track", "Row 1: CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not 256."},
      {"40", "Ignore", nullptr},
  };
  for (const auto& c : cases) {
    Table t({"CC14", c.number, "", "5", c.edit, "16383"});
    RecordingOutputs out(1, {0});
    if (c.error == nullptr) {
      EXPECT_NO_THROW(SendRow(t.grid, t.items, 1, out, 0)) << c.number;
      EXPECT_EQ(out.SendsTo(0).size(), std::string(c.edit) == "Ignore" ? 0u : 2u) << c.number;
      continue;
    }
    try {
      SendRow(t.grid, t.items, 1, out, 0);
      ADD_FAILURE() << c.number << ": not refused";
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_TRUE(out.events.empty()) << c.number;
  }
}

TEST(Transmission, SetRowValueTakesTheWhole14BitRange) {
  Table t({"NRPN14", "$0102", "", "0", "Track", "16383"});
  RecordingOutputs out(1, {0});
  EXPECT_TRUE(SetRowValue(t.grid, t.items, 1, 16383, out, 0));
  EXPECT_EQ(t.grid.Cell(col_value, 1), "16383");
  EXPECT_EQ(t.items[1].value, 16383);
  EXPECT_EQ(t.items[1].scaled_value, 100);
  EXPECT_EQ(out.SendsTo(0), (std::vector<std::string>{"B0 63 01", "B0 62 02", "B0 06 7F", "B0 26 7F"}));
}

TEST(Transmission, FanOutGoesFromTheHighestTickedOutputDownWithItsLogLines) {
  Table t({"RPN", "$0102", "", "5", "Track", "127"});
  RecordingOutputs out(3, {0, 2});
  SendRow(t.grid, t.items, 1, out, 0);
  EXPECT_EQ(out.events, (std::vector<std::string>{
                            "send 2 B0 65 01", "log 2 B0 65 01 Controller", "send 0 B0 65 01", "log 0 B0 65 01 Controller",
                            "send 2 B0 64 02", "log 2 B0 64 02 Controller", "send 0 B0 64 02", "log 0 B0 64 02 Controller",
                            "send 2 B0 06 05", "log 2 B0 06 05 Controller", "send 0 B0 06 05", "log 0 B0 06 05 Controller",
                            "pause 2"}));
  // With no output ticked nothing is sent or logged; the pause stays.
  RecordingOutputs none(3, {});
  SendRow(t.grid, t.items, 1, none, 0);
  EXPECT_EQ(none.events, (std::vector<std::string>{"pause 2"}));
}

// An output that refuses a message gets the refusal's line with its reason
// in place of the sent line; the others go on as before.
TEST(Transmission, RefusedSendIsLoggedWithItsReasonInsteadOfAsSent) {
  RecordingOutputs out(3, {0, 1, 2});
  out.refusals[1] = "The MIDI port is no longer present.";
  SendController(out, 0, 0, 7, 100);
  SendNote(out, 0, 0, 60, 64);
  EXPECT_EQ(out.events, (std::vector<std::string>{
                            "send 2 B0 07 64", "log 2 B0 07 64 Controller",                 //
                            "send 1 B0 07 64", "not sent 1: The MIDI port is no longer present.",  //
                            "send 0 B0 07 64", "log 0 B0 07 64 Controller",                 //
                            "send 2 90 3C 40", "log 2 90 3C 40 Note ON",                    //
                            "send 1 90 3C 40", "not sent 1: The MIDI port is no longer present.",  //
                            "send 0 90 3C 40", "log 0 90 3C 40 Note ON"}));
}

TEST(Transmission, NotesAndProgramChanges) {
  RecordingOutputs out(1, {0});
  SendNote(out, 15, 0, 60, 64);
  SendNote(out, 15, 0, 60, 0);
  SendProgramChange(out, 2, 0, 40);
  EXPECT_EQ(out.events, (std::vector<std::string>{"send 0 9F 3C 40", "log 0 9F 3C 40 Note ON", "send 0 8F 3C 00",
                                                  "log 0 8F 3C 00 Note OFF", "send 0 C2 28 00",
                                                  "log 0 C2 28 00 PrgChange"}));
}

TEST(Transmission, SetRowValueSendsOnlyChangesAndKeepsWhatItStoredOnError) {
  Table t({"CC", "7", "", "64", "Track", "127"});
  RecordingOutputs out(1, {0});
  EXPECT_FALSE(SetRowValue(t.grid, t.items, 1, 64, out, 0));
  EXPECT_TRUE(out.events.empty());
  EXPECT_TRUE(SetRowValue(t.grid, t.items, 1, 127, out, 0));
  EXPECT_EQ(out.SendsTo(0), (std::vector<std::string>{"B0 07 7F"}));
  EXPECT_EQ(t.grid.Cell(col_value, 1), "127");
  EXPECT_EQ(t.items[1].scaled_value, 100);

  // A number cell that is not a number: the value is stored, nothing sent.
  Table bad({"CC", "", "", "0", "Ignore", "127"});
  try {
    SetRowValue(bad.grid, bad.items, 1, 200, out, 0);
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
  EXPECT_EQ(bad.grid.Cell(col_value, 1), "200");
  EXPECT_EQ(bad.items[1].value, 200);
  EXPECT_EQ(bad.items[1].scaled_value, 0);  // not recomputed
}

}  // namespace
}  // namespace quillon
