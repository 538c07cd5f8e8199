// The commands over the tests' JACK server, as a script runs them: verify
// against a JACK client of the tests that plays the device, send into
// jack_midi_dump, listen to jack_midiseq and to a JACK client of the tests.
// The JACK ports are found in the lists --list-ports prints ("JACK:
// client:port").

#include <gtest/gtest.h>

#include <algorithm>
#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test.h"
#include "midi/device_reports.h"
#include "monitor/incoming_log.h"
#include "reports/report_files.h"
#include "support/jack_support.h"
#include "table/param_table.h"
#include "table/table_file.h"
#include "table/transmission.h"

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

class CliJack : public CliTest {
 protected:
  void SetUp() override {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    if (server == nullptr || std::string(server).rfind("quillon-", 0) != 0) {
      GTEST_SKIP() << "needs the test JACK server (run through ctest)";
    }
  }

  // The index of a JACK port in the program's output or input list, once
  // it is there; -1 when it never shows.
  int WaitForPort(bool output, const std::string& jackPort) {
    int index = -1;
    WaitFor([&] {
      const PortLists lists = ListPorts(places_);
      index = PortLists::IndexOf(output ? lists.outputs : lists.inputs, "JACK: " + jackPort);
      return index >= 0;
    });
    return index;
  }

  // Waits until something is connected to that port of `client`.
  static bool WaitForConnection(jack_client_t* client, const std::string& port) {
    return WaitFor([&] {
      const jack_port_t* p = jack_port_by_name(client, port.c_str());
      return p != nullptr && jack_port_connected(p) > 0;
    });
  }
};

