// `quillon send` and `quillon listen` over the built-in ports: send prints
// every message it puts on the wire as the monitor's send pane shows it,
// "### Done." last; listen with nothing arriving prints nothing and ends
// when its time is up. (The loopback lives inside one process, so listen
// gets its traffic from JACK clients in cli_jack_test.cpp.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test.h"
#include "monitor/incoming_log.h"
#include "table/param_table.h"
#include "table/table_file.h"
#include "table/transmission.h"

namespace quillon::test {
namespace {

using SendCommand = CliTest;

constexpr const char* kHead = "### Send all Panel Controls to MIDI";
constexpr const char* kDone = "### Done.";

// Every row of the General MIDI table, on channel 1: the lines are those
// of the messages RowMessages makes of each row (what the window's Send all
// CCs sends), in order, on the loopback's index.
TEST_F(SendCommand, PrintsTheMessagesOfEveryRowInTheSendPanesLinesAndDoneLast) {
  const int loopback = PortLists::IndexOf(ListPorts(places_).outputs, "Quillon Loopback");
  ASSERT_GE(loopback, 0);
  const Finished f = RunQuillon(places_, {"send", kGmTable, "--output", "Quillon Loopback"});
  ASSERT_TRUE(f.Is(0)) << f.Describe();
  EXPECT_EQ(f.err, "");

  TableGrid grid = ReadTableFile(kGmTable);
  SgItems items;
  RebuildRecords(grid, items);
  std::vector<std::string> expected{kHead};
  for (int r = 1; r < grid.RowCount(); ++r) {
    for (const ShortMessage& m : RowMessages(grid, items, r, 0)) {
      expected.push_back(FormatMessageLine(loopback, m.status, m.data1, m.data2, MessageName(m.status, m.data2)));
    }
  }
  expected.emplace_back(kDone);
  EXPECT_EQ(Lines(f.out), expected);
  // 31 controllers and 4 RPNs of three messages each.
  EXPECT_EQ(expected.size(), 2u + 31 + 4 * 3);
}

struct SendCase {
  const char* name;
  std::vector<std::string> args;      // after "send TABLE"
  std::vector<std::string> expected;  // "{L}" the loopback's index, "{T}" the test device's
};

const SendCase kSendCases[] = {
    {"OneController", {"--output", "Quillon Loopback", "--rows", "10-10"}, {"[#{L}] B0 07 64 (Controller)"}},
    {"AnRpnOnChannel3",
     {"--output", "Loopback", "--rows", "32-32", "--channel", "3"},
     {"[#{L}] B2 65 00 (Controller)", "[#{L}] B2 64 00 (Controller)", "[#{L}] B2 06 02 (Controller)"}},
    {"ChannelsBeyond16Wrap",
     {"--output", "Loopback", "--rows", "10-11", "--channel", "16"},
     {"[#{L}] BF 07 64 (Controller)", "[#{L}] BF 08 40 (Controller)"}},
    // Each message to every output, from the highest index down.
    {"TwoOutputs",
     {"--output", "Quillon Loopback", "--output", "test device", "--rows", "12-12"},
     {"[#{T}] B0 0A 40 (Controller)", "[#{L}] B0 0A 40 (Controller)"}},
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendCases : public CliTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendCases, PrintTheBytesOfTheRowsAskedFor) {
  const PortLists ports = ListPorts(places_);
  const int loopback = PortLists::IndexOf(ports.outputs, "Quillon Loopback");
  const int device = PortLists::IndexOf(ports.outputs, "Quillon Test Device");
  ASSERT_GE(loopback, 0);
  ASSERT_GE(device, 0);
  std::vector<std::string> args{"send", kGmTable};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Finished f = RunQuillon(places_, args);
  ASSERT_TRUE(f.Is(0)) << f.Describe();
  std::vector<std::string> expected{kHead};
  for (std::string line : GetParam().expected) {
    if (const size_t at = line.find("{L}"); at != std::string::npos) line.replace(at, 3, std::to_string(loopback));
    if (const size_t at = line.find("{T}"); at != std::string::npos) line.replace(at, 3, std::to_string(device));
    expected.push_back(line);
  }
  expected.emplace_back(kDone);
  EXPECT_EQ(Lines(f.out), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SendCases, ::testing::ValuesIn(kSendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A row that cannot be sent (a CC14 controller above 31) is named on
// standard error and makes the status 1; the rows after it still go out.
TEST_F(SendCommand, ARowThatCannotBeSentIsNamedAndTheRestStillGoOut) {
  const int loopback = PortLists::IndexOf(ListPorts(places_).outputs, "Quillon Loopback");
  const std::string table =
      TableFile("cc14.csv", {"CC,7,Volume,100,Track,127,", "CC14,40,Wide,300,Track,16383,", "CC,10,Pan,64,Track,127,"});
  const Finished f = RunQuillon(places_, {"send", table, "--output", "Quillon Loopback"});
  ASSERT_TRUE(f.Is(1)) << f.Describe();
  const std::string l = "[#" + std::to_string(loopback) + "] ";
  EXPECT_EQ(Lines(f.out),
            (std::vector<std::string>{kHead, l + "B0 07 64 (Controller)", l + "B0 0A 40 (Controller)", kDone}));
  EXPECT_EQ(f.err, "quillon send: Row 2: CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not 40.\n");
}

TEST_F(CliTest, ListenWithNothingArrivingPrintsNothingAndEndsWhenItsTimeIsUp) {
  const int loopback = PortLists::IndexOf(ListPorts(places_).inputs, "Quillon Loopback");
  ASSERT_GE(loopback, 0);
  const Finished f = RunQuillon(places_, {"listen", "--input", "Quillon Loopback", "--input", "Quillon Test Device",
                                          "--duration", "0.2", "--timestamps", "--decode"});
  ASSERT_TRUE(f.Is(0)) << f.Describe();
  EXPECT_EQ(f.out, "");
  // Only the line that says from when on nothing is missed.
  EXPECT_EQ(f.err, "quillon listen: listening to [#" + std::to_string(loopback) + "] Quillon Loopback, [#" +
                       std::to_string(loopback + 1) + "] Quillon Test Device\n");
}

}  // namespace
}  // namespace quillon::test
