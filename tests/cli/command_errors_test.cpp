// What a script gets from a command it cannot run as asked: the exit
// status of the kind of fault (2 usage, 3 a port, 4 a file), the reason on
// standard error, and no result on standard output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test.h"

namespace quillon::test {
namespace {

// "{files}" in an argument stands for the test's files folder.
struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // characters that GoogleTest accepts there.
  const char* name;
  // The command comes first: the tests take args.front() to build the prefix they expect on
  // standard error.
  std::vector<std::string> args;
  int code;
  std::vector<std::string> err;  // in standard error, each
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter,
// instead of the bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Joins the temporary folders of CliTest with one row of a case table. UsageErrors and PortErrors
// are aliases of this class, yet GoogleTest names suites by the word given to TEST_P, so each
// alias is a suite of its own and runs only the table instantiated for it.
class CommandErrors : public CliTest, public ::testing::WithParamInterface<ErrorCase> {
 protected:
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    // A copy, because the parameter is shared and constant. The tables are built before any
    // fixture exists, so the folder's path can be filled in only here, while the test runs.
    for (std::string a : GetParam().args) {
      if (const size_t at = a.find("{files}"); at != std::string::npos) {
        // 7 is the length of "{files}", and only its first occurrence in an argument is replaced.
        // File("") ends in a slash, which parent_path() takes off: with the folder /tmp/q/files,
        // "{files}/missing.csv" becomes "/tmp/q/files/missing.csv", and a bare "{files}" becomes
        // the folder itself.
        a.replace(at, 7, places_.File("").parent_path().string());
      }
      args.push_back(a);
    }
    return args;
  }
};

// Must stay above the case tables: they copy it during static initialization, which follows the
// order of definition within a file. The same name serves as output and as input.
const std::string kOut = "Quillon Test Device";

// ---- Usage: status 2, the reason and the command's usage ----

const ErrorCase kUsageCases[] = {
    {"VerifyWithoutTable", {"verify", "--output", kOut, "--input", kOut}, 2, {"give one table file"}},
    {"VerifyWithTwoTables", {"verify", kGmTable, kGmTable, "--output", kOut, "--input", kOut}, 2,
     {"give one table file"}},
    {"VerifyWithoutOutput", {"verify", kGmTable, "--input", kOut}, 2, {"--output is missing"}},
    {"VerifyWithoutInput", {"verify", kGmTable, "--output", kOut}, 2, {"--input is missing"}},
    {"VerifyWithTwoOutputs", {"verify", kGmTable, "--output", kOut, "--output", kOut, "--input", kOut}, 2,
     {"--output is given more than once"}},
    {"VerifyWithChannelZero", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--channel", "0"}, 2,
     {"--channel takes a whole number from 1 to 16, not \"0\""}},
    {"VerifyWithChannel17", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--channel=17"}, 2,
     {"--channel takes a whole number from 1 to 16, not \"17\""}},
    {"VerifyWithTimeoutZero", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--timeout", "0"}, 2,
     {"--timeout takes a whole number from 1 to 60000, not \"0\""}},
    {"VerifyWithTimeoutInSeconds", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--timeout", "0.5"}, 2,
     {"--timeout takes a whole number"}},
    {"VerifyWithRowsBackwards", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--rows", "5-3"}, 2,
     {"--rows takes FIRST-LAST", "not \"5-3\""}},
    {"VerifyWithRowZero", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--rows", "0-3"}, 2,
     {"not \"0-3\""}},
    {"VerifyWithUnknownOption", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--retries", "3"}, 2,
     {"unknown option --retries"}},
    {"VerifyWithReportNotNamed", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--junit"}, 2,
     {"--junit needs a value"}},
    {"SendWithoutOutput", {"send", kGmTable}, 2, {"--output is missing"}},
    {"SendWithBadChannel", {"send", kGmTable, "--output", kOut, "--channel", "x"}, 2,
     {"--channel takes a whole number from 1 to 16, not \"x\""}},
    {"ListenWithoutInput", {"listen", "--count", "3"}, 2, {"--input is missing"}},
    {"ListenWithATable", {"listen", kGmTable, "--input", kOut}, 2, {"unexpected \"" + kGmTable + "\""}},
    {"ListenForNoMessage", {"listen", "--input", kOut, "--count", "0"}, 2,
     {"--count takes a whole number from 1 to"}},
    {"ListenForNoTime", {"listen", "--input", kOut, "--duration", "0"}, 2,
     {"--duration takes a number of seconds above 0", "not \"0\""}},
    {"ListenForNegativeTime", {"listen", "--input", kOut, "--duration", "-1"}, 2, {"not \"-1\""}},
    {"ListenForTimeWithAUnit", {"listen", "--input", kOut, "--duration", "2s"}, 2, {"not \"2s\""}},
    {"ListenWithValueForAFlag", {"listen", "--input", kOut, "--decode=yes"}, 2, {"--decode takes no value"}},
};

using UsageErrors = CommandErrors;

// Each case runs the program once and checks both streams, so a usage error that printed its
// reason in the wrong place would fail as well.
TEST_P(UsageErrors, EndWithStatus2TheReasonAndTheUsage) {
  const ErrorCase& c = GetParam();
  const Finished f = RunQuillon(places_, Args());
  // Stops the case here: with another exit status, or none, the checks of the text below would
  // only add noise. Describe() shows both streams and how the program ended.
  ASSERT_TRUE(f.Is(c.code)) << f.Describe();
  EXPECT_EQ(f.out, "");
  const std::string command = c.args.front();
  // rfind with position 0 can match only at the very start, so this is a prefix test: for "verify"
  // the text must begin with "quillon verify: ".
  EXPECT_EQ(f.err.rfind("quillon " + command + ": ", 0), 0u) << f.err;
  // Each fragment is sought on its own, in any order, so the wording around the fragments may
  // change without breaking the test.
  for (const std::string& words : c.err) EXPECT_NE(f.err.find(words), std::string::npos) << words << "\n" << f.err;
  EXPECT_NE(f.err.find("Usage: quillon " + command), std::string::npos) << f.err;
}

// The lambda names each test after its case, as in
// Table/UsageErrors.EndWithStatus2TheReasonAndTheUsage/SendWithoutOutput, so a single case can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, UsageErrors, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ports: status 3, the reason and the candidates ----

const ErrorCase kPortCases[] = {
    {"VerifyOutputNotThere", {"verify", kGmTable, "--output", "No Such Synth", "--input", kOut}, 3,
     {"no MIDI output \"No Such Synth\"; the outputs are"}},
    {"VerifyOutputIndexNotThere", {"verify", kGmTable, "--output", "99", "--input", kOut}, 3,
     {"no MIDI output \"99\"; the outputs are"}},
    {"VerifyInputAmbiguous", {"verify", kGmTable, "--output", kOut, "--input", "Quillon"}, 3,
     {"the MIDI input \"Quillon\" is ambiguous; it names"}},
    {"SendOutputAmbiguousInAnyCase", {"send", kGmTable, "--output", "quillon"}, 3,
     {"the MIDI output \"quillon\" is ambiguous; it names"}},
    {"ListenInputNotThere", {"listen", "--input", "No Such Synth", "--count", "1"}, 3,
     {"no MIDI input \"No Such Synth\"; the inputs are"}},
};

using PortErrors = CommandErrors;

// Both built-in ports are candidates in every case: listed with the
// numbers --list-ports gives them.
TEST_P(PortErrors, EndWithStatus3AndListTheCandidates) {
  const ErrorCase& c = GetParam();
  // The numbers are asked of the program in a run of its own, because they depend on which other
  // MIDI ports the machine has. The test counts on the ports staying the same between the two
  // runs.
  const PortLists ports = ListPorts(places_);
  const Finished f = RunQuillon(places_, Args());
  ASSERT_TRUE(f.Is(c.code)) << f.Describe();
  EXPECT_EQ(f.out, "");
  for (const std::string& words : c.err) EXPECT_NE(f.err.find(words), std::string::npos) << words << "\n" << f.err;
  // `verify` takes both an output and an input, so its message has to tell which list applies;
  // `send` has outputs only. For VerifyInputAmbiguous the text speaks of a "MIDI input" and never
  // of a "MIDI output", so the inputs are compared.
  const bool output = c.args.front() == "send" || f.err.find("MIDI output") != std::string::npos;
  const std::vector<std::string>& list = output ? ports.outputs : ports.inputs;
  // Both names contain "Quillon", which is what makes that word ambiguous in the cases above.
  for (const char* name : {"Quillon Loopback", "Quillon Test Device"}) {
    const int index = PortLists::IndexOf(list, name);
    // Without this stop, a missing port would give -1 and the next check would look for a
    // candidate numbered "-1".
    ASSERT_GE(index, 0) << name;
    // The line ends on both sides pin a whole line: with index 1 the text sought is "\n  1 Quillon
    // Loopback\n", which a port with a longer name starting the same way does not satisfy.
    EXPECT_NE(f.err.find("\n  " + std::to_string(index) + " " + name + "\n"), std::string::npos)
        << name << "\n" << f.err;
  }
  // The command line itself was well formed, so the usage would only bury the list of candidates.
  EXPECT_EQ(f.err.find("Usage:"), std::string::npos) << "no usage error: " << f.err;
}

INSTANTIATE_TEST_SUITE_P(Table, PortErrors, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Files: status 4 and the reason ----

// The tables of the cases below, in the files folder.
class FileErrors : public CommandErrors {
 protected:
  // Runs before each case, in that case's own new folder, so every case finds all four files
  // whichever one it names. missing.csv is deliberately not among them.
  void SetUp() override {
    places_.Write("empty.csv", "");
    places_.Write("header.csv", "Send,Number,Name,Value,Edit,Max,Help,\r\n");
    // The length is given because the first byte is zero: built from the bare literal, the string
    // would stop there and the file would be empty, repeating the case of empty.csv. With no line
    // end in it, the content still counts as one line.
    places_.Write("binary.csv", std::string("\x00\x01\x02\xff\xfe no line end", 16));
    // Well-formed rows below a proper header, so the table loads and the fault is only that
    // nothing is left to verify. This keeps the case apart from the tables that are too short.
    TableFile("ignore.csv", {"CC,9,Unused,0,Ignore,127,", "CC,14,\"Unused 2\",0,Ignore,127,"});
  }
};

// The ports named here are ones that exist, so a fault of the table is the only reason to fail.
// VerifyRowsBeyondTheTable counts on kGmTable having nothing to verify from row 40 to row 50; a
// longer table would need higher numbers.
const ErrorCase kFileCases[] = {
    {"VerifyTableNotThere", {"verify", "{files}/missing.csv", "--output", kOut, "--input", kOut}, 4,
     {"Cannot open file", "missing.csv"}},
    {"VerifyTableIsAFolder", {"verify", "{files}", "--output", kOut, "--input", kOut}, 4, {"Cannot read file"}},
    {"VerifyTableEmpty", {"verify", "{files}/empty.csv", "--output", kOut, "--input", kOut}, 4,
     {"empty.csv", "it holds 0 lines, but a table needs a header line and at least one parameter row"}},
    {"VerifyTableOfAHeaderOnly", {"verify", "{files}/header.csv", "--output", kOut, "--input", kOut}, 4,
     {"it holds 1 line"}},
    {"VerifyTableOfBinaryBytes", {"verify", "{files}/binary.csv", "--output", kOut, "--input", kOut}, 4,
     {"binary.csv", "it holds 1 line"}},
    {"VerifyTableOfIgnoreRowsOnly", {"verify", "{files}/ignore.csv", "--output", kOut, "--input", kOut}, 4,
     {"has no row to verify: every row is Ignore"}},
    {"VerifyRowsBeyondTheTable", {"verify", kGmTable, "--output", kOut, "--input", kOut, "--rows", "40-50"}, 4,
     {"has no row to verify in the rows asked for"}},
    {"SendTableNotThere", {"send", "{files}/missing.csv", "--output", kOut}, 4, {"Cannot open file", "missing.csv"}},
};

TEST_P(FileErrors, EndWithStatus4AndTheReasonBeforeAnyPortOpens) {
  const ErrorCase& c = GetParam();
  const Finished f = RunQuillon(places_, Args());
  ASSERT_TRUE(f.Is(c.code)) << f.Describe();
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err.rfind("quillon " + c.args.front() + ": ", 0), 0u) << f.err;
  for (const std::string& words : c.err) EXPECT_NE(f.err.find(words), std::string::npos) << words << "\n" << f.err;
  // One line means that neither the usage nor a second complaint, such as one about a port,
  // follows the reason.
  EXPECT_EQ(Lines(f.err).size(), 1u) << "the reason alone: " << f.err;
}

// A suite without an instantiation would run none of its cases, so each table needs its own.
INSTANTIATE_TEST_SUITE_P(Table, FileErrors, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reports that cannot be written: the run took place (its lines and the
// summary are out), the report that can be written is, and the status is 4
// with each file that could not be written named.
TEST_F(CliTest, ReportsThatCannotBeWrittenEndWithStatus4AndTheOtherReportWritten) {
  // The folders in these two paths are never created, so opening either file for writing fails,
  // whatever rights the test runs with.
  const std::string badJunit = places_.File("no-such-folder/verify.xml").string();
  const std::string badCsv = places_.File("nor-this-one/verify.csv").string();
  const std::string json = places_.File("verify.json").string();
  // The good JSON report stands between the two bad ones, so a program that gave up at the first
  // failure would be caught. The long timeout keeps a slow machine from turning an answer into
  // "without answer", which would change the summary.
  const Finished f = RunQuillon(places_, {"verify", kGmTable, "--rows", "10-12", "--output", kOut, "--input", kOut,
                                          "--timeout", "10000", "--junit", badJunit, "--json", json, "--csv", badCsv});
  ASSERT_TRUE(f.Is(4)) << f.Describe();
  const std::vector<std::string> lines = Lines(f.out);
  // Rows 10 to 12 give three lines, and the summary is the fourth.
  ASSERT_EQ(lines.size(), 4u) << f.out;
  EXPECT_EQ(lines.back().rfind("3 passed, 0 failed, 0 without answer; ", 0), 0u) << lines.back();
  const std::vector<std::string> errors = Lines(f.err);
  ASSERT_EQ(errors.size(), 2u) << f.err;
  // The failures are expected in a fixed order, JUnit before CSV, one line each.
  EXPECT_NE(errors[0].find(badJunit), std::string::npos) << f.err;
  EXPECT_NE(errors[1].find(badCsv), std::string::npos) << f.err;
  // Reads the file back rather than checking that it exists: an empty or half-written report would
  // not hold the count of 3 that the summary gave.
  EXPECT_NE(Places::Read(json).find("\"passed\": 3,"), std::string::npos) << "the JSON report is lost";
}

TEST_F(CliTest, ASysExFileThatCannotBeWrittenEndsListenWithStatus4) {
  const std::string bad = places_.File("no-such-folder/dump.syx").string();
  // The duration ends the run by itself. Nothing here sends to the loopback port, so no message is
  // expected and standard output has to stay empty.
  const Finished f = RunQuillon(places_, {"listen", "--input", "Quillon Loopback", "--duration", "0.1", "--syx", bad});
  ASSERT_TRUE(f.Is(4)) << f.Describe();
  EXPECT_EQ(f.out, "");
  // Only the folder's name is sought, which leaves the rest of the message free.
  EXPECT_NE(f.err.find("no-such-folder"), std::string::npos) << f.err;
}

// ---- Help: status 0, the usage on standard output ----

TEST_F(CliTest, EachCommandPrintsItsUsageForHelp) {
  for (const char* command : {"verify", "send", "listen"}) {
    for (const char* help : {"--help", "-h"}) {
      const Finished f = RunQuillon(places_, {command, help});
      // Ends the whole test at the first command that fails, not just this turn of the loop, so
      // the message names the command and the spelling of the option.
      ASSERT_TRUE(f.Is(0)) << command << " " << help << "\n" << f.Describe();
      // Help that was asked for is a result: it has to open standard output, with nothing before
      // it, while standard error stays empty. In the usage errors above the same text goes to
      // standard error.
      EXPECT_EQ(f.out.rfind(std::string("Usage: quillon ") + command + " ", 0), 0u) << f.out;
      EXPECT_NE(f.out.find("Exit status: 0 "), std::string::npos) << f.out;
      EXPECT_EQ(f.err, "");
    }
  }
}

}  // namespace
}  // namespace quillon::test
