/*
 * Checks the device map export both through the importer and against exact text. Two tests format
 * a table, parse the result again and compare the columns that HeldColumns picks, so they hold
 * whatever layout the exporter chooses. The last one compares the literal lines, which pins how
 * addresses, ranges, notes and verdicts are written and which rows are left out.
 */
#include "table/device_map_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/device_map.h"
#include "table/table_file.h"

namespace quillon {
namespace {

using Cells = std::vector<std::string>;

// Serves as the heading of the maps to import and as the expected first line of an export; it has
// no line end, so users add it.
constexpr const char* kHeader =
    "manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,cc_min_value,cc_max_value,"
    "cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,orientation,notes,usage";

// The columns the schema holds of each row (the edit type is the import's
// choice, not the map's).
std::vector<Cells> HeldColumns(const TableGrid& grid) {
  // Starts at 1 because row 0 of the grid is the heading. The send type goes first, and the
  // shipped table's test relies on finding it at index 0.
  std::vector<Cells> rows;
  for (int r = 1; r < grid.RowCount(); ++r) {
    rows.push_back({std::string(grid.Cell(col_send_type, r)), std::string(grid.Cell(col_param_nr, r)),
                    std::string(grid.Cell(col_name, r)), std::string(grid.Cell(col_value, r)),
                    std::string(grid.Cell(col_max, r)), std::string(grid.Cell(col_help, r))});
  }
  return rows;
}

// Maps of the device-map tests: every column, quoting, line breaks, both
// kinds of address, 14-bit ones, usage notes, text beyond ASCII.
const char* const kMaps[] = {
    "Acme,Box 1,Filter,Cutoff,\"Cutoff frequency, low pass\",74,,0,127,64,,,,,,,,\n"
    "Acme,Box 1,Filter,Resonance,\"Peak at the \"\"cutoff\"\"\",71,,,,,3,5,0,16383,8192,,,\n"
    "Acme,Box 1,,Volume,Main volume,7,39,,,,,,,,,,,\n"
    "Acme,Box 1,Osc,Sync,Hard sync,,,,,,1,2,,,,,,\"0-63: Off; 64-127: On\"\n"
    "Acme,Box 1,Osc,Wave,\"Wave shape\r\nwith a line break\",70,,0,4,2,,,,,,,,\"0: Saw; 1: Square; 2: Tri\"\n"
    "Acme,Box 1,Mod,Toggle,,80,,0,1,,,,,,,,,\n",
    "Größe,Ünit \"X\",Pégé,\"Name, \"\"quoted\"\" =1+1\",\"+/- a description\",1,,0,100,50,,,,,,,,\"0~127: Delay time\"\n"
    "Größe,Ünit \"X\",,=1+1,-2+3,,,,,,0,127,0,127,127,,,\n",
};

TEST(DeviceMapExport, ImportOfTheExportGivesBackTheRows) {
  for (const char* body : kMaps) {
    const DeviceMapImport first = ParseDeviceMap(std::string(kHeader) + "\n" + body, "map.csv");
    const DeviceMapExport exported =
        FormatDeviceMap(first.grid, first.items, {first.manufacturer, first.device, {}, {}});
    EXPECT_EQ(exported.leftOut, 0) << body;
    EXPECT_EQ(exported.parameters, first.RowCount()) << body;
    const DeviceMapImport again = ParseDeviceMap(exported.text, "export.csv");
    // Compares rows rather than text, since an export may spell out cells that the map left empty.
    EXPECT_EQ(HeldColumns(again.grid), HeldColumns(first.grid)) << exported.text;
    EXPECT_EQ(again.manufacturer, first.manufacturer);
    EXPECT_EQ(again.device, first.device);
    EXPECT_EQ(again.SkippedCount(), 0) << again.SkipsText();
  }
}

// The shipped General MIDI table: its controller rows come back, its RPN
// rows are counted and left out.
TEST(DeviceMapExport, TheShippedTableGoesOutWithoutItsRpnRows) {
  TableGrid table = ReadTableFile(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv");
  SgItems items;
  RebuildRecords(table, items);
  const DeviceMapExport exported = FormatDeviceMap(table, items, {"General MIDI", "Level 1", {}, {}});
  int rpn = 0;
  std::vector<Cells> controllers;
  for (const Cells& row : HeldColumns(table)) {
    if (row[0] == "RPN") {
      ++rpn;
    } else {
      controllers.push_back(row);
    }
  }
  EXPECT_EQ(rpn, 4);
  // Equality with the RPN count also shows that no controller row was dropped.
  EXPECT_EQ(exported.leftOut, rpn);
  EXPECT_EQ(exported.Summary(), "Exported " + std::to_string(controllers.size()) +
                                    " parameters; 4 rows left out (RPN, Ignore or empty)");
  const DeviceMapImport again = ParseDeviceMap(exported.text, "gm.csv");
  EXPECT_EQ(HeldColumns(again.grid), controllers);
  EXPECT_EQ(again.DeviceName(), "General MIDI Level 1");
}

TEST(DeviceMapExport, LinesOfEachKindOfRowAndTheVerdicts) {
  // Nine rows are the heading and the eight filled in below.
  TableGrid grid(9);
  // The help text is split into the description "Position." and the usage ranges. The schema has
  // no channel column, so the +2 goes into the notes.
  grid.RowCells(1) = {"CC+2", "10", "Pan", "64", "Track", "127", "Position. 0-63: Left; 64-127: Right"};
  // Controller 7 in 14 bits takes the pair 7 and 39 (7 + 32); the name is split at its colon into
  // section and parameter name.
  grid.RowCells(2) = {"CC14", "7", "Section: Volume", "8192", "Track", "16383", ""};
  // Hexadecimal $0768 is taken as two bytes, 0x07 and 0x68, giving 7 and 104. The maximum of 0 is
  // written as 127.
  grid.RowCells(3) = {"NRPN", "$0768", "Cutoff", "5", "Numeric", "0", "Filter"};
  // This row and the next three are the four left out: an RPN, an Ignore row, a number that does
  // not parse, and a CC whose 300 and 1023 exceed seven bits.
  grid.RowCells(4) = {"RPN", "$0000", "Bend Range", "2", "Numeric", "24", ""};
  grid.RowCells(5) = {"CC", "1", "Mod", "0", "Ignore", "127", ""};
  grid.RowCells(6) = {"CC", "abc", "Odd", "0", "Track", "127", ""};
  grid.RowCells(7) = {"CC", "5", "Too wide", "300", "Track", "1023", ""};
  // Decimal 1000 is 7 * 128 + 104, so it gives the same address as $0768 above.
  grid.RowCells(8) = {"NRPN14", "1000", "Fine", "9000", "Track", "16383", ""};
  SgItems items;
  RebuildRecords(grid, items);
  // Verdicts are keyed by grid row, not by exported line: 8 is the Fine row, though it comes out
  // fourth. Row 2 has none, so its notes stay empty.
  const DeviceMapExport e = FormatDeviceMap(
      grid, items, {"Acme", "Box", "2026-12-15", {{1, "passed"}, {3, "failed (answer 99)"}, {8, "no answer"}}});
  EXPECT_EQ(e.text,
            std::string(kHeader) + "\n" +
                "Acme,Box,,Pan,Position.,10,,0,127,64,,,,,,,sent on the base channel + 2; verified 2026-12-15: "
                "passed,0-63: Left; 64-127: Right\n"
                "Acme,Box,Section,Volume,,7,39,0,16383,8192,,,,,,,,\n"
                "Acme,Box,,Cutoff,Filter,,,,,,7,104,0,127,5,,verified 2026-12-15: failed (answer 99),\n"
                "Acme,Box,,Fine,,,,,,,7,104,0,16383,9000,,verified 2026-12-15: no answer,\n");
  EXPECT_EQ(e.parameters, 4);
  EXPECT_EQ(e.leftOut, 4);
}

}  // namespace
}  // namespace quillon
