/*
 * Checks how the text of a device map, CSV with one parameter per record, becomes table rows of
 * seven cells, and how a device name becomes a file name. Most tests hand a string to
 * ParseDeviceMap and compare the grid, the skip counts and the summary it returns; a file that
 * gives no table at all is expected to throw FileError instead. RowsOf flattens a grid so that
 * whole tables can be compared at once, header row included. Map text is usually built from
 * kHeader plus records written by position, so the commas in each record must stay in step with
 * its columns. The chunk test runs the same bytes through ReadDeviceMap and expects an identical
 * outcome.
 */
#include "table/device_map.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#else
#include <process.h>
// The Windows runtime spells the function with a leading underscore; the macro lets the temporary
// file's name below use one spelling on both platforms.
#define getpid _getpid
#endif

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "table/param_table.h"
#include "table/table_file.h"

namespace quillon {
namespace {

using Cells = std::vector<std::string>;

// Eighteen columns. Records below are written against this order, so adding or moving a column
// here shifts the meaning of every positional record: cc_msb is the sixth field, nrpn_msb the
// eleventh and usage the last.
constexpr std::string_view kHeader =
    "manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,cc_min_value,cc_max_value,"
    "cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,orientation,notes,usage";

std::vector<Cells> RowsOf(const TableGrid& grid) {
  // Row 0, the table header, is copied too, so expected lists begin with kTableHeader and the
  // first parameter row sits at index 1.
  std::vector<Cells> rows;
  for (int r = 0; r < grid.RowCount(); ++r) {
    Cells cells;
    // Cell takes the column first and the row second.
    for (int c = 0; c < TableGrid::kColCount; ++c) cells.emplace_back(grid.Cell(c, r));
    rows.push_back(cells);
  }
  return rows;
}

// Row 0 of an imported grid. It holds these texts whatever names, case or column order the map's
// own header has.
const Cells kTableHeader{"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};

// A map with every column, LF line ends: plain, quoted and multi-line
// fields, both kinds of address, 14-bit ones, and out-of-range rows.
TEST(DeviceMap, MapWithDefaultColumnsGivesItsRowsInFileOrder) {
  const std::string text = std::string(kHeader) + "\n" +
      "Acme,Box 1,Filter,Cutoff,\"Cutoff frequency, low pass\",74,,0,127,64,,,,,,,,\n"
      "Acme,Box 1,Filter,Resonance,\"Peak at the \"\"cutoff\"\"\",71,,,,,3,5,0,16383,8192,,,\n"
      "Acme,Box 1,,Volume,Main volume,7,39,,,,,,,,,,,\n"
      "Acme,Box 1,Osc,Sync,Hard sync,,,,,,1,2,,,,,,\"0-63: Off; 64-127: On\"\n"
      "Acme,Box 1,Osc,Wave,\"Wave shape\r\nwith a\rline break  \",70,,0,4,2,,,,,,,,\"0: Saw; 1: Square;\n2: Tri\"\n"
      "Acme,Box 1,Mod,Amount,,200,,,,,,,,,,,,\n"
      "Acme,Box 1,Mod,Fine,,40,72,,,,,,,,,,,\n"
      "Acme,Box 1,Mod,Route,,,,,,,130,0,,,,,,\n"
      "Acme,Box 1,Mod,Both bad,,128,,,,,1,128,,,,,,\n"
      "Acme,Box 1,Mod,Toggle,,80,,0,1,,,,,,,,,\n";
  const DeviceMapImport map = ParseDeviceMap(text, "acme.csv");
  // A parameter with both addresses gives two rows, the controller first, as Resonance does.
  // Volume has 7 and 39, and 39 is 7 + 32, so the pair becomes one CC14 row numbered 7. An NRPN
  // number is written as two hex bytes, 3 and 5 giving $0305. In the Help cell the usage follows
  // the description after a blank, and line breaks inside either turn into single blanks.
  const std::vector<Cells> expected = {
      kTableHeader,
      {"CC", "74", "Filter: Cutoff", "64", "Track", "127", "Cutoff frequency, low pass"},
      {"CC", "71", "Filter: Resonance", "0", "Track", "127", "Peak at the \"cutoff\""},
      {"NRPN14", "$0305", "Filter: Resonance", "8192", "Track", "16383", "Peak at the \"cutoff\""},
      {"CC14", "7", "Volume", "0", "Track", "16383", "Main volume"},
      {"NRPN", "$0102", "Osc: Sync", "0", "Button", "127", "Hard sync 0-63: Off; 64-127: On"},
      {"CC", "70", "Osc: Wave", "2", "Numeric", "4", "Wave shape with a line break 0: Saw; 1: Square; 2: Tri"},
      {"CC", "80", "Mod: Toggle", "0", "Button", "1", ""},
  };
  EXPECT_EQ(RowsOf(map.grid), expected);
  EXPECT_EQ(map.manufacturer, "Acme");
  EXPECT_EQ(map.device, "Box 1");
  EXPECT_EQ(map.DeviceName(), "Acme Box 1");
  EXPECT_EQ(map.parameters, 10);
  EXPECT_EQ(map.RowCount(), 7);
  // Skips are counted by address, not by parameter. The ten parameters carry twelve addresses, as
  // Resonance and Both bad have two each: seven became rows and five were skipped.
  EXPECT_EQ(map.SkippedCount(), 5);
  EXPECT_EQ(map.Summary(),
            "Imported 7 rows from 10 parameters; 5 rows skipped: cc_msb above 127 (2: lines 10, 13); "
            "14-bit controller above 31 (1: line 11); nrpn_msb above 127 (1: line 12); "
            "nrpn_lsb above 127 (1: line 13).");
}

// An older map: no default columns, a byte-order mark, CR LF line ends,
// the columns in another order, unknown ones among them, header names in
// another case and with blanks around them.
TEST(DeviceMap, OlderMapWithoutDefaultColumns) {
  // Fields are found by header name here, not by position. Only the first two records carry the
  // manufacturer and device, so the blank ones in the records after them must not wipe the name
  // already found.
  const std::string text =
      "\xEF\xBB\xBF" "Parameter_Name , cc_msb,extra,nrpn_lsb,nrpn_msb,cc_max_value,cc_min_value,usage,"
      "nrpn_max_value,nrpn_min_value,section,manufacturer,device,parameter_description,cc_lsb\r\n"
      "Level,7,x,,,,20,,,,Amp,Orla,\"M-1, rev. 2\",Output level,\r\n"
      "Mode,,y,9,99,,,\"0: Mono\r\n1: Poly\",1,0,Voice,Orla,\"M-1, rev. 2\",,\r\n"
      "Detune,,z,0,0,,,,300,100,,,,,\r\n"
      "Pitch,2,,,,,,,,,,,,,34\r\n";
  const DeviceMapImport map = ParseDeviceMap(text, "m1.csv");
  // With no default column the value falls back to the minimum, 20 for Level and 100 for Detune,
  // or to 0 without one. 99 is hex 63, hence $6309. Detune has address 0, 0, which is a valid
  // number and not a missing one; its maximum of 300 does not fit 7 bits and makes it NRPN14.
  const std::vector<Cells> expected = {
      kTableHeader,
      {"CC", "7", "Amp: Level", "20", "Track", "127", "Output level"},
      {"NRPN", "$6309", "Voice: Mode", "0", "Button", "1", "0: Mono 1: Poly"},
      {"NRPN14", "$0000", "Detune", "100", "Track", "300", ""},
      {"CC14", "2", "Pitch", "0", "Track", "16383", ""},
  };
  EXPECT_EQ(RowsOf(map.grid), expected);
  EXPECT_EQ(map.DeviceName(), "Orla M-1, rev. 2");
  EXPECT_EQ(map.SkippedCount(), 0);
  EXPECT_EQ(map.Summary(), "Imported 4 rows from 4 parameters; no row skipped.");
}

// Only parameter_name and one address column are needed; a map without
// manufacturer and device gives an empty device name.
TEST(DeviceMap, SmallestMap) {
  const DeviceMapImport map = ParseDeviceMap("nrpn_msb,parameter_name\n1,A\n", "small.csv");
  // A missing nrpn_lsb counts as 0, so nrpn_msb 1 alone gives $0100.
  EXPECT_EQ(RowsOf(map.grid), (std::vector<Cells>{kTableHeader, {"NRPN", "$0100", "A", "0", "Track", "127", ""}}));
  EXPECT_EQ(map.DeviceName(), "");
}

// The rows are ordinary table rows: saved and read again they give the
// same cells, and their records take the numbers written.
TEST(DeviceMap, RowsSurviveATableFileAndParse) {
  const std::string text = std::string(kHeader) + "\n" +
                           "A,B,S,\"Name, with comma\",\"Say \"\"x\"\"\",10,,0,100,50,5,6,0,127,9,,,\n";
  const DeviceMapImport map = ParseDeviceMap(text, "a.csv");
  // The lines split off below are views into this string, so it has to stay alive and unchanged
  // while they are used.
  const std::string file = FormatTable(map.grid);
  const std::vector<std::string_view> lines = SplitLines(file);
  ASSERT_EQ(lines.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    std::vector<std::string> fields = SplitFields(lines[static_cast<size_t>(r)]);
    // Brings each line to the full column count, so that the comparison does not depend on whether
    // empty cells at the end of a line come back as fields.
    fields.resize(TableGrid::kColCount);
    EXPECT_EQ(fields, RowsOf(map.grid)[static_cast<size_t>(r)]);
  }
  SgItems items;
  RebuildRecords(map.grid, items);
  // Record 0 belongs to the header row, so the two imported rows are records 1 and 2. The number
  // $0506 is read back as 5 * 256 + 6 = 1286.
  EXPECT_EQ(items[1].send_type, st_cc);
  EXPECT_EQ(items[1].param_nr, 10);
  EXPECT_EQ(items[1].value, 50);
  EXPECT_EQ(items[1].max, 100);
  EXPECT_EQ(items[1].edit_type, et_track);
  EXPECT_EQ(items[2].send_type, st_nrpn);
  EXPECT_EQ(items[2].param_nr, 0x0506);
  EXPECT_EQ(items[2].value, 9);
}

// Type, Max, Value and Edit of one controller or NRPN by the numbers
// given.
TEST(DeviceMap, TypeMaxValueAndEditOfAnAddress) {
  struct Case {
    std::string_view fields;  // cc_msb,cc_lsb,min,max,default,nrpn_msb,usage (the values go to the address set)
    Cells expected;           // Send, Number, Value, Edit, Max
  };
  // The value is the default, else the minimum, else 0. An NRPN turns 14-bit when its maximum
  // passes 127, so 127 stays NRPN and 128 gives NRPN14; a controller turns 14-bit through its
  // cc_lsb. For Edit, 10 to 25 is 16 values and gives Numeric, while 10 to 26 is 17 and gives
  // Track. Button needs the range 0 to 1 or a usage of exactly two states, each with a number, a
  // separator and a text.
  const Case cases[] = {
      {"5,,,,,,", {"CC", "5", "0", "Track", "127"}},
      {"5,,12,,,,", {"CC", "5", "12", "Track", "127"}},
      {"5,,12,,30,,", {"CC", "5", "30", "Track", "127"}},
      {"0,32,,,,,", {"CC14", "0", "0", "Track", "16383"}},
      {"31,63,,1000,,,", {"CC14", "31", "0", "Track", "1000"}},
      {",,,,,4,", {"NRPN", "$0400", "0", "Track", "127"}},
      {",,,127,,4,", {"NRPN", "$0400", "0", "Track", "127"}},
      {",,,128,,4,", {"NRPN14", "$0400", "0", "Track", "128"}},
      {",,,16383,,127,", {"NRPN14", "$7F00", "0", "Track", "16383"}},
      // Edit: two states named, a range of 0..1, up to 16 values.
      {"1,,,,,,0-63: Off; 64-127: On", {"CC", "1", "0", "Button", "127"}},
      {"1,,,,,,0-63: Off;64-127: On;", {"CC", "1", "0", "Button", "127"}},
      {"1,,,,,,0 = Off\n1 = On", {"CC", "1", "0", "Button", "127"}},
      {"1,,,,,,0..63: Off; 64..127: On", {"CC", "1", "0", "Button", "127"}},
      {"1,,,1,,,", {"CC", "1", "0", "Button", "1"}},
      {"1,,,15,,,", {"CC", "1", "0", "Numeric", "15"}},
      {"1,,,16,,,", {"CC", "1", "0", "Track", "16"}},
      {"1,,10,25,,,", {"CC", "1", "10", "Numeric", "25"}},
      {"1,,10,26,,,", {"CC", "1", "10", "Track", "26"}},
      {"1,,1,2,,,", {"CC", "1", "1", "Numeric", "2"}},
      {"1,,,2,,,0: Off; 1: On; 2: Auto", {"CC", "1", "0", "Numeric", "2"}},
      {"1,,,,,,0: Off; 1: On; 2: Auto", {"CC", "1", "0", "Track", "127"}},
      {"1,,,,,,Off or on", {"CC", "1", "0", "Track", "127"}},
      {"1,,,,,,0-63 Off; 64-127 On", {"CC", "1", "0", "Track", "127"}},
      {"1,,,,,,0-63: Off; On", {"CC", "1", "0", "Track", "127"}},
      {"1,,,,,,0-63: ; 64-127: On", {"CC", "1", "0", "Track", "127"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields));
    // The values go to the NRPN columns when no controller is given.
    const std::vector<std::string_view> f = [&] {
      std::vector<std::string_view> out;
      size_t start = 0;
      // Each case holds at least six commas, which end the first six fields; with fewer, find
      // would return npos and the next start would wrap round to 0.
      for (int i = 0; i < 6; ++i) {
        const size_t comma = c.fields.find(',', start);
        out.push_back(c.fields.substr(start, comma - start));
        start = comma + 1;
      }
      // The rest is taken whole as the usage, which may hold line breaks and semicolons.
      out.push_back(c.fields.substr(start));
      return out;
    }();
    // A case without a cc_msb is an NRPN case; this decides which group of columns gets the
    // minimum, maximum and default.
    const bool nrpn = f[0].empty();
    // The first five columns are manufacturer, device, section, the name P and the description,
    // and the two controller address fields follow.
    std::string line = ",,,P,," + std::string(f[0]) + "," + std::string(f[1]) + ",";
    const std::string values = std::string(f[2]) + "," + std::string(f[3]) + "," + std::string(f[4]);
    // The unused group must still fill its three columns. `values` has two commas inside it, so
    // the controller branch adds the third, and the NRPN branch on the next line uses ",," for
    // three blank fields. One comma too few would move the usage out of its column.
    line += nrpn ? ",,," : values + ",";
    line += std::string(f[5]) + ",," + (nrpn ? values : ",,") + ",,,\"" + std::string(f[6]) + "\"\n";
    const DeviceMapImport map = ParseDeviceMap(std::string(kHeader) + "\n" + line, "t.csv");
    // An assertion, as the code below reads row 1, which exists only if the address was accepted.
    // The summary in the message tells why it was skipped.
    ASSERT_EQ(map.RowCount(), 1) << map.Summary();
    const TableRow& row = map.grid.RowCells(1);
    EXPECT_EQ((Cells{std::string(row[col_send_type]), std::string(row[col_param_nr]), std::string(row[col_value]),
                     std::string(row[col_edit_type]), std::string(row[col_max])}),
              c.expected);
  }
}

// A row that cannot be a table row is skipped with its reason; the rest of
// the parameter (its other address) and of the file stays.
TEST(DeviceMap, RowsOutOfRangeAreSkippedWithTheirReason) {
  struct Case {
    std::string_view line;  // in the full header's columns
    std::string_view reason;
    int rowsLeft;  // of this line
  };
  // A number too long for any integer type still reports as above the limit, not as malformed. 32
  // with 64 keeps the distance of 32 and fails on the 14-bit limit of 31, while 1 with 34 fails on
  // the distance, 33 being expected. A 7-bit controller refuses a maximum of 128, and an NRPN
  // default of 200 without a maximum is refused against 127: a default does not widen the row.
  const Case cases[] = {
      {",,,P,,128,,,,,,,,,,,,", "cc_msb above 127", 0},
      {",,,P,,-1,,,,,,,,,,,,", "cc_msb below 0", 0},
      {",,,P,,7a,,,,,,,,,,,,", "cc_msb is not a whole number", 0},
      {",,,P,,7.0,,,,,,,,,,,,", "cc_msb is not a whole number", 0},
      {",,,P,,99999999999999999999,,,,,,,,,,,,", "cc_msb above 127", 0},
      {",,,P,,32,64,,,,,,,,,,,", "14-bit controller above 31", 0},
      {",,,P,,1,34,,,,,,,,,,,", "cc_lsb not cc_msb + 32", 0},
      {",,,P,,1,160,,,,,,,,,,,", "cc_lsb above 127", 0},
      {",,,P,,,,,,,128,,,,,,,", "nrpn_msb above 127", 0},
      {",,,P,,,,,,,1,200,,,,,,", "nrpn_lsb above 127", 0},
      {",,,P,,,,,,,1,x,,,,,,", "nrpn_lsb is not a whole number", 0},
      {",,,P,,1,,,128,,,,,,,,,", "cc_max_value above 127", 0},
      {",,,P,,1,33,,16384,,,,,,,,,", "cc_max_value above 16383", 0},
      {",,,P,,,,,,,1,0,,16384,,,,", "nrpn_max_value above 16383", 0},
      {",,,P,,,,,,,1,0,-5,,,,,", "nrpn_min_value below 0", 0},
      {",,,P,,1,,10,5,,,,,,,,,", "cc_min_value above cc_max_value", 0},
      {",,,P,,1,,,50,100,,,,,,,,", "cc_default_value above cc_max_value", 0},
      {",,,P,,,,,,,1,,,,200,,,", "nrpn_default_value above nrpn_max_value", 0},
      {",,,P,,,,,,,,,,,,,,", "no cc_msb or nrpn_msb", 0},
      {",,,  ,,1,,,,,,,,,,,,", "no parameter_name", 0},
      // The other address of the parameter is kept.
      {",,,P,,200,,,,,1,1,,,,,,", "cc_msb above 127", 1},
      {",,,P,,1,,,,,1,300,,,,,,", "nrpn_lsb above 127", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const std::string text = std::string(kHeader) + "\n,,,First,,1,,,,,,,,,,,,\n" + std::string(c.line) +
                             "\n,,,Last,,2,,,,,,,,,,,,\n";
    const DeviceMapImport map = ParseDeviceMap(text, "t.csv");
    EXPECT_EQ(map.RowCount(), 2 + c.rowsLeft);
    EXPECT_EQ(map.grid.Cell(col_name, 1), "First");
    // RowCount of the map leaves out the header, which is row 0 of the grid, so the count is also
    // the index of the last row.
    EXPECT_EQ(map.grid.Cell(col_name, map.RowCount()), "Last");
    ASSERT_EQ(map.skips.size(), 1u);
    EXPECT_EQ(map.skips[0].reason, c.reason);
    EXPECT_EQ(map.skips[0].count, 1);
    EXPECT_EQ(map.skips[0].lines, std::vector<int>{3});
  }
}

// The summary counts every skipped row but lists only the first lines of
// each reason.
TEST(DeviceMap, SummaryListsTheFirstLinesOfEachReason) {
  std::string text = std::string(kHeader) + "\n,,,Good,,1,,,,,,,,,,,,\n";
  for (int i = 0; i < 7; ++i) text += ",,,Bad,,300,,,,,,,,,,,,\n";
  text += ",,,Empty,,,,,,,,,,,,,,\n";
  const DeviceMapImport map = ParseDeviceMap(text, "t.csv");
  EXPECT_EQ(map.Summary(),
            "Imported 1 row from 9 parameters; 8 rows skipped: cc_msb above 127 (7: lines 3, 4, 5, 6, 7, ...); "
            "no cc_msb or nrpn_msb (1: line 10).");
}

// Refused files: the message names the file, the line and the reason.
TEST(DeviceMap, RefusedFilesNameFileLineAndReason) {
  using namespace std::string_literals;
  // A std::string, because the cases below join it with literals and a string_view has no
  // operator+ for that.
  const std::string header(kHeader);
  struct Case {
    std::string text;
    std::string_view expected;  // after 'Cannot import device map "map.csv": '
  };
  const Case cases[] = {
      {"", "line 1: the file is empty."},
      {"\xEF\xBB\xBF\r\n", "line 1: the file is empty."},
      {"manufacturer,device,name,cc_msb\nA,B,C,1\n", "line 1: the header has no parameter_name column."},
      {"\n\nSend,Number,Name,Value,Edit,Max,Help\nCC,1,Mod,0,Track,127,\n",
       "line 3: the header has no parameter_name column."},
      {"parameter_name,cc_lsb,nrpn_lsb\nA,1,2\n", "line 1: the header has neither a cc_msb nor an nrpn_msb column."},
      {header + "\n,,,A,,1,,,,,,,,,,,,\n,,,B\0,,2"s, "line 3: the file holds binary content (a byte 0x00)."},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "line 2: the file holds binary content (a byte 0x1A)."},
      {"GIF89a\r\n\x01\0\x02"s, "line 2: the file holds binary content (a byte 0x01)."},
      // Binary content far below a refused header is not looked for.
      {"manufacturer,device\n" + std::string(70000, 'x') + "\n\x01"s, "line 1: the header has no parameter_name column."},
      {header + "\n,,,A,,1,,,,,,,,,,,,\n,,,\"B\n,,2\n",
       "line 3: a quoted field that opens on this line is not closed before the end of the file."},
      {header + "\r\n", "line 2: the file holds no parameter below its header."},
      {header + "\n,,,A,,300,,,,,,,,,,,,\n,,,B,,,,,,,,,,,,,,\n",
       "line 2: no parameter gives a table row: cc_msb above 127 (1: line 2); no cc_msb or nrpn_msb (1: line 3)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseDeviceMap(c.text, "map.csv");
      // Reached only when the call returns normally; it records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << "not refused";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot import device map \"map.csv\": " + std::string(c.expected));
    }
  }
}

// Text that is not UTF-8 is read in the 8-bit code page (Latin-1 here, where
// it is UTF-8 elsewhere: a byte that forms no character is U+FFFD); UTF-16
// with its mark is read too.
TEST(DeviceMap, TextEncodings) {
  // The length is given because the text is full of zero bytes: 2 bytes of mark and 25 characters
  // of 2 bytes each. The last literal is split before the 1, as \01 would be read as one octal
  // escape.
  const DeviceMapImport utf16 = ParseDeviceMap(
      std::string("\xFF\xFE" "p\0a\0r\0a\0m\0e\0t\0e\0r\0_\0n\0a\0m\0e\0,\0c\0c\0_\0m\0s\0b\0\n\0\xE9\0,\0" "1\0",
                  2 + 2 * 25),
      "u16.csv");
  EXPECT_EQ(RowsOf(utf16.grid)[1], (Cells{"CC", "1", "\xC3\xA9", "0", "Track", "127", ""}));
  const DeviceMapImport bytes = ParseDeviceMap("parameter_name,cc_msb\nA\xE9,1\n", "l1.csv");
  const std::string name(bytes.grid.Cell(col_name, 1));
#ifdef _WIN32
  EXPECT_EQ(name, "A\xC3\xA9");
#else
  EXPECT_EQ(name, "A\xEF\xBF\xBD");
#endif
}

// What importing gives: the rows, the summary and the device's name, or the
// error.
struct Outcome {
  std::vector<Cells> rows;
  std::string summary, deviceName, error;
  // Compares the error text along with the rows, so two reads that both fail must also fail with
  // the same message.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome. Rows appear as a count only; a mismatch inside a cell does not show in the printed
// text.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.rows.size() << " rows; " << o.summary << "; " << o.deviceName << "; " << o.error;
}

// A file read in chunks of any size gives what its bytes give.
TEST(DeviceMap, FileReadInChunksGivesWhatItsBytesGive) {
  namespace fs = std::filesystem;
  using namespace std::string_literals;
  // The process id keeps test processes that run at the same time from writing to each other's
  // file.
  const fs::path path = fs::temp_directory_path() / ("quillon-device-map-" + std::to_string(::getpid()) + ".csv");
  const std::string header(kHeader);
  // Each entry has something a chunk border can cut: a CR LF pair, a doubled quote, a byte-order
  // mark, a UTF-16 unit or a character of several bytes. Some end without a line break, and some
  // are refused, so errors are compared as well.
  const std::string files[] = {
      header + "\r\nAcme,Box,S,A,\"Line\r\nbreak, \"\"quoted\"\"\",1,33,,,,1,2,,300,,,,\"0: a; 1: b\"\r\n"
               ",,,B,,200,,,,,,,,,,,,\r\n,,,D,,6,,0,0,,,,,,,,\r\n,,,C,,5,,,,,,,,,,,,",
      "\xEF\xBB\xBF" "parameter_name,cc_msb,device\rOne,1,\"M\r1\"\rTwo,2,\r",
      "\xFF\xFE" "p\0,\0c\0c\0_\0m\0s\0b\0\n\0"s,
      "parameter_name,cc_msb\nA\xE9,1\n",
      "\xEF\xBB\xBF" "parameter_name,cc_msb\nA\xE9,1\n",
      header + "\n,,,A,,1,,,,,,,,,,,,\n,,,\"B\n,,2\n",
      header + "\n,,,A,,1,,,,,,,,,,,,\n,,,B\0,,2"s,
      "GIF89a\r\n\x01\0\x02"s,
      // Characters of two and three bytes, cut by the small chunks.
      header + "\nAcme,Synth,Filtre,Fr\xC3\xA9quence \xE2\x80\x93 coupure,,74,,,,,,,,,,,,\n",
      "parameter_name,cc_lsb,nrpn_lsb\nA,1,2\n",
      header + "\r\n",
      "",
  };
  // Both ways of reading go through this one function. A refused file leaves the rows, summary and
  // name empty and sets only the error.
  auto outcome = [](auto&& read) {
    Outcome o;
    try {
      const DeviceMapImport map = read();
      o = {RowsOf(map.grid), map.Summary(), map.DeviceName(), ""};
      // The records made on the way are those of the rows made.
      SgItems rebuilt;
      RebuildRecords(map.grid, rebuilt);
      EXPECT_TRUE(map.items == rebuilt);
    } catch (const FileError& e) {
      o.error = e.what();
    }
    return o;
  };
  for (const std::string& bytes : files) {
    SCOPED_TRACE(bytes);
    {
      // Binary mode keeps Windows from changing the line ends under test. The block closes the
      // stream, so the bytes are on file before ReadDeviceMap opens it.
      std::ofstream out(path, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The path is passed as the name because error messages quote it; another name would make
    // every refused file differ.
    const Outcome whole = outcome([&] { return ParseDeviceMap(bytes, path.string()); });
    // Chunks of one byte cut at every possible place, 3 and 7 also fall inside two-byte units, and
    // 256 KiB takes each of these files in one piece.
    for (size_t chunk : {1u, 2u, 3u, 7u, 256u * 1024u}) {
      EXPECT_EQ(outcome([&] { return ReadDeviceMap(path.string(), chunk); }), whole) << "chunk " << chunk;
    }
  }
  fs::remove(path);
}

TEST(DeviceTableFileName, NamesThatStayInTheirFolder) {
  // Separators, characters Windows forbids and control characters become underscores, then blanks
  // and dots are trimmed at both ends. "../../etc/passwd" first turns into ".._.._etc_passwd" and
  // loses its leading dots; ".." loses everything and gets the fallback name. Windows device names
  // get an underscore in front, in any case and also before an extension, but COM10 and Console
  // are ordinary names.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Acme Box 1", "Acme Box 1.csv"},
      {"AC/DC Synth", "AC_DC Synth.csv"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i.csv"},
      {"Tab\there\x7F", "Tab_here_.csv"},
      {"../../etc/passwd", "_.._etc_passwd.csv"},
      {"..", "Device map.csv"},
      {"", "Device map.csv"},
      {" . Acme . ", "Acme.csv"},
      {"con", "_con.csv"},
      {"COM1", "_COM1.csv"},
      {"Nul.box", "_Nul.box.csv"},
      {"LPT9 ", "_LPT9.csv"},
      {"Console", "Console.csv"},
      {"COM10", "COM10.csv"},
      {"Caf\xC3\xA9 M\xC3\xBCller", "Caf\xC3\xA9 M\xC3\xBCller.csv"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(DeviceTableFileName(name), expected) << "[" << name << "]";

  // Long names are cut at 120 bytes, never inside a character.
  EXPECT_EQ(DeviceTableFileName(std::string(200, 'a')), std::string(120, 'a') + ".csv");
  // The leading x puts the limit inside a character: 1 + 59 * 2 = 119 bytes fit, and byte 120
  // would be the first half of the next accent. The cut therefore falls at 119, which is the x and
  // 118 bytes of accents.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(DeviceTableFileName("x" + accents), "x" + accents.substr(0, 118) + ".csv");
}

}  // namespace
}  // namespace quillon
