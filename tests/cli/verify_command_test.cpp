// `quillon verify` run as a script runs it, against the built-in simulated
// device: its lines, its summary, its exit status and its three reports
// read back by outside parsers (xmllint against the JUnit schema, Python's
// json and csv modules).

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "cli/cli_test.h"
#include "reports/report_files.h"
#include "table/table_file.h"

namespace quillon::test {
namespace {

// A latency in microseconds as the lines show it in milliseconds.
std::string Ms(const std::string& microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::stod(microseconds) / 1000.0);
  return text;
}

std::string Cell(const TableGrid& grid, int row, size_t column) { return std::string(grid.RowCells(row)[column]); }

using VerifyCommand = CliTest;

TEST_F(VerifyCommand, EveryGeneralMidiRowPassesAgainstTheTestDeviceWithALinePerRowTheSummaryAndThreeReports) {
  ReportFiles reports;
  if (!ReportFiles::Have("xmllint") || !ReportFiles::Have("python3")) GTEST_SKIP() << "needs xmllint and python3";
  const std::string junit = places_.File("verify.xml").string();
  const std::string csv = places_.File("verify.csv").string();
  const std::string json = places_.File("verify.json").string();
  // The time-out only bounds a row on a machine too busy to answer in the
  // usual 300 ms; the device answers each row after 1 ms.
  const Finished f = RunQuillon(places_, {"verify", kGmTable, "--output", "Test Device", "--input",
                                          "Quillon Test Device", "--timeout", "10000", "--junit", junit, "--csv",
                                          csv, "--json", json});
  ASSERT_TRUE(f.Is(0)) << f.Describe();
  EXPECT_EQ(f.err, "") << "standard error is no terminal: no progress, and nothing went wrong";

  // A line per row, in the table's order, with the table's name, send type,
  // number and value, and the answer that matched the value.
  const TableGrid grid = ReadTableFile(kGmTable);
  ASSERT_EQ(grid.RowCount(), 36);
  const std::vector<std::string> lines = Lines(f.out);
  ASSERT_EQ(lines.size(), 36u) << f.out;
  const std::regex rowLine(R"(row (\d+) (.+): (CC|RPN) (\S+) = (\d+): passed \(answer (\d+), \d+\.\d ms\))");
  for (int r = 1; r <= 35; ++r) {
    const std::string& line = lines[static_cast<size_t>(r - 1)];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, rowLine)) << line;
    EXPECT_EQ(m[1], std::to_string(r)) << line;
    EXPECT_EQ(m[2], Cell(grid, r, 2)) << line;
    EXPECT_EQ(m[3], Cell(grid, r, 0)) << line;
    EXPECT_EQ(m[5], Cell(grid, r, 3)) << line;
    EXPECT_EQ(m[6], m[5]) << line;
  }
  // The summary is the last line.
  std::smatch summary;
  ASSERT_TRUE(std::regex_match(lines.back(), summary,
                               std::regex(R"(35 passed, 0 failed, 0 without answer; answer latency median (\d+\.\d) ms, )"
                                          R"(p95 (\d+\.\d) ms, max (\d+\.\d) ms)")))
      << lines.back();

  // JUnit: valid against the schema, 35 test cases, none failed or skipped.
  EXPECT_EQ(reports.SchemaErrors(junit), "");
  std::string error;
  const auto xml = reports.ReadBack("xml", junit, error);
  ASSERT_EQ(error, "");
  const std::string suite = "/testsuites/testsuite[0]";
  EXPECT_EQ(xml.at("/testsuites@tests"), "s:35");
  EXPECT_EQ(xml.at(suite + "@name"), "s:gm_ccvals.csv");
  EXPECT_EQ(xml.at(suite + "@failures"), "s:0");
  EXPECT_EQ(xml.at(suite + "@skipped"), "s:0");
  EXPECT_EQ(xml.at(suite + "/testcase[34]@name"), "s:row 35: Modulation Depth Range (RPN $0005 = 0)");
  EXPECT_EQ(xml.count(suite + "/testcase[35]@name"), 0u);
  for (const auto& [path, value] : xml) {
    EXPECT_EQ(path.find("/failure"), std::string::npos) << path;
    EXPECT_EQ(path.find("/skipped"), std::string::npos) << path;
  }

  // JSON: every row passed with a latency; the summary agrees with the
  // last line.
  const auto js = reports.ReadBack("json", json, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(js.at("/table"), "s:" + kGmTable);
  EXPECT_EQ(js.at("/output"), "s:Quillon Test Device");
  EXPECT_EQ(js.at("/input"), "s:Quillon Test Device");
  for (int i = 0; i < 35; ++i) {
    const std::string row = "/rows[" + std::to_string(i) + "]";
    EXPECT_EQ(js.at(row + "/row"), "n:" + std::to_string(i + 1));
    EXPECT_EQ(js.at(row + "/verdict"), "s:passed") << row;
    const std::string latency = js.at(row + "/latency_us");
    ASSERT_EQ(latency.rfind("n:", 0), 0u) << row << " " << latency;
    EXPECT_GT(std::stod(latency.substr(2)), 0) << row;
  }
  EXPECT_EQ(js.count("/rows[35]/row"), 0u);
  EXPECT_EQ(js.at("/summary/passed"), "n:35");
  EXPECT_EQ(js.at("/summary/failed"), "n:0");
  EXPECT_EQ(js.at("/summary/no_answer"), "n:0");
  EXPECT_EQ(js.at("/summary/skipped"), "n:0");
  const auto us = [&](const char* figure) { return js.at(std::string("/summary/latency_us/") + figure).substr(2); };
  EXPECT_LE(std::stod(us("min")), std::stod(us("median")));
  EXPECT_LE(std::stod(us("median")), std::stod(us("p95")));
  EXPECT_LE(std::stod(us("p95")), std::stod(us("max")));
  EXPECT_EQ(Ms(us("median")), summary[1]);
  EXPECT_EQ(Ms(us("p95")), summary[2]);
  EXPECT_EQ(Ms(us("max")), summary[3]);

  // CSV: the window's columns, a row per table row, the same latencies.
  const auto cells = reports.ReadBack("csv", csv, error);
  ASSERT_EQ(error, "");
  const char* header[] = {"Row", "Name", "Number", "Value sent", "Answer", "Verdict", "latency_us"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(cells.at("[0][" + std::to_string(c) + "]"), std::string("s:") + header[c]);
  for (int r = 1; r <= 35; ++r) {
    const std::string at = "[" + std::to_string(r) + "]";
    EXPECT_EQ(cells.at(at + "[0]"), "s:" + std::to_string(r));
    EXPECT_EQ(cells.at(at + "[1]"), "s:" + Cell(grid, r, 2));
    EXPECT_EQ(cells.at(at + "[3]"), "s:" + Cell(grid, r, 3));
    EXPECT_EQ(cells.at(at + "[4]"), "s:Value: <" + Cell(grid, r, 3) + ">");
    EXPECT_EQ(cells.at(at + "[5]"), "s:pass");
    EXPECT_EQ("n:" + cells.at(at + "[6]").substr(2), js.at("/rows[" + std::to_string(r - 1) + "]/latency_us"));
  }
  EXPECT_EQ(cells.count("[36][0]"), 0u);
}

// --rows and --channel reach the run: the rows asked for and no other, on
// the channel asked for (the simulated device answers on every channel).
TEST_F(VerifyCommand, OnlyTheRowsAskedForAreVerified) {
  const Finished f = RunQuillon(places_, {"verify", kGmTable, "--output", "Test Device", "--input", "Test Device",
                                          "--rows", "32-35", "--channel", "16", "--timeout", "10000"});
  ASSERT_TRUE(f.Is(0)) << f.Describe();
  const std::vector<std::string> lines = Lines(f.out);
  ASSERT_EQ(lines.size(), 5u) << f.out;
  EXPECT_EQ(lines[0].rfind("row 32 Pitch Bend Sensitivity: RPN $0000 = 2: passed (answer 2, ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[3].rfind("row 35 Modulation Depth Range: RPN $0005 = 0: passed (answer 0, ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("4 passed, 0 failed, 0 without answer; ", 0), 0u) << lines[4];
}

// The answer decides the status: an echo of the value passes (exit 0), no
// answer at all fails (exit 1, "no answer", no latency).
struct AnswerCase {
  const char* name;
  const char* output;
  const char* input;
  int code;
  std::vector<std::string> lines;  // regular expressions
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

const AnswerCase kAnswerCases[] = {
    {"EchoOfTheLoopback",
     "Quillon Loopback",
     "Quillon Loopback",
     0,
     {R"(row 10 Channel Volume: CC 7 = 100: passed \(answer 100, \d+\.\d ms\))",
      R"(row 11 Balance: CC 8 = 64: passed \(answer 64, \d+\.\d ms\))",
      R"(2 passed, 0 failed, 0 without answer; answer latency median .*)"}},
    {"NoAnswerOnASilentInput",
     "Quillon Test Device",
     "Quillon Loopback",
     1,
     {R"(row 10 Channel Volume: CC 7 = 100: no answer)", R"(row 11 Balance: CC 8 = 64: no answer)",
      R"(0 passed, 0 failed, 2 without answer; no answer latency)"}},
};

class VerifyAnswers : public CliTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(VerifyAnswers, DecideTheLinesAndTheStatus) {
  const AnswerCase& c = GetParam();
  // A short time-out for the silent input; an echo comes at once.
  const Finished f = RunQuillon(places_, {"verify", kGmTable, "--rows", "10-11", "--output", c.output, "--input",
                                          c.input, "--timeout", c.code == 0 ? "10000" : "100"});
  ASSERT_TRUE(f.Is(c.code)) << f.Describe();
  const std::vector<std::string> lines = Lines(f.out);
  ASSERT_EQ(lines.size(), c.lines.size()) << f.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.lines[i]))) << lines[i] << "\n" << c.lines[i];
  }
  EXPECT_EQ(f.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, VerifyAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An Ignore row is not sent, and has its line where it lies in the table
// (the summary counts it), as it has its row in the reports.
TEST_F(VerifyCommand, IgnoreRowsHaveASkippedLineWhereTheyLie) {
  const std::string table = TableFile("ignore.csv", {"CC,9,Unused,0,Ignore,127,", "CC,7,Volume,100,Track,127,",
                                                     "CC,9,Unused,0,Ignore,127,", "CC,10,Pan,64,Track,127,",
                                                     "CC,9,Unused,0,Ignore,127,"});
  const Finished f = RunQuillon(places_, {"verify", table, "--output", "Test Device", "--input", "Test Device",
                                          "--timeout", "10000"});
  ASSERT_TRUE(f.Is(0)) << f.Describe();
  const std::vector<std::string> lines = Lines(f.out);
  ASSERT_EQ(lines.size(), 6u) << f.out;
  EXPECT_EQ(lines[0], "row 1 Unused: CC 9 = 0: skipped (Ignore)");
  EXPECT_EQ(lines[1].rfind("row 2 Volume: CC 7 = 100: passed (answer 100, ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "row 3 Unused: CC 9 = 0: skipped (Ignore)");
  EXPECT_EQ(lines[3].rfind("row 4 Pan: CC 10 = 64: passed (answer 64, ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "row 5 Unused: CC 9 = 0: skipped (Ignore)");
  EXPECT_EQ(lines[5].rfind("2 passed, 0 failed, 0 without answer, 3 skipped; ", 0), 0u) << lines[5];
}

}  // namespace
}  // namespace quillon::test