// Each verdict there is: a row passed, a row the device refuses (an error
// report with CmdErr), a row it never answers, an Ignore row and a last
// row that passes after them; alike on standard output and in the reports.
TEST_F(CliJack, VerifyAgainstAJackDeviceReportsPassedFailedNoAnswerAndSkippedRows) {
  ReportFiles reports;
  if (!ReportFiles::Have("xmllint") || !ReportFiles::Have("python3")) GTEST_SKIP() << "needs xmllint and python3";
  TestJackClient device(Unique("quillon-cli-device"), true, true);
  ASSERT_TRUE(device.Ok());
  JackDevicePlayer player(device, /*refusedChannel=*/1, /*ignoredController=*/8);
  const int out = WaitForPort(true, device.InName());
  const int in = WaitForPort(false, device.OutName());
  ASSERT_GE(out, 0);
  ASSERT_GE(in, 0);
  const std::string table = TableFile("device.csv", {"CC,7,Volume,100,Track,127,", "CC+1,7,\"Volume 2\",90,Track,127,",
                                                     "CC,8,Balance,64,Track,127,", "CC,9,Unused,0,Ignore,127,",
                                                     "NRPN,$0768,Cutoff,64,Track,127,"});
  const std::string junit = places_.File("verify.xml").string();
  const std::string csv = places_.File("verify.csv").string();
  const std::string json = places_.File("verify.json").string();
  // The silent row costs its time-out twice (the late grace after it);
  // the others are answered within a few JACK cycles.
  const Finished f = RunQuillon(places_, {"verify", table, "--output", std::to_string(out), "--input",
                                          std::to_string(in), "--timeout", "3000", "--junit", junit, "--csv", csv,
                                          "--json", json});
  ASSERT_TRUE(f.Is(1)) << f.Describe();
  EXPECT_EQ(f.err, "");

  const std::vector<std::string> lines = Lines(f.out);
  ASSERT_EQ(lines.size(), 6u) << f.out;
  const std::string ms = R"(\d+\.\d ms)";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(row 1 Volume: CC 7 = 100: passed \(answer 100, )" + ms + R"(\))")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(row 2 Volume 2: CC\+1 7 = 90: failed \(CmdErr, )" + ms +
                                                    R"(\))")))
      << lines[1];
  EXPECT_EQ(lines[2], "row 3 Balance: CC 8 = 64: no answer");
  EXPECT_EQ(lines[3], "row 4 Unused: CC 9 = 0: skipped (Ignore)");
  EXPECT_TRUE(
      std::regex_match(lines[4], std::regex(R"(row 5 Cutoff: NRPN \$0768 = 64: passed \(answer 64, )" + ms + R"(\))")))
      << lines[4];
  EXPECT_EQ(lines[5].rfind("2 passed, 1 failed, 1 without answer, 1 skipped; answer latency median ", 0), 0u)
      << lines[5];

  std::string error;
  const auto js = reports.ReadBack("json", json, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(js.at("/output"), "s:JACK: " + device.InName());
  EXPECT_EQ(js.at("/input"), "s:JACK: " + device.OutName());
  const char* verdicts[] = {"passed", "failed", "no answer", "skipped", "passed"};
  const char* answers[] = {"Value: <100>", "Error: <1> [ CmdErr ]", "", "Ignore", "Value: <64>"};
  for (int i = 0; i < 5; ++i) {
    const std::string at = "/rows[" + std::to_string(i) + "]";
    EXPECT_EQ(js.at(at + "/verdict"), std::string("s:") + verdicts[i]) << at;
    EXPECT_EQ(js.at(at + "/answer"), std::string("s:") + answers[i]) << at;
    EXPECT_EQ(js.at(at + "/latency_us") == "null", i == 2 || i == 3) << at;
  }
  EXPECT_EQ(js.at("/summary/passed"), "n:2");
  EXPECT_EQ(js.at("/summary/failed"), "n:1");
  EXPECT_EQ(js.at("/summary/no_answer"), "n:1");
  EXPECT_EQ(js.at("/summary/skipped"), "n:1");

  EXPECT_EQ(reports.SchemaErrors(junit), "");
  const auto xml = reports.ReadBack("xml", junit, error);
  ASSERT_EQ(error, "");
  const std::string suite = "/testsuites/testsuite[0]";
  EXPECT_EQ(xml.at(suite + "@tests"), "s:5");
  EXPECT_EQ(xml.at(suite + "@failures"), "s:2");
  EXPECT_EQ(xml.at(suite + "@skipped"), "s:1");
  EXPECT_EQ(xml.count(suite + "/testcase[0]/failure[0]@type"), 0u);
  EXPECT_EQ(xml.at(suite + "/testcase[1]/failure[0]@type"), "s:error report");
  EXPECT_EQ(xml.at(suite + "/testcase[1]/failure[0]@message"), "s:Error: <1> [ CmdErr ]");
  EXPECT_EQ(xml.at(suite + "/testcase[2]/failure[0]@type"), "s:timeout");
  EXPECT_EQ(xml.at(suite + "/testcase[3]/skipped[0]@message"), "s:Ignore");
  EXPECT_EQ(xml.count(suite + "/testcase[4]/failure[0]@type"), 0u);

  const auto cells = reports.ReadBack("csv", csv, error);
  ASSERT_EQ(error, "");
  const char* shortVerdicts[] = {"pass", "fail", "no answer", "skipped", "pass"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cells.at("[" + std::to_string(i + 1) + "][5]"), std::string("s:") + shortVerdicts[i]) << i;
  }
  EXPECT_GE(player.Answered(), 3u);
}

// Every row of the General MIDI table on channel 1, byte for byte as the
// window's Send all CCs sends them (the messages RowMessages makes), as an
// independent JACK program receives them; the lines printed are the same
// messages.
TEST_F(CliJack, SendPutsEveryRowOfTheTableIntoJackMidiDumpByteForByte) {
  const std::string dumpName = Unique("quillon-cli-dump");
  ChildProcess dump({"jack_midi_dump", dumpName});
  ASSERT_TRUE(dump.Running());
  const std::string port = dumpName + ":input";
  const int out = WaitForPort(true, port);
  ASSERT_GE(out, 0) << dump.Err();

  TableGrid grid = ReadTableFile(kGmTable);
  SgItems items;
  RebuildRecords(grid, items);
  std::vector<Bytes> expected;
  // Without the RPN null, then with it: the RPN rows end with 101/100 = 127.
  for (const bool rpnNull : {false, true}) {
    std::vector<std::string> words{"send", kGmTable, "--output", "JACK: " + port};
    if (rpnNull) words.push_back("--rpn-null");
    const Finished f = RunQuillon(places_, words);
    ASSERT_TRUE(f.Is(0)) << f.Describe();
    std::vector<std::string> lines{"### Send all Panel Controls to MIDI"};
    for (int r = 1; r < grid.RowCount(); ++r) {
      for (const ShortMessage& m : RowMessages(grid, items, r, RowSending(0, rpnNull))) {
        expected.push_back({m.status, m.data1, m.data2});
        lines.push_back(FormatMessageLine(out, m.status, m.data1, m.data2, MessageName(m.status, m.data2)));
      }
    }
    lines.emplace_back("### Done.");
    EXPECT_EQ(Lines(f.out), lines);
    ASSERT_TRUE(WaitFor([&] { return ParseDump(dump.Out()).size() >= expected.size(); }))
        << ParseDump(dump.Out()).size() << " of " << expected.size() << " arrived:\n" << dump.Out();
    EXPECT_EQ(ParseDump(dump.Out()), expected);
  }
  const std::vector<Bytes> nulls = {{0xB0, 101, 127}, {0xB0, 100, 127}};
  EXPECT_NE(std::search(expected.begin(), expected.end(), nulls.begin(), nulls.end()), expected.end());
}

