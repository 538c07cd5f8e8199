/*
 * Checks the C header that a parameter table is exported to, both as text and by what a C compiler
 * makes of it. MakeTable builds a grid with its records, FormatHeaderExport turns them into the
 * header text, and the fixture's CompileAndRun saves that text, compiles a small sketch against it
 * and returns the bytes the sketch prints. Tests that need the compiler skip when there is none,
 * while the plain text comparisons run without it. Rows that cannot be exported are expected to
 * raise a ConvertError, and a failed save a FileError.
 */
#include "tools/header_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "platform/errors.h"
#include "table/param_table.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

using Cells = std::initializer_list<std::string_view>;

// A table whose row 0 is the header and whose further rows are `rows`
// (send type, number, name, value, edit type, max, help).
struct Table {
  // The records are derived from the grid's cells, so they have to be rebuilt after the cells
  // change and before both are passed on together.
  TableGrid grid;
  SgItems items;
};

// Rows may give fewer than seven cells, and {} makes an empty row. RebuildRecords comes last
// because it has to see the filled cells.
Table MakeTable(std::initializer_list<Cells> rows) {
  Table t{TableGrid(static_cast<int>(rows.size()) + 1), {}};
  t.grid.RowCells(0) = TableRow{"Type", "Nr", "Name", "Value", "Edit", "Max", "Help"};
  int r = 1;
  for (const Cells& cells : rows) t.grid.RowCells(r++) = TableRow(cells);
  RebuildRecords(t.grid, t.items);
  return t;
}

// Four rows that send and one Ignore row: the two CC rows take one command each, RPN and NRPN
// three each, so the export holds 8 commands.
Table FiveRowTable() {
  return MakeTable({
      {"CC", "7", "Volume", "100", "Track", "127"},
      {"CC+1", "10", "Pan", "64", "Numeric", "127"},
      {"RPN", "$0000", "Bend Range", "2", "Numeric", "24"},
      {"NRPN", "$0768", "Cutoff", "64", "Numeric", "127"},
      {"CC", "11", "Expression", "90", "Ignore", "127"},
  });
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened reads as an
// empty string.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The shell returns 0 only if cc was found and ran, and the redirection keeps its output out of
// the test log.
bool HaveCompiler() { return std::system("cc --version > /dev/null 2>&1") == 0; }

// A sketch of the kind the header is made for: it defines the command array
// from the list and prints its bytes, then "|" and CC_CMD_COUNT.
constexpr std::string_view kSketch = R"(#include <stdint.h>
#include <stdio.h>
#include "cc_instr.h"
#if CC_CMD_COUNT > 0
uint8_t cmds[] = CC_CMD_LIST;
#endif
int main(void) {
#if CC_CMD_COUNT > 0
  size_t i;
  for (i = 0; i < sizeof cmds; ++i) printf("%s%d", i ? "," : "", cmds[i]);
  if (sizeof cmds != 3 * CC_CMD_COUNT) printf("!count");
#endif
  printf("|%d", CC_CMD_COUNT);
  return 0;
}
)";

// Gives each test a directory of its own under the system's temporary one. The process id and the
// test name in its path keep test processes that run at the same time apart.
class HeaderExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillon-header-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by an earlier run that was cut short may still
    // be there with old files in it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Saves the header, compiles the sketch against it as strict C and runs
  // it; returns what it printed, or a text starting with "compile failed".
  std::string CompileAndRun(const std::string& header) {
    // The file has to be called cc_instr.h here, whatever HeaderFileName would give, because the
    // sketch includes it by that name.
    SaveHeaderExport((dir_ / "cc_instr.h").string(), header);
    std::ofstream(dir_ / "sketch.c", std::ios::binary) << kSketch;
    // The single quotes keep a temporary path with spaces in one piece for the shell.
    const std::string d = "'" + dir_.string() + "'";
    const std::string compile = "cc -std=c99 -pedantic-errors -Wall -Werror -o " + d + "/sketch " + d +
                                "/sketch.c > " + d + "/cc.log 2>&1";
    // Returning the compiler's log puts its messages into the failed comparison, since TearDown
    // deletes the log file.
    if (std::system(compile.c_str()) != 0) return "compile failed: " + ReadBytes(dir_ / "cc.log");
    const std::string run = d + "/sketch > " + d + "/out.txt";
    if (std::system(run.c_str()) != 0) return "run failed";
    return ReadBytes(dir_ / "out.txt");
  }

  fs::path dir_;
};

