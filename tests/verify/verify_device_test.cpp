// Verify runs against the built-in simulated device and the loopback through the
// port layer: SendRow's messages out, the answers back through the input's
// callback, matched row by row.

#include <gtest/gtest.h>

#include <chrono>

#include "midi/loopback/loopback_backend.h"
#include "midi/backends.h"
#include "midi/midi_ports.h"
#include "midi/simulator/simulator_backend.h"
#include "table/table_file.h"
#include "verify/verify.h"
#include "verify/verify_csv.h"
#include "support/port_verify.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using namespace quillon::midi;

// Port numbers follow the order in which SetUp adds the backends: loopback first, then the device.
constexpr int kLoopback = 0;
constexpr int kDevice = 1;

// Each test gets its own driver with both backends. A test opens a port for input and output,
// builds a grid with its records, and runs Verify, which sends the rows and matches the answers.
class VerifyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::unique_ptr<Backend>> backends;
    backends.push_back(MakeLoopbackBackend());
    auto device = MakeSimulatedDeviceBackend();
    // Taken before ownership moves to the driver, so that tests can still configure the device. It
    // is valid only until TearDown removes the driver.
    device_ = device.get();
    backends.push_back(std::move(device));
    SetDriver(std::make_unique<Driver>(std::move(backends)));
    FreeMidiPorts();
    answers_.Install();
  }
  void TearDown() override {
    // Ports are closed and freed while the driver still exists.
    MidiInput().CloseAll();
    MidiOutput().CloseAll();
    FreeMidiPorts();
    SetDriver(nullptr);
  }

  void Open(int port) {
    // The input is opened first, so it is listening before any row is sent.
    MidiInput().Open(port);
    ASSERT_EQ(MidiInput().MidiResult(), MMSYSERR_NOERROR);
    MidiOutput().Open(port);
    ASSERT_EQ(MidiOutput().MidiResult(), MMSYSERR_NOERROR);
  }

  std::vector<VerifyRowResult> Verify(const TableGrid& grid, SgItems& items, int output, int baseChannel,
                                      VerifyTiming timing) {
    // Problems met during the run become test failures, but the results are still returned for the
    // caller's own checks.
    std::vector<std::string> problems;
    auto results = answers_.Verify(grid, items, output, baseChannel, timing, &problems);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    return results;
  }

  using Bytes = std::vector<uint8_t>;
  SimulatedDeviceBackend* device_ = nullptr;
  test::PortAnswers answers_;
};

// Generous: a loaded machine still answers in time.
constexpr VerifyTiming kPatient{5s, 10ms, 5s};

