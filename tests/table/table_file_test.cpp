#include "table/table_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "table/convert.h"
#include "table/param_table.h"
#ifdef _WIN32
#include "support/windows_error_text.h"
#endif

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
#ifndef _WIN32
  // Without a mark the text is in the 8-bit code page (UTF-8 here); bytes
  // that form no character become U+FFFD instead of vanishing. (Windows:
  // the ANSI code page, see AnsiCodePage.* in platform/windows_test.cpp.)
  EXPECT_EQ(DecodeTableText("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(DecodeTableText("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
#endif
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

// The 14-bit send types are written as their texts and come back as the
// same rows and records, values beyond 7 bits included.
TEST_F(TableFileTest, FourteenBitRowsAreWrittenAndReadBack) {
  TableGrid grid(4);
  grid.RowCells(1) = {"CC14", "7", "Volume", "16383", "Track", "16383", ""};
  grid.RowCells(2) = {"RPN14", "$0000", "Bend Range", "128", "Bits", "16383", "fine"};
  grid.RowCells(3) = {"NRPN14", "$0768", "Cutoff", "8192", "Numeric", "16383", ""};
  SaveTable(grid, PathOf("wide.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "wide.csv"),
            ",,,,,,,\r\n"
            "CC14,7,Volume,16383,Track,16383,,\r\n"
            "RPN14,$0000,\"Bend Range\",128,Bits,16383,fine,\r\n"
            "NRPN14,$0768,Cutoff,8192,Numeric,16383,,\r\n");
  const TableGrid back = ReadTableFile(PathOf("wide.csv"));
  EXPECT_EQ(back.Rows(), grid.Rows());
  SgItems items;
  RebuildRecords(back, items);
  const struct {
    t_send_type type;
    int32_t value;
  } expected[] = {{st_cc14, 16383}, {st_rpn14, 128}, {st_nrpn14, 8192}};
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(items[static_cast<size_t>(r)].send_type, expected[r - 1].type) << r;
    EXPECT_EQ(items[static_cast<size_t>(r)].value, expected[r - 1].value) << r;
    EXPECT_EQ(items[static_cast<size_t>(r)].max, 16383) << r;
  }
  SaveTable(back, PathOf("again.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "again.csv"), ReadBytes(dir_ / "wide.csv"));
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
#ifdef _WIN32
  // Saved in the ANSI code page (AnsiCodePage.* check its bytes).
  const std::string name = platform::Utf8ToAnsi("Mod \xC3\xA9l\xC3\xA9ment");
#else
  const std::string name = "Mod \xC3\xA9l\xC3\xA9ment";
#endif
  EXPECT_EQ(ReadBytes(dir_ / "out.csv"), "h,,,,,,,\r\nCC,1,\"" + name + "\",0,,,,\r\n");
}

// Whatever a cell holds (but a line break, which no cell can take), save
// and load give it back unchanged.
TEST_F(TableFileTest, RoundTripOfArbitraryCellTexts) {
#ifdef _WIN32
  // On Windows a file holds what the ANSI code page can, in 1252 no U+1F3B9
  // and no U+FEFF. In their place a "ÿ", and a first cell starting with
  // "ï»¿", whose bytes in 1252 are those of a UTF-8 mark.
  if (GetACP() != 1252) GTEST_SKIP() << "cells chosen for the ANSI code page 1252; this system's is " << GetACP();
  const std::string rare = "\xC3\xBF";
  const std::string markLike = "\xC3\xAF\xC2\xBB\xC2\xBF";
#else
  const std::string rare = "\xF0\x9F\x8E\xB9";
  const std::string markLike = "\xEF\xBB\xBF";
#endif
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
            cell += rare;
          }
        }
        row.Set(c, cell);
      }
    }
    grid.SetCell(0, 0, markLike + "starts with a mark");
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
#ifdef _WIN32
  // The system's texts; a folder opened as a file is refused access.
  const std::string noSuchFile = SystemErrorText(ERROR_FILE_NOT_FOUND);
  const std::string isAFolder = SystemErrorText(ERROR_ACCESS_DENIED);
#else
  const std::string noSuchFile = "No such file or directory";
  const std::string isAFolder = "Is a directory";
#endif
  const std::pair<std::string, std::string> cases[] = {
      {"missing.csv", noSuchFile},
      {"header-only.csv", "holds 1 line, but a table needs a header line and at least one parameter row"},
      {"empty.csv", "holds 0 lines"},
      {"folder.csv", isAFolder},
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
#ifdef _WIN32
    const std::string reason = SystemErrorText(ERROR_PATH_NOT_FOUND);
#else
    const std::string reason = "No such file or directory";
#endif
    EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
  }
}