TEST_F(HeaderExportTest, FiveRowTableGivesItsCommandBytes) {
  const Table t = FiveRowTable();
  const std::string header = FormatHeaderExport(t.grid, t.items, 0, "1 - Acoustic Grand Piano");
  // The Ignore row "Expression" leaves no trace, not even a comment. $0768 is split at its bytes
  // into 7 and 104 (hex 68).
  EXPECT_EQ(header,
            "// MIDI setup Commands for instrument 1 - Acoustic Grand Piano\r\n"
            "#define CC_CMD_LIST { \\\r\n"
            "176, 7, 100, /* CC Volume */ \\\r\n"
            "177, 10, 64, /* CC Pan */ \\\r\n"
            "176, 101, 0, 176, 100, 0, 176, 6, 2, /* RPN Bend Range */ \\\r\n"
            "176, 99, 7, 176, 98, 104, 176, 6, 64, /* NRPN Cutoff */ \\\r\n"
            "}\r\n"
            "#define CC_CMD_COUNT 8\r\n");
  // The skip stands after the text comparison, so that part is checked on machines without a
  // compiler too.
  if (!HaveCompiler()) GTEST_SKIP() << "no C compiler 'cc' on the PATH";
  EXPECT_EQ(CompileAndRun(header), "176,7,100,177,10,64,176,101,0,176,100,0,176,6,2,176,99,7,176,98,104,176,6,64|8");
}

TEST_F(HeaderExportTest, EdgeTablesCompileToTheirBytes) {
  if (!HaveCompiler()) GTEST_SKIP() << "no C compiler 'cc' on the PATH";
  struct Case {
    const char* what;
    Table table;
    int baseChannel;
    const char* bytes;
  };
  // Status bytes are 176 plus the channel. With base channel 15, CC gives 191, CC+1 wraps to 176
  // and CC+3 to 178. Decimal 1000 is 7 * 128 + 104, and the 14-bit value 8193 is 64 * 128 + 1.
  // Masking to 7 bits turns 135 into 7, -1 into 127 and 128 into 0. A table without commands
  // prints just "|0", because the sketch then leaves the array out.
  const Case cases[] = {
      {"header row only", MakeTable({}), 0, "|0"},
      {"Ignore rows only", MakeTable({{"NRPN", "5", "Off", "1", "Ignore"}}), 0, "|0"},
      {"channel 16 wraps for CC+n, not for RPN",
       MakeTable({{"CC", "7", "Vol", "1"}, {"CC+1", "7", "Vol", "2"}, {"CC+3", "7", "Vol", "3"},
                  {"RPN", "$0001", "Fine", "4"}}),
       15, "191,7,1,176,7,2,178,7,3,191,101,0,191,100,1,191,6,4|6"},
      {"decimal numbers split at 7 bits, $MMLL at its two bytes, as on the wire",
       MakeTable({{"NRPN", "1000", "Cutoff", "64"}, {"RPN", "16383", "Top", "1"}, {"NRPN", "$0180", "Hex", "2"}}),
       0, "176,99,7,176,98,104,176,6,64,176,101,127,176,100,127,176,6,1,176,99,1,176,98,0,176,6,2|9"},
      {"data bytes masked to 7 bits",
       MakeTable({{"CC", "135", "Big", "255"}, {"CC", "-1", "Neg", "-2"}, {"NRPN", "$FF80", "Wide", "128"}}), 2,
       "178,7,127,178,127,126,178,99,127,178,98,0,178,6,0|5"},
      {"14-bit rows: the upper 7 bits, then the lower 7 bits",
       MakeTable({{"CC14", "5", "Fine", "8193"}, {"RPN14", "$0002", "Tune", "16383"}, {"NRPN14", "1000", "Cut", "128"},
                  {"CC14", "$1F", "Edge", "127"}}),
       1,
       "177,5,64,177,37,1,177,101,0,177,100,2,177,6,127,177,38,127,177,99,7,177,98,104,177,6,1,177,38,0,"
       "177,31,0,177,63,127|12"},
      {"names that would end the comment or the line",
       MakeTable({{"CC", "1", "a */ b /* c */", "2"}, {"CC", "3", "x*/", "4"}, {"CC", "5", "back\\", "6"},
                  {"CC", "7", "line\nbreak", "8"}, {"CC", "0", "", "0"}}),
       0, "176,1,2,176,3,4,176,5,6,176,7,8,176,0,0|5"},
  };
  for (const Case& c : cases) {
    const std::string header = FormatHeaderExport(c.table.grid, c.table.items, c.baseChannel, "1 - Piano");
    EXPECT_EQ(CompileAndRun(header), c.bytes) << c.what << "\n" << header;
  }
  // With the RPN null on, the header holds the same bytes as the wire.
  const Table t = MakeTable({{"RPN", "$0001", "Fine", "4"}, {"NRPN14", "1000", "Cut", "128"}, {"CC", "7", "Vol", "1"}});
  // The same settings go to RowMessages and to FormatHeaderExport, as the comparison holds only if
  // both use one base channel and one RPN null choice.
  const RowSending how(0, true);
  std::string wire;
  int count = 0;
  for (int r = 1; r <= 3; ++r) {
    for (const ShortMessage& m : RowMessages(t.grid, t.items, r, how)) {
      // Builds the text just as the sketch prints it, with a comma before each number but the
      // first.
      wire += (wire.empty() ? "" : ",") + std::to_string(m.status) + "," + std::to_string(m.data1) + "," +
              std::to_string(m.data2);
      ++count;
    }
  }
  // The literal pins the wire bytes themselves, so an error common to both paths is caught as
  // well. The null pair (101, 127 and 100, 127) follows the RPN and the NRPN14 row but not the CC
  // row, which makes 5 + 6 + 1 = 12 commands.
  EXPECT_EQ(wire,
            "176,101,0,176,100,1,176,6,4,176,101,127,176,100,127,176,99,7,176,98,104,176,6,1,176,38,0,176,101,127,"
            "176,100,127,176,7,1");
  EXPECT_EQ(CompileAndRun(FormatHeaderExport(t.grid, t.items, how, "1 - Piano")), wire + "|" + std::to_string(count));
}