struct GmTable {
  TableGrid grid = ReadTableFile(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv");
  SgItems items;
  // Members are initialised first, so grid holds the file's rows when the constructor body derives
  // items from it.
  GmTable() { RebuildRecords(grid, items); }
};

TEST_F(VerifyDeviceTest, EveryRowOfTheGeneralMidiTablePassesAgainstTheSimulatedDevice) {
  Open(kDevice);
  GmTable table;
  const auto results = Verify(table.grid, table.items, kDevice, 3, kPatient);
  ASSERT_EQ(results.size(), 35u);
  for (const auto& r : results) {
    EXPECT_EQ(r.verdict, Verdict::Pass) << r.row << " " << r.name << ": " << r.answer;
    // The text is checked as well as the verdict: the number in it must be the value sent for that
    // row.
    EXPECT_EQ(r.answer, "Value: <" + std::to_string(r.valueSent) + ">") << r.row;
  }
  EXPECT_EQ(results[9].name, "Channel Volume");
  EXPECT_EQ(results[9].valueSent, 100);
}

TEST_F(VerifyDeviceTest, EveryRowPassesByEchoAgainstTheLoopback) {
  Open(kLoopback);
  GmTable table;
  const auto results = Verify(table.grid, table.items, kLoopback, 0, kPatient);
  ASSERT_EQ(results.size(), 35u);
  for (const auto& r : results) {
    EXPECT_EQ(r.verdict, Verdict::Pass) << r.row << " " << r.name << ": " << r.answer;
    // Here the sent message itself comes back, which the answer marks with Echo in place of Value.
    EXPECT_EQ(r.answer, "Echo: <" + std::to_string(r.valueSent) + ">") << r.row;
  }
}

// 14-bit rows pass with their 14-bit value, against the device (which
// answers the fine part with the whole value) and by echo; 7-bit rows for a
// controller and its fine part, checked one after the other, each pass with
// their own 7-bit value.
TEST_F(VerifyDeviceTest, FourteenBitRowsPassWithTheirFourteenBitValue) {
  // The fourth cell is the value to send. Several neighbouring rows address the same controller or
  // parameter with different values: 1000 and $0768 are the same NRPN number, 7 * 128 + 104, so an
  // answer matched to the wrong row would show a wrong value.
  const TableGrid::Row rows[] = {
      {"CC14", "7", "Volume", "0", "Track", "16383"},       {"CC14", "7", "Volume", "127", "Track", "16383"},
      {"CC14", "0", "Bank", "128", "Numeric", "16383"},     {"CC14", "31", "Top", "8192", "Track", "16383"},
      {"CC14", "7", "Volume", "16383", "Bits", "16383"},    {"RPN14", "$0000", "Bend", "0", "Track", "16383"},
      {"RPN14", "$0001", "Fine", "8192", "Track", "16383"}, {"RPN14", "$0002", "Coarse", "16383", "Track", "16383"},
      {"NRPN14", "1000", "Cutoff", "127", "Track", "16383"}, {"NRPN14", "$0768", "Cutoff", "128", "Track", "16383"},
      {"NRPN14", "$7F7E", "Last", "16383", "Track", "16383"}, {"CC", "7", "Volume", "100", "Track", "127"},
      {"CC", "39", "Volume fine", "5", "Track", "127"},
  };
  // In step with rows: entry i is the fourth cell of rows[i].
  const int32_t expected[] = {0, 127, 128, 8192, 16383, 0, 8192, 16383, 127, 128, 16383, 100, 5};
  for (const int port : {kDevice, kLoopback}) {
    SCOPED_TRACE(port == kDevice ? "simulated device" : "loopback");
    Open(port);
    // Row 0 is kept for the heading, so 13 rows need a grid of 14, and rows[0] goes to grid row 1.
    TableGrid grid(static_cast<int>(std::size(rows)) + 1);
    for (size_t r = 0; r < std::size(rows); ++r) grid.RowCells(static_cast<int>(r) + 1) = rows[r];
    SgItems items;
    RebuildRecords(grid, items);
    const auto results = Verify(grid, items, port, 2, kPatient);
    ASSERT_EQ(results.size(), std::size(rows));
    const std::string kind = port == kDevice ? "Value" : "Echo";
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].verdict, Verdict::Pass) << results[i].row << ": " << results[i].answer;
      EXPECT_EQ(results[i].valueSent, expected[i]) << results[i].row;
      EXPECT_EQ(results[i].answer, kind + ": <" + std::to_string(expected[i]) + ">") << results[i].row;
    }
    // Closed here so that the second pass opens its port with the first one shut.
    MidiInput().CloseAll();
    MidiOutput().CloseAll();
  }
}

TEST_F(VerifyDeviceTest, ARowTheDeviceRefusesFailsWithCmdErr) {
  device_->SetConfig({1ms, 0x0001});  // channel 1 only
  Open(kDevice);
  TableGrid grid(3);
  grid.RowCells(1) = {"CC", "7", "Volume", "100", "Track", "127"};
  // CC+1 goes out one channel above the base: with base 0 that is channel 2, which the mask 0x0001
  // leaves out.
  grid.RowCells(2) = {"CC+1", "7", "Volume 2", "90", "Track", "127"};
  SgItems items;
  RebuildRecords(grid, items);
  const auto results = Verify(grid, items, kDevice, 0, kPatient);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].verdict, Verdict::Pass);
  EXPECT_EQ(results[1].verdict, Verdict::Fail);
  EXPECT_EQ(results[1].answer, "Error: <1> [ CmdErr ]");
  // A refused row has an empty latency cell although the device did answer.
  EXPECT_NE(FormatVerifyCsv(results).find("2,\"Volume 2\",7,90,\"Error: <1> [ CmdErr ]\",fail,,\r\n"),
            std::string::npos);
}

// The device answers far later than the time-out: no row gets an answer,
// and neither row passes on the other's answer although both carry the
// same value.
TEST_F(VerifyDeviceTest, ADeviceSlowerThanTheTimeOutGivesNoAnswer) {
  device_->SetConfig({2s, kAllChannels});
  Open(kDevice);
  TableGrid grid(3);
  grid.RowCells(1) = {"CC", "7", "Volume", "100", "Track", "127"};
  grid.RowCells(2) = {"CC", "11", "Expression", "100", "Track", "127"};
  SgItems items;
  RebuildRecords(grid, items);
  // The times given here are 50, 10 and 100 ms against a delay of 2 s, so both rows are given up
  // before the first answer is due.
  const auto results = Verify(grid, items, kDevice, 0, {50ms, 10ms, 100ms});
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) EXPECT_EQ(r.verdict, Verdict::NoAnswer) << r.row << ": " << r.answer;
}

}  // namespace
}  // namespace quillon