// The JACK server stops in the middle of a run: verify says the output went
// away, writes what it has (the rows not reached skipped) and ends with
// the port's exit status, in bounded time. A server of its own, so that the
// other tests keep theirs.
TEST_F(CliJack, VerifyEndsWhenTheJackServerStopsWithThePartialReport) {
  const std::string script = QUILLON_SOURCE_DIR "/tests/midi/jack_server.sh";
  const std::string server = Unique("quillon-gone");
  // Watched by this test's process: the server goes with it at the latest.
  ASSERT_EQ(std::system(("bash '" + script + "' start " + server + " " + std::to_string(getpid()) +
                         " > /dev/null 2>&1").c_str()),
            0);
  const std::string shared = std::getenv("JACK_DEFAULT_SERVER");
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  struct Restore {
    std::string server, script, stopped;
    ~Restore() {
      setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
      std::system(("bash '" + script + "' stop " + stopped + " > /dev/null 2>&1").c_str());
    }
  } restore{shared, script, server};
  int out = -1, in = -1;
  std::unique_ptr<ProgramRun> run;
  {
    TestJackClient device(Unique("quillon-cli-device"), true, true);
    ASSERT_TRUE(device.Ok());
    JackDevicePlayer player(device, /*refusedChannel=*/-1);
    out = WaitForPort(true, device.InName());
    in = WaitForPort(false, device.OutName());
    ASSERT_GE(out, 0);
    ASSERT_GE(in, 0);
    std::vector<std::string> rows;
    for (int r = 0; r < 3000; ++r) rows.push_back("CC," + std::to_string(r % 90 + 1) + ",Row,1,Track,127,");
    const std::string table = TableFile("long.csv", rows);
    const std::string json = places_.File("gone.json").string();
    run = StartQuillon(places_, {"verify", table, "--output", std::to_string(out), "--input", std::to_string(in),
                                 "--json", json});
    ASSERT_TRUE(run->WaitForOut([](const std::string& o) { return std::count(o.begin(), o.end(), '\n') >= 20; }))
        << run->Err();
    ASSERT_EQ(std::system(("bash '" + script + "' stop " + server + " > /dev/null 2>&1").c_str()), 0);
  }
  const std::optional<Ending> ending = run->Wait(60s);
  ASSERT_TRUE(ending) << "no end within 60 s";
  EXPECT_TRUE(ending->Is(3)) << ending->Describe() << "\n" << run->Err();
  EXPECT_NE(run->Err().find("the run stopped"), std::string::npos) << run->Err();
  const std::vector<std::string> lines = Lines(run->Out());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" skipped; "), std::string::npos) << lines.back();
  const std::string report = Places::Read(places_.File("gone.json"));
  EXPECT_NE(report.find("\"verdict\": \"passed\""), std::string::npos);
  EXPECT_NE(report.find("\"verdict\": \"skipped\""), std::string::npos);
}