// Where no temporary file can be made beside the target (here the creation
// is made to fail as in a folder that denies us new files, which works for a
// superuser too), an existing file is written in place: it holds exactly the
// new table, however long its old contents were, and nothing else appears
// in the folder. Without a file to write, the save fails with the reason of
// the refused creation. Once files may be created again, the save replaces
// the file through a new one (a hard link to the old file keeps the old
// contents).
TEST_F(TableFileTest, SaveWhereNoFileMayBeCreatedWritesTheFileInPlace) {
  TableGrid grid(2);
  grid.RowCells(1) = {"CC", "7", "Volume", "100", "Track", "127"};
  const std::string table = ",,,,,,,\r\nCC,7,Volume,100,Track,127,,\r\n";
#ifdef _WIN32
  const std::string denied = SystemErrorText(ERROR_ACCESS_DENIED);
#else
  const std::string denied = "Permission denied";
#endif
  fs::create_directory(dir_ / "folder.csv");
  const struct {
    const char* name;
    std::string old;  // the file's contents before, if it is a file
  } written[] = {
      {"longer.csv", "Send,Number,Name,Value,Edit,Max,Help,\r\n" + std::string(500, 'x') + "\r\n"},
      {"shorter.csv", "a\r\n"},
      {"empty.csv", ""},
  };
  struct Denied {
    ~Denied() { platform::DenyTemporaryFilesForTesting(false); }
  } denyWhileHere;
  platform::DenyTemporaryFilesForTesting(true);
  for (const auto& c : written) {
    WriteBytes(dir_ / c.name, c.old);
    EXPECT_NO_THROW(SaveTable(grid, PathOf(c.name))) << c.name;
    EXPECT_EQ(ReadBytes(dir_ / c.name), table) << c.name;
  }
  for (const char* name : {"missing.csv", "folder.csv"}) {
    try {
      SaveTable(grid, PathOf(name));
      ADD_FAILURE() << name << ": no error raised";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + PathOf(name) + "\": " + denied) << name;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing.csv"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.csv"));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 4);  // the three tables and the folder

  platform::DenyTemporaryFilesForTesting(false);
