// Verify Table over JACK: a JACK client of the test's own plays the sound
// module (a value report for every controller and RPN/NRPN data entry it
// receives, an error report with CmdErr for a controller on a channel it
// does not listen to), and Verify, running through the port layer over the
// JACK backend, must find its answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "midi/backends.h"
#include "midi/jack/jack_backend.h"
#include "midi/midi_ports.h"
#include "support/jack_support.h"
#include "support/port_verify.h"
#include "table/table_file.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using namespace quillon::midi;
using test::JackDevicePlayer;
using test::TestJackClient;

class VerifyJackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    if (server == nullptr || std::string(server).rfind("quillon-", 0) != 0) {
      GTEST_SKIP() << "needs the test JACK server (run through ctest)";
    }
  }
  void TearDown() override {
    MidiInput().CloseAll();
    MidiOutput().CloseAll();
    FreeMidiPorts();
    SetDriver(nullptr);
  }

  // The port layer over the JACK backend alone, with the device's ports in
  // its lists; opens the output to the device's input and the input from
  // its output. Answers the output's index.
  int OpenDevice(TestJackClient& device) {
    auto backend = MakeJackBackend();
    uint32_t outId = 0, inId = 0;
    EXPECT_TRUE(test::FindDevice(*backend, true, device.InName(), outId));
    EXPECT_TRUE(test::FindDevice(*backend, false, device.OutName(), inId));
    std::vector<std::unique_ptr<Backend>> backends;
    backends.push_back(std::move(backend));
    SetDriver(std::make_unique<Driver>(std::move(backends)));
    FreeMidiPorts();
    answers_.Install();
    const int out = IndexOf(MidiOutput(), device.InName());
    const int in = IndexOf(MidiInput(), device.OutName());
    if (out < 0 || in < 0) return -1;
    MidiInput().Open(in);
    EXPECT_EQ(MidiInput().MidiResult(), MMSYSERR_NOERROR) << MidiInput().OpenError(in);
    MidiOutput().Open(out);
    EXPECT_EQ(MidiOutput().MidiResult(), MMSYSERR_NOERROR) << MidiOutput().OpenError(out);
    return out;
  }

  static int IndexOf(const TMidiDevices& list, const std::string& jackPort) {
    for (int i = 0; i < list.Count(); ++i) {
      if (list.Name(i).size() >= jackPort.size() &&
          list.Name(i).compare(list.Name(i).size() - jackPort.size(), jackPort.size(), jackPort) == 0) {
        return i;
      }
    }
    ADD_FAILURE() << jackPort << " is not in the port list";
    return -1;
  }

  test::PortAnswers answers_;
};

// A server slowed down by a busy machine still answers within this.
constexpr VerifyTiming kPatient{10s, 10ms, 10s};

TEST_F(VerifyJackTest, EveryRowOfTheGeneralMidiTablePassesAgainstAJackClientPlayingTheDevice) {
  TestJackClient device(test::Unique("quillon-device"), true, true);
  ASSERT_TRUE(device.Ok());
  JackDevicePlayer player(device, /*refusedChannel=*/-1);
  const int out = OpenDevice(device);
  ASSERT_GE(out, 0);

  TableGrid grid = ReadTableFile(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv");
  SgItems items;
  RebuildRecords(grid, items);
  // A cycle torn by an overrun of the server (an xrun) loses what it
  // carried in JACK itself: a run in which the server overran and a row
  // went unanswered is tried again (up to three times); a run without an
  // xrun counts as it is.
  std::vector<std::string> problems;
  std::vector<VerifyRowResult> results;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const uint64_t xrunsBefore = device.XRuns();
    problems.clear();
    results = answers_.Verify(grid, items, out, 0, kPatient, &problems);
    const bool allAnswered = std::all_of(results.begin(), results.end(),
                                         [](const VerifyRowResult& r) { return r.verdict != Verdict::NoAnswer; });
    if (allAnswered || device.XRuns() == xrunsBefore) break;
    std::printf("attempt %d: the server overran %llu times and a row went unanswered; again\n", attempt,
                static_cast<unsigned long long>(device.XRuns() - xrunsBefore));
  }
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(results.size(), 35u);
  for (const auto& r : results) {
    EXPECT_EQ(r.verdict, Verdict::Pass) << r.row << " " << r.name << ": " << r.answer;
    EXPECT_EQ(r.answer, "Value: <" + std::to_string(r.valueSent) + ">") << r.row;
  }
  EXPECT_GE(player.Answered(), 35u);
}

// The device's error report reaches Verify over JACK as well: the row on
// the channel it refuses fails with CmdErr, the row around it still pass.
TEST_F(VerifyJackTest, ARowTheJackDeviceRefusesFailsWithCmdErr) {
  TestJackClient device(test::Unique("quillon-device"), true, true);
  ASSERT_TRUE(device.Ok());
  JackDevicePlayer player(device, /*refusedChannel=*/1);
  const int out = OpenDevice(device);
  ASSERT_GE(out, 0);

  TableGrid grid(4);
  grid.RowCells(1) = {"CC", "7", "Volume", "100", "Track", "127"};
  grid.RowCells(2) = {"CC+1", "7", "Volume 2", "90", "Track", "127"};
  grid.RowCells(3) = {"NRPN", "$0768", "Cutoff", "64", "Track", "127"};
  SgItems items;
  RebuildRecords(grid, items);
  const auto results = answers_.Verify(grid, items, out, 0, kPatient);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].verdict, Verdict::Pass) << results[0].answer;
  EXPECT_EQ(results[1].verdict, Verdict::Fail);
  EXPECT_EQ(results[1].answer, "Error: <1> [ CmdErr ]");
  EXPECT_EQ(results[2].verdict, Verdict::Pass) << results[2].answer;
  EXPECT_EQ(results[2].answer, "Value: <64>");
}

}  // namespace
}  // namespace quillon