// listen ends by itself after exactly N messages of a program that goes on
// playing, each in the receive pane's line.
TEST_F(CliJack, ListenEndsAfterCountMessagesFromJackMidiseq) {
  const std::string seqName = Unique("quillon-cli-seq");
  // Note 60 on at sample 0 and off at 8000 of a loop of 24000: four
  // messages a second at 48 kHz.
  ChildProcess seq({"jack_midiseq", seqName, "24000", "0", "60", "8000"});
  ASSERT_TRUE(seq.Running());
  const int in = WaitForPort(false, seqName + ":out");
  ASSERT_GE(in, 0) << seq.Err();

  const Finished f = RunQuillon(places_, {"listen", "--input", "JACK: " + seqName + ":out", "--count", "6"});
  ASSERT_TRUE(f.Is(0)) << f.Describe();
  const std::vector<std::string> lines = Lines(f.out);
  ASSERT_EQ(lines.size(), 6u) << f.out;
  const std::string on = "[#" + std::to_string(in) + "] 90 3C 40 (Note ON)";
  const std::string off = "[#" + std::to_string(in) + "] 80 3C 40 (Note OFF)";
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i] == on || lines[i] == off) << lines[i];
    if (i > 0) {
      EXPECT_NE(lines[i], lines[i - 1]) << "on and off take turns";
    }
  }
  EXPECT_EQ(f.err, "quillon listen: listening to [#" + std::to_string(in) + "] JACK: " + seqName + ":out\n");
}

// What a JACK client of the tests plays while listen runs for its time:
// SysEx with the device's reports (their lines, and the .syx file), an
// NRPN decoded after its data entry, a note; each line with its time stamp.
TEST_F(CliJack, ListenForADurationDecodesTheMessagesAndWritesTheSysExFile) {
  TestJackClient source(Unique("quillon-cli-source"), false, true);
  ASSERT_TRUE(source.Ok());
  const int in = WaitForPort(false, source.OutName());
  ASSERT_GE(in, 0);
  const std::string i = "[#" + std::to_string(in) + "] ";
  const std::string syx = places_.File("dump.syx").string();
  const auto run = StartQuillon(places_, {"listen", "--input", "JACK: " + source.OutName(), "--duration", "5",
                                          "--syx", syx, "--decode", "--timestamps"});
  ASSERT_TRUE(WaitForConnection(source.Client(), source.OutName())) << run->Err();
  // The input takes messages once it is started, a moment after the
  // connection stands: a probe goes out until listen shows it.
  const Bytes probe{0x80, 0x00, 0x00};
  ASSERT_TRUE(WaitFor([&] {
    if (!run->Out().empty()) return true;
    source.Queue(probe);
    std::this_thread::sleep_for(20ms);
    return false;
  })) << run->Err();
  const Bytes value = midi::ValueReport(300);
  const Bytes refusal = midi::ErrorReport(midi::kCmdErr | midi::kFlashErr);
  for (const Bytes& m : std::vector<Bytes>{value, {0xB0, 0x63, 0x07}, {0xB0, 0x62, 0x68}, {0xB0, 0x06, 0x40},
                                           refusal, {0x91, 0x3C, 0x40}}) {
    source.Queue(m);
  }
  const std::optional<Ending> ending = run->Wait();
  ASSERT_TRUE(ending);
  ASSERT_TRUE(ending->Is(0)) << ending->Describe() << "\n" << run->Err();
  EXPECT_EQ(run->Err(), "quillon listen: listening to " + i + "JACK: " + source.OutName() + "\n");

  std::vector<std::string> lines = Lines(run->Out());
  const std::regex stamp(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3} (.*))");
  for (std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
    line = m[2];
  }
  size_t probes = 0;
  while (probes < lines.size() && lines[probes] == i + "80 00 00 (Note OFF)") ++probes;
  ASSERT_GE(probes, 1u);
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(probes));
  const std::vector<std::string> expected{
      i + "(9 Bytes SysEx)",         "F0 00 20 04 33 06 02 2C F7 ",    "Value: <300>",
      i + "B0 63 07 (Controller)",   i + "B0 62 68 (Controller)",      i + "B0 06 40 (Controller)",
      i + "NRPN $0768 (1000) = 64, channel 1",
      i + "(8 Bytes SysEx)",         "F0 00 20 04 33 02 09 F7 ",       "Error: <9> [ CmdErr FlashErr ]",
      i + "91 3C 40 (Note ON)"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(Places::Read(syx), std::string(value.begin(), value.end()) + std::string(refusal.begin(), refusal.end()));
}

}  // namespace
}  // namespace quillon::test