#ifndef _WIN32
  fs::create_hard_link(dir_ / "shorter.csv", dir_ / "other-name.csv");
  SaveTable(TableGrid(1), PathOf("shorter.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "shorter.csv"), ",,,,,,,\r\n");
  EXPECT_EQ(ReadBytes(dir_ / "other-name.csv"), table);
  // The in-place write goes into the very file, so the link sees it.
  platform::DenyTemporaryFilesForTesting(true);
  fs::create_hard_link(dir_ / "longer.csv", dir_ / "longer-link.csv");
  SaveTable(TableGrid(1), PathOf("longer.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "longer-link.csv"), ",,,,,,,\r\n");
#endif
}

#ifndef _WIN32
namespace {

// Runs `body` as a user without special rights: in this process when it
// has none, else in a child process that becomes the user "nobody" (65534),
// for whom folder permissions hold (the superuser passes them by). The
// body's answer: empty when all went well, else what went wrong; "skip: "
// and a reason when the child could not become that user.
std::string RunWithoutPrivileges(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::string("skip: no pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child < 0) return std::string("skip: cannot fork: ") + std::strerror(errno);
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string answer;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      answer = std::string("skip: cannot become the user 65534: ") + std::strerror(errno);
    } else {
      try {
        answer = body();
      } catch (const std::exception& e) {
        answer = std::string("unexpected error: ") + e.what();
      }
    }
    const char* p = answer.data();
    size_t left = answer.size();
    while (left > 0) {
      const ssize_t n = ::write(pipeEnds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += " (the child ended with status " + std::to_string(status) + ")";
  return answer;
}

}  // namespace
#endif

// The same with real permissions: in a read-only folder (555) a file we may
// write is saved in place; a read-only file there, or a new file, cannot be
// saved, and the error names the file and the reason. As the superuser the
// saves run in a child process without its rights.
TEST_F(TableFileTest, SaveIntoReadOnlyFolderWritesAWritableFileInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; on Windows SaveWhereNoFileMayBeCreatedWritesTheFileInPlace runs the same "
                  "code path";
#else
  TableGrid grid(2);
  grid.RowCells(1) = {"NRPN", "$1234", "Cutoff", "64", "Track", "127", "help"};
  const std::string table = FormatTable(grid);
  const std::string old = "Send,Number,Name,Value,Edit,Max,Help,\r\nCC,1,Modulation wheel,0,Track,127,\r\n";
  WriteBytes(dir_ / "writable.csv", old);
  WriteBytes(dir_ / "readonly.csv", old);
  fs::permissions(dir_ / "writable.csv", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                             ~fs::perms::others_exec);  // 666
  fs::permissions(dir_ / "readonly.csv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);  // 555
  struct Writable {
    fs::path dir;
    ~Writable() { fs::permissions(dir, fs::perms::owner_all); }
  } writableAtEnd{dir_};

  const std::string problems = RunWithoutPrivileges([&]() -> std::string {
    if (::access(dir_.c_str(), R_OK | X_OK) != 0) {
      return "skip: the test folder " + dir_.string() + " cannot be reached: " + std::strerror(errno);
    }
    std::string found;
    try {
      SaveTable(grid, PathOf("writable.csv"));
    } catch (const std::exception& e) {
      found += "writable.csv was not saved: " + std::string(e.what()) + "\n";
    }
    if (ReadBytes(dir_ / "writable.csv") != table) found += "writable.csv does not hold the new table\n";
    for (const char* name : {"readonly.csv", "new.csv"}) {
      const std::string expected = "Cannot create file \"" + PathOf(name) + "\": Permission denied";
      try {
        SaveTable(grid, PathOf(name));
        found += std::string(name) + " was saved\n";
      } catch (const FileError& e) {
        if (e.what() != expected) found += std::string(name) + ": \"" + e.what() + "\", not \"" + expected + "\"\n";
      }
    }
    if (ReadBytes(dir_ / "readonly.csv") != old) found += "readonly.csv changed\n";
    if (fs::exists(dir_ / "new.csv")) found += "new.csv exists\n";
    return found;
  });
  if (problems.rfind("skip: ", 0) == 0) GTEST_SKIP() << problems.substr(6);
  EXPECT_EQ(problems, "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"readonly.csv", "writable.csv"}));
#endif
}

// A save that fails halfway (here the file size limit of the process is hit)
// leaves the old file whole and no temporary file behind.
TEST_F(TableFileTest, FailedSaveKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file size limit of the process (setrlimit), which Windows lacks";
#else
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
#endif
}

TEST_F(TableFileTest, SaveKeepsPermissionsAndWritesThroughLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and symbolic links; on Windows the save replaces the file with MoveFileExW "
                  "(see WindowsFiles.*)";
#endif
  WriteBytes(dir_ / "real.csv", "old\r\n");
  fs::permissions(dir_ / "real.csv", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(dir_ / "real.csv", dir_ / "link.csv");
  SaveTable(TableGrid(2), PathOf("link.csv"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(ReadBytes(dir_ / "real.csv"), ",,,,,,,\r\n,,,,,,,\r\n");
  EXPECT_EQ(fs::status(dir_ / "real.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Files that are not what a table file should be. Each is refused with a
// message naming the file and the reason (the grid keeps its table), or
// loads to the grid given here: valid UTF-8 only (every byte that forms no
// character becomes one U+FFFD), at most seven cells a line, and (but the
// 50 MB line, to keep the test short) a grid that a save and a load give
// back unchanged.
TEST_F(TableFileTest, BadFilesGiveADefinedGridOrAClearError) {
  using Rows = std::vector<TableGrid::Row>;
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  auto times = [](std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out.append(s);
    return out;
  };
  const std::string line50MB(50u << 20, 'x');
  std::string plainFields, quotedFields;
  for (int i = 0; i < 10000; ++i) {
    plainFields += "f" + std::to_string(i) + ",";
    quotedFields += "\"a\"\"b\",";
  }
  const std::string invalidUtf8Line = "CC,\xC0\xAF,\xED\xA0\x80,\xF4\x90\x80\x80,caf\xC3\xA9,\xE2\x82,x\xFF\r\n";
  const TableGrid::Row invalidUtf8Row{"CC", times(bad, 2), times(bad, 3), times(bad, 4), "caf\xC3\xA9", times(bad, 2),
                                      "x" + bad};

  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // nullptr: the file loads to `rows`
    Rows rows;
  };
  std::vector<Case> cases = {
      {"empty", "", "holds 0 lines", {}},
      {"one line of 50 MB", line50MB, "holds 1 line", {}},
      {"a header and a line of 50 MB", "h\r\nCC,7," + line50MB + ",0", nullptr, {{"h"}, {"CC", "7", line50MB, "0"}}},
      {"lines of 10,000 fields",
       "h\r\n" + plainFields + "\r\n" + quotedFields + "\r\n" + times(",", 10000),
       nullptr,
       {{"h"},
        {"f0", "f1", "f2", "f3", "f4", "f5", "f6"},
        TableGrid::Row{"a\"b", "a\"b", "a\"b", "a\"b", "a\"b", "a\"b", "a\"b"},
        {}}},
      {"invalid UTF-8 after a UTF-8 mark", "\xEF\xBB\xBFh\r\n" + invalidUtf8Line, nullptr, {{"h"}, invalidUtf8Row}},
      // The dangling last byte becomes U+FFFD.
      {"UTF-16 LE with an odd byte count", std::string("\xFF\xFEh\0\r\0\n\0C\0C\0,\0" "7\0A", 17), nullptr,
       {{"h"}, {"CC", "7" + bad}}},
      {"UTF-16 BE with an odd byte count", std::string("\xFE\xFF\0h\0\r\0\n\0C\0C\0,\0" "7A", 17), nullptr,
       {{"h"}, {"CC", "7" + bad}}},
      {"UTF-16 mark and one byte", "\xFF\xFE" "A", "holds 1 line", {}},
  };
#ifndef _WIN32
  // Without a mark the bytes are in the 8-bit code page, UTF-8 here.
  std::string allBytes(256, '\0');
  for (int b = 0; b < 256; ++b) allBytes[static_cast<size_t>(b)] = static_cast<char>(b);
  // LF (10) and CR (13) end the first two lines, 1..32 separate fields,
  // NUL does not; the bytes 128..255 form no character.
  cases.push_back({"all 256 byte values",
                   allBytes,
                   nullptr,
                   {TableGrid::Row{std::string_view("\0", 1)},
                    {},
                    {"!\"#$%&'()*+", allBytes.substr(0x2D, 0x80 - 0x2D) + times(bad, 128)}}});
  cases.push_back({"invalid UTF-8 without a mark", "h\r\n" + invalidUtf8Line, nullptr, {{"h"}, invalidUtf8Row}});
#endif

  // Cells may be huge: a failure names their sizes and starts.
  auto describe = [](const Rows& rows) {
    std::string s;
    for (const auto& row : rows) {
      s += "{";
      for (size_t c = 0; c < TableGrid::Row::kCols; ++c) {
        s += std::to_string(row[c].size()) + ":" + ::testing::PrintToString(std::string(row[c].substr(0, 40))) + " ";
      }
      s += "}\n";
    }
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir_ / "bad.csv", c.bytes);
    if (c.error != nullptr) {
      TableGrid grid(3);
      grid.SetCell(0, 1, "kept");
      try {
        LoadTable(grid, PathOf("bad.csv"));
        ADD_FAILURE() << "no error raised";
      } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + PathOf("bad.csv") + "\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      EXPECT_EQ(grid.RowCount(), 3);
      EXPECT_EQ(grid.Cell(0, 1), "kept");
      continue;
    }
    // Small files also in tiny chunks, so that every line end and every
    // character meets a chunk boundary.
    std::vector<size_t> chunks = {256 * 1024};
    if (c.bytes.size() < 4096) chunks.push_back(3);
    TableGrid grid(1);
    for (size_t chunk : chunks) {
      grid = ReadTableFile(PathOf("bad.csv"), chunk);
      ASSERT_TRUE(grid.Rows() == c.rows) << "chunk " << chunk << ", got\n"
                                         << describe(grid.Rows()) << "expected\n"
                                         << describe(c.rows);
    }
    for (const auto& row : grid.Rows()) {
      for (size_t col = 0; col < TableGrid::Row::kCols; ++col) {
        EXPECT_EQ(platform::ValidUtf8Prefix(row[col]), row[col].size()) << "column " << col;
      }
    }
#ifndef _WIN32
    // (On Windows a save writes the ANSI code page, which has no U+FFFD.)
    if (c.bytes.size() > (1u << 20)) continue;
    SaveTable(grid, PathOf("saved.csv"));
    const TableGrid back = ReadTableFile(PathOf("saved.csv"));
    EXPECT_TRUE(back.Rows() == c.rows) << "after a save, got\n" << describe(back.Rows());
#endif
  }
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