// An empty row is left out with a line that names it, above the
// definition; the rows around it keep their bytes. A grid of nothing but
// empty rows (the one of a start without a table) exports no commands and
// says so once.
TEST_F(HeaderExportTest, EmptyRowsAreLeftOutAndNamed) {
  // Row numbers in the header are grid rows, with the table's header as row 0, so the two empty
  // rows here are 2 and 4.
  const Table middle = MakeTable({{"CC", "7", "Volume", "100"}, {}, {"NRPN", "$0768", "Cutoff", "64"}, {}});
  const std::string header = FormatHeaderExport(middle.grid, middle.items, 0, "1 - Piano");
  EXPECT_EQ(header,
            "// MIDI setup Commands for instrument 1 - Piano\r\n"
            "// row 2 is empty: not exported\r\n"
            "// row 4 is empty: not exported\r\n"
            "#define CC_CMD_LIST { \\\r\n"
            "176, 7, 100, /* CC Volume */ \\\r\n"
            "176, 99, 7, 176, 98, 104, 176, 6, 64, /* NRPN Cutoff */ \\\r\n"
            "}\r\n"
            "#define CC_CMD_COUNT 4\r\n");

  // The header row and 128 parameter rows, all left empty: one line has to stand for them instead
  // of 128 "row N is empty" lines.
  Table startUp{TableGrid(129), {}};
  RebuildRecords(startUp.grid, startUp.items);
  const std::string empty = FormatHeaderExport(startUp.grid, startUp.items, 0, "1 - Piano");
  EXPECT_EQ(empty,
            "// MIDI setup Commands for instrument 1 - Piano\r\n"
            "// the table holds no parameter rows: no commands\r\n"
            "#define CC_CMD_LIST { \\\r\n"
            "}\r\n"
            "#define CC_CMD_COUNT 0\r\n");

  if (!HaveCompiler()) GTEST_SKIP() << "no C compiler 'cc' on the PATH";
  EXPECT_EQ(CompileAndRun(header), "176,7,100,176,99,7,176,98,104,176,6,64|4");
  EXPECT_EQ(CompileAndRun(empty), "|0");
}

