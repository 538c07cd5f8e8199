/*
 * Checks the CSV text made from verify results and the saving of it. FormatVerifyCsv is compared
 * with exact text, quoting and line ends included, and SaveVerifyCsv must write that same text or
 * throw a FileError naming the file.
 */
#include "verify/verify_csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/errors.h"
#include "table/table_file.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Between them the rows hold a missing latency, an empty answer, quotes with a comma, and a line
// break inside a name.
const std::vector<VerifyRowResult> kResults = {
    {1, "Volume", "7", 100, "Value: <100>", Verdict::Pass, 1234},
    {2, "Pitch Bend Sensitivity", "$0000", 2, "Error: <1> [ CmdErr ]", Verdict::Fail, std::nullopt},
    {3, "Say \"hi\", twice", "$0102", 5, "", Verdict::NoAnswer, std::nullopt},
    {4, "two\r\nlines", "12", 0, "Value: <5> / Value: <0>", Verdict::Fail, std::nullopt},
};

TEST(VerifyCsv, CellsAreWrittenAsInTableFiles) {
  const std::string text = FormatVerifyCsv(kResults);
  EXPECT_EQ(text,
            "Row,Name,Number,\"Value sent\",Answer,Verdict,latency_us,\r\n"
            "1,Volume,7,100,\"Value: <100>\",pass,1234,\r\n"
            "2,\"Pitch Bend Sensitivity\",$0000,2,\"Error: <1> [ CmdErr ]\",fail,,\r\n"
            "3,\"Say \"\"hi\"\", twice\",$0102,5,,\"no answer\",,\r\n"
            "4,\"two  lines\",12,0,\"Value: <5> / Value: <0>\",fail,,\r\n");
  // The table reader gives every cell back.
  const std::vector<std::string_view> lines = SplitLines(text);
  // One heading and four rows: each character of the line break in row 4 became a blank, so that
  // result stays on one line. The comma that ends a row gives an eighth, empty cell.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(SplitFields(lines[3]),
            (std::vector<std::string>{"3", "Say \"hi\", twice", "$0102", "5", "", "no answer", "", ""}));
}

// Written as the CSV report of a run: text a spreadsheet would run gets a
// leading quote, numbers (the Number cell "-1" too) stay as they are.
TEST(VerifyCsv, FormulaTextIsGuardedAsInTheReport) {
  // -1 stays bare as a number, while -Value begins with the same sign but is text and gets the
  // quote.
  const std::vector<VerifyRowResult> results = {{7, "@SUM(A1)", "-1", 5, "-Value", Verdict::Pass, 42},
                                                {8, "=2+2", "=3", 6, "", Verdict::NoAnswer, std::nullopt}};
  EXPECT_EQ(FormatVerifyCsv(results),
            "Row,Name,Number,\"Value sent\",Answer,Verdict,latency_us,\r\n"
            "7,'@SUM(A1),-1,5,'-Value,pass,42,\r\n"
            "8,'=2+2,'=3,6,,\"no answer\",,\r\n");
}

TEST(VerifyCsv, SavedInPlaceOfAnOldFileOrRefusedWithTheReason) {
  const fs::path dir = fs::temp_directory_path() / ("quillon-verify-csv-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path file = dir / "verify.csv";
  { std::ofstream(file, std::ios::binary) << "old"; }
  // The block above has closed the old file; the full comparison below shows that nothing of it is
  // left.
  SaveVerifyCsv(kResults, file.string());
  {
    // Closed before the folder goes: Windows refuses to remove an open file.
    std::ifstream in(file, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), FormatVerifyCsv(kResults));
  }

  const fs::path missing = dir / "no-such-folder" / "verify.csv";
  try {
    SaveVerifyCsv(kResults, missing.string());
    // Unlike FAIL, ADD_FAILURE does not return, so the folder is still removed below.
    ADD_FAILURE() << "no error raised";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("verify.csv"), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon
