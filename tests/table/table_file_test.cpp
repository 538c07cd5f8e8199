#include "table/table_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/errors.h"
#include "table/convert.h"
#include "table/param_table.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quillon-table-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST(SplitLines, LineEnds) {
  using V = std::vector<std::string_view>;
  const std::pair<std::string_view, V> cases[] = {
      {"", V{}},
      {"a", V{"a"}},
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\rb\nc", V{"a", "b", "c"}},
      {"a\n\rb", V{"a", "", "b"}},
      {"a\r\n\r\n", V{"a", ""}},
      {"\n", V{""}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SplitLines(text), expected) << "[" << text << "]";
}

TEST(SplitFields, DelimitedTextRules) {
  using V = std::vector<std::string>;
  const std::pair<std::string_view, V> cases[] = {
      {"CC,7,\"Modulation Wheel\",0,Track,127,,", V{"CC", "7", "Modulation Wheel", "0", "Track", "127", "", ""}},
      {"CC,7,Mod Wheel,0,Track,127,,", V{"CC", "7", "Mod", "Wheel", "0", "Track", "127", "", ""}},
      {"CC , 7", V{"CC", "7"}},
      {"  \t CC,7", V{"CC", "7"}},
      {",a", V{"", "a"}},
      {"a,,b", V{"a", "", "b"}},
      {"a,", V{"a", ""}},
      {"a, ", V{"a"}},
      {"", V{}},
      {"   ", V{}},
      {"\"say \"\"hi\"\"\",x", V{"say \"hi\"", "x"}},
      {"\"open, never closed", V{"open, never closed"}},
      {"\"ab\"cd,e", V{"ab", "cd", "e"}},
      {"a\tb", V{"a", "b"}},
      {"\"\"", V{""}},
      {"\xC3\xA9t\xC3\xA9,x", V{"\xC3\xA9t\xC3\xA9", "x"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(SplitFields(line), expected) << "[" << line << "]";
}

TEST(DecodeTableText, ByteOrderMarks) {
  EXPECT_EQ(DecodeTableText("\xEF\xBB\xBF" "caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeTableText(std::string("\xFF\xFE" "c\0\xE9\0", 6)), "c\xC3\xA9");
  EXPECT_EQ(DecodeTableText(std::string("\xFE\xFF\0c\0\xE9", 6)), "c\xC3\xA9");
  // A UTF-16 pair for U+1F3B9, then a lone high surrogate and a dangling byte.
  EXPECT_EQ(DecodeTableText(std::string("\xFF\xFE\x3C\xD8\xB9\xDF\x3C\xD8" "a", 9)),
            "\xF0\x9F\x8E\xB9\xEF\xBF\xBD\xEF\xBF\xBD");
  // Without a mark the text is in the 8-bit code page (UTF-8 here); bytes
  // that form no character become U+FFFD instead of vanishing.
  EXPECT_EQ(DecodeTableText("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(DecodeTableText("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AppendCell, WrittenForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Track", "Track,"},
      {"", ","},
      {"Modulation Wheel", "\"Modulation Wheel\","},
      {"a,b", "\"a,b\","},
      {"5\" screen", "\"5\"\" screen\","},
      {"\"", "\"\"\"\","},
      {"tab\there", "\"tab\there\","},
      {"\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\","},
  };
  for (const auto& [cell, written] : cases) {
    std::string out;
    AppendCell(out, cell);
    EXPECT_EQ(out, written);
  }
}

TEST_F(TableFileTest, EmptyStartupGridRoundTrip) {
  const TableGrid grid;  // 129 empty rows
  SaveTable(grid, PathOf("empty.csv"));
  std::string expected;
  for (int i = 0; i < 129; ++i) expected += ",,,,,,,\r\n";
  EXPECT_EQ(ReadBytes(dir_ / "empty.csv"), expected);
  const TableGrid back = ReadTableFile(PathOf("empty.csv"));
  EXPECT_EQ(back.Rows(), grid.Rows());
}

TEST_F(TableFileTest, ParameterRowIsWrittenAndReadBack) {
  TableGrid grid(2);
  grid.RowCells(1) = {"CC", "7", "Modulation Wheel", "0", "Track", "127", ""};
  SaveTable(grid, PathOf("t.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "t.csv"), ",,,,,,,\r\nCC,7,\"Modulation Wheel\",0,Track,127,,\r\n");
  EXPECT_EQ(ReadTableFile(PathOf("t.csv")).Rows(), grid.Rows());
}

TEST_F(TableFileTest, ReaderFillsCellsByPosition) {
  WriteBytes(dir_ / "t.csv",
             "H0,H1,H2,H3,H4,H5,H6,H7,H8\r\n"
             "CC,7,Mod Wheel,0,Track,127,,\r\n"
             "NRPN,$0768\n"
             "\r\n"
             "last,line");
  const TableGrid grid = ReadTableFile(PathOf("t.csv"));
  ASSERT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.RowCells(0), (TableGrid::Row{"H0", "H1", "H2", "H3", "H4", "H5", "H6"}));
  EXPECT_EQ(grid.RowCells(1), (TableGrid::Row{"CC", "7", "Mod", "Wheel", "0", "Track", "127"}));
  EXPECT_EQ(grid.RowCells(2), (TableGrid::Row{"NRPN", "$0768"}));
  EXPECT_EQ(grid.RowCells(3), TableGrid::Row{});
  EXPECT_EQ(grid.RowCells(4), (TableGrid::Row{"last", "line"}));

  // Parsing the hand-edited row gives the defaults of its misplaced cells.
  SgItems items;
  RebuildRecords(grid, items);
  EXPECT_EQ(items[1].value, 0);
  EXPECT_EQ(items[1].edit_type, et_none);
  EXPECT_EQ(items[1].max, 127);
}

// The file reader splits lines while the chunks arrive; whatever the chunk
// size, it must give the rows that splitting the whole text gives.
TEST_F(TableFileTest, ChunkedReadingMatchesSplittingTheWholeText) {
  const std::string_view pieces[] = {"a", "b", ",", "\"", " ", "\t", "\r", "\n", "\r\n", "\xC3\xA9", "\xFF", "$7F"};
  std::mt19937 rng(7);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int len = 2 + static_cast<int>(rng() % 60);
    for (int k = 0; k < len; ++k) text += pieces[rng() % std::size(pieces)];
    if (round % 3 == 0) text = "\xEF\xBB\xBF" + text;
    const std::string decoded = DecodeTableText(text);
    const std::vector<std::string_view> lines = SplitLines(decoded);
    if (lines.size() < 2) continue;
    std::vector<TableGrid::Row> expected;
    for (std::string_view line : lines) {
      const std::vector<std::string> fields = SplitFields(line);
      TableGrid::Row row;
      for (size_t c = 0; c < fields.size() && c < TableGrid::Row::kCols; ++c) row.Set(c, fields[c]);
      expected.push_back(row);
    }
    WriteBytes(dir_ / "chunks.csv", text);
    for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(256 * 1024)}) {
      ASSERT_EQ(ReadTableFile(PathOf("chunks.csv"), chunk).Rows(), expected)
          << "chunk " << chunk << ", text: " << ::testing::PrintToString(text);
    }
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST_F(TableFileTest, Utf8WithMarkKeepsNamesAndIsSavedWithout) {
  WriteBytes(dir_ / "bom.csv", "\xEF\xBB\xBFh\r\nCC,1,\"Mod \xC3\xA9l\xC3\xA9ment\",0,,,,\r\n");
  TableGrid grid = ReadTableFile(PathOf("bom.csv"));
  EXPECT_EQ(grid.Cell(col_name, 1), "Mod \xC3\xA9l\xC3\xA9ment");
  SaveTable(grid, PathOf("out.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "out.csv"), "h,,,,,,,\r\nCC,1,\"Mod \xC3\xA9l\xC3\xA9ment\",0,,,,\r\n");
}

// Whatever a cell holds (but a line break, which no cell can take), save
// and load give it back unchanged.
TEST_F(TableFileTest, RoundTripOfArbitraryCellTexts) {
  const std::string alphabet =
      std::string("\0\x01\x09\x1F !\"#$,;'\\~\x7F", 15) + "aZ09" + "\xC3\xA9" + "\xE2\x82\xAC" + "\xF0\x9F\x8E\xB9";
  std::mt19937 rng(20261215);
  for (int round = 0; round < 20; ++round) {
    TableGrid grid(40);
    for (auto& row : grid.Rows()) {
      for (size_t c = 0; c < TableGrid::Row::kCols; ++c) {
        std::string cell;
        const int len = static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k) {
          // Pick whole characters: the multi-byte ones stay intact.
          const size_t at = rng() % 22;
          if (at < 19) {
            cell.push_back(alphabet[at]);
          } else if (at == 19) {
            cell += "\xC3\xA9";
          } else if (at == 20) {
            cell += "\xE2\x82\xAC";
          } else {
            cell += "\xF0\x9F\x8E\xB9";
          }
        }
        row.Set(c, cell);
      }
    }
    grid.SetCell(0, 0, "\xEF\xBB\xBF" "starts with a mark");
    grid.SetCell(6, 3, " leading and trailing blanks ");
    grid.SetCell(2, 5, "\"quoted\"");
    SaveTable(grid, PathOf("rt.csv"));
    const TableGrid back = ReadTableFile(PathOf("rt.csv"));
    ASSERT_EQ(back.Rows(), grid.Rows()) << "round " << round;
  }
}

TEST_F(TableFileTest, CellWithLineBreakIsRefusedAndOldFileKept) {
  WriteBytes(dir_ / "t.csv", "old\r\nfile\r\n");
  TableGrid grid(2);
  grid.SetCell(2, 1, "two\nlines");
  try {
    SaveTable(grid, PathOf("t.csv"));
    FAIL() << "no error raised";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("Row 1, column 2"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(dir_ / "t.csv"), "old\r\nfile\r\n");
}

TEST_F(TableFileTest, LoadErrorsNameTheFileAndReason) {
  WriteBytes(dir_ / "header-only.csv", "Send,Number,Name,\r\n");
  WriteBytes(dir_ / "empty.csv", "");
  fs::create_directory(dir_ / "folder.csv");
  const std::pair<std::string, std::string> cases[] = {
      {"missing.csv", "No such file or directory"},
      {"header-only.csv", "holds 1 line, but a table needs a header line and at least one parameter row"},
      {"empty.csv", "holds 0 lines"},
      {"folder.csv", "Is a directory"},
  };
  for (const auto& [name, reason] : cases) {
    TableGrid grid(3);
    grid.SetCell(0, 1, "kept");
    try {
      LoadTable(grid, PathOf(name));
      ADD_FAILURE() << name << ": no error raised";
    } catch (const FileError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find("\"" + PathOf(name) + "\""), std::string::npos) << msg;
      EXPECT_NE(msg.find(reason), std::string::npos) << msg;
    }
    EXPECT_EQ(grid.RowCount(), 3) << name;
    EXPECT_EQ(grid.Cell(0, 1), "kept") << name;
  }
}

TEST_F(TableFileTest, SaveIntoMissingFolderNamesTheFile) {
  const std::string path = PathOf("no/such/folder/t.csv");
  try {
    SaveTable(TableGrid(2), path);
    FAIL() << "no error raised";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
}

// A save that fails halfway (here the file size limit of the process is hit)
// leaves the old file whole and no temporary file behind.
TEST_F(TableFileTest, FailedSaveKeepsTheOldFile) {
  const std::string old = "Send,Number,\r\nCC,7,\r\n";
  WriteBytes(dir_ / "t.csv", old);
  TableGrid big(2000);
  for (auto& row : big.Rows()) row[2] = "A parameter with a long name";

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string message;
  try {
    SaveTable(big, PathOf("t.csv"));
  } catch (const FileError& e) {
    message = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_NE(message.find("Cannot write file \"" + PathOf("t.csv") + "\": File too large"), std::string::npos)
      << message;
  EXPECT_EQ(ReadBytes(dir_ / "t.csv"), old);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(TableFileTest, SaveKeepsPermissionsAndWritesThroughLinks) {
  WriteBytes(dir_ / "real.csv", "old\r\n");
  fs::permissions(dir_ / "real.csv", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(dir_ / "real.csv", dir_ / "link.csv");
  SaveTable(TableGrid(2), PathOf("link.csv"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "real.csv"), ",,,,,,,\r\n,,,,,,,\r\n");
  EXPECT_EQ(fs::status(dir_ / "real.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The table shipped for the first start: every parameter row can be sent
// (its number converts) and has a help text and a known edit type.
TEST(ShippedTable, GeneralMidiTableIsComplete) {
  const TableGrid grid = ReadTableFile(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv");
  ASSERT_GE(grid.RowCount(), 20);
  SgItems items;
  RebuildRecords(grid, items);
  bool hasRpn = false;
  for (int r = 1; r < grid.RowCount(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r) + ": " + std::string(grid.Cell(col_name, r)));
    EXPECT_NO_THROW(StrToInt(grid.Cell(col_param_nr, r)));
    EXPECT_FALSE(grid.Cell(col_help, r).empty());
    EXPECT_NE(std::find(kEditTypeTexts.begin(), kEditTypeTexts.end(), grid.Cell(col_edit_type, r)),
              kEditTypeTexts.end());
    EXPECT_GE(items[r].value, 0);
    EXPECT_LE(items[r].value, items[r].max);
    EXPECT_LE(items[r].max, 127);
    hasRpn = hasRpn || items[r].send_type == st_rpn;
  }
  EXPECT_TRUE(hasRpn);
  // It is stored in the form the program writes.
  EXPECT_EQ(FormatTable(grid), ReadBytes(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv"));
}

}  // namespace
}  // namespace quillon