// A row that sending refuses (its number cell is not a number) is not
// exported either: the whole export is refused, naming the row and the
// text, even for an Ignore row, whose number "Send all CCs" reads too.
TEST(HeaderExport, RowWhoseNumberIsNoNumberIsRefusedNamingIt) {
  // In the first case the empty row 2 still counts, so the faulty row is named as row 3.
  const struct {
    const char* what;
    Table table;
    const char* message;
  } cases[] = {
      {"text in a CC row", MakeTable({{"CC", "7", "Vol", "1"}, {}, {"CC", "abc", "Odd", "1"}}),
       "Row 3 cannot be exported: its number 'abc' is not a valid integer value. No header was written."},
      {"a name without a number", MakeTable({{"", "", "Named", ""}}),
       "Row 1 cannot be exported: its number '' is not a valid integer value. No header was written."},
      {"text in an NRPN row", MakeTable({{"NRPN", "$07x8", "Cutoff", "64"}}),
       "Row 1 cannot be exported: its number '$07x8' is not a valid integer value. No header was written."},
      {"Ignore row", MakeTable({{"CC", "7", "Vol", "1"}, {"CC", "abc", "Off", "1", "Ignore"}}),
       "Row 2 cannot be exported: its number 'abc' is not a valid integer value. No header was written."},
      {"CC14 controller above 31", MakeTable({{"CC", "7", "Vol", "1"}, {"CC14", "40", "Wide", "1"}}),
       "Row 2 cannot be exported: CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not 40. No "
       "header was written."},
  };
  for (const auto& c : cases) {
    try {
      FormatHeaderExport(c.table.grid, c.table.items, 0, "1 - Piano");
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining cases are still
      // checked.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

// Each row's comment names its send type; the channel offsets of a
// controller are all "CC".
TEST(HeaderExport, CommentsNameTheSendType) {
  // The fine part of CC14 goes to the controller 32 higher, here 7 + 32 = 39. The value 8192
  // splits into 64 and 0, 256 into 2 and 0, and 16383 into 127 and 127. The commands add up to 1 +
  // 2 + 4 + 4 = 11.
  const Table t = MakeTable({{"CC+3", "7", "Vol", "1"},
                             {"CC14", "7", "Vol fine", "8192"},
                             {"RPN14", "$0000", "Bend", "256"},
                             {"NRPN14", "$0768", "Cutoff", "16383"}});
  EXPECT_EQ(FormatHeaderExport(t.grid, t.items, 0, "1 - Piano"),
            "// MIDI setup Commands for instrument 1 - Piano\r\n"
            "#define CC_CMD_LIST { \\\r\n"
            "179, 7, 1, /* CC Vol */ \\\r\n"
            "176, 7, 64, 176, 39, 0, /* CC14 Vol fine */ \\\r\n"
            "176, 101, 0, 176, 100, 0, 176, 6, 2, 176, 38, 0, /* RPN14 Bend */ \\\r\n"
            "176, 99, 7, 176, 98, 104, 176, 6, 127, 176, 38, 127, /* NRPN14 Cutoff */ \\\r\n"
            "}\r\n"
            "#define CC_CMD_COUNT 11\r\n");
}

TEST(HeaderExport, NamesStayInsideTheirCommentOnOneLine) {
  const Table t = MakeTable({{"CC", "1", "a */ b /* c", "2"}, {"CC", "3", "x*/", "4"},
                             {"RPN", "0", "two\r\nlines\tand tab", "5"}, {"CC", "5", "", "6"}});
  EXPECT_EQ(FormatHeaderExport(t.grid, t.items, 0, "1 - Piano"),
            "// MIDI setup Commands for instrument 1 - Piano\r\n"
            "#define CC_CMD_LIST { \\\r\n"
            "176, 1, 2, /* CC a * / b / * c */ \\\r\n"
            "176, 3, 4, /* CC x* / */ \\\r\n"
            "176, 101, 0, 176, 100, 0, 176, 6, 5, /* RPN two  lines and tab */ \\\r\n"
            "176, 5, 6, /* CC */ \\\r\n"
            "}\r\n"
            "#define CC_CMD_COUNT 6\r\n");
}

TEST(HeaderExport, FileNameAndFirstLineFollowTheProgram) {
  // The index counts from 0 and the number in the file name from 1, as in the program entries.
  const std::pair<int, const char*> names[] = {{0, "cc_instr_1.h"}, {40, "cc_instr_41.h"}, {127, "cc_instr_128.h"}};
  for (const auto& [index, name] : names) EXPECT_EQ(HeaderFileName(index), name);
  const Table t = FiveRowTable();
  const std::string header = FormatHeaderExport(t.grid, t.items, 0, "41 - Violin");
  EXPECT_EQ(header.substr(0, header.find("\r\n")), "// MIDI setup Commands for instrument 41 - Violin");
}

TEST_F(HeaderExportTest, FailedSaveNamesTheFile) {
  // SetUp creates dir_ but not "missing" below it, so the file cannot be opened for writing.
  const std::string path = (dir_ / "missing" / "cc_instr_1.h").string();
  try {
    SaveHeaderExport(path, "// text\r\n");
    FAIL() << "no error";
  } catch (const FileError& e) {
    // Looks only for the path inside the message, which leaves the rest of its wording free.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace quillon
