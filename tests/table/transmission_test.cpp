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
