#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/param_table.h"
#include "table/table_grid.h"

// Making a parameter table of a device map: a CSV file that documents the
// controllers and NRPNs of one instrument, one parameter per line, under
// the header
//
//   manufacturer,device,section,parameter_name,parameter_description,
//   cc_msb,cc_lsb,cc_min_value,cc_max_value,cc_default_value,
//   nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,
//   orientation,notes,usage
//
// Columns are found by their header names (blanks around them and the case
// of letters do not matter) in any order; unknown columns are ignored, and
// so are orientation and notes. Required: parameter_name, and cc_msb or
// nrpn_msb (or both).
//
// Each parameter gives one table row per address it documents, in the
// file's order:
// - a controller row when cc_msb is set: "CC", or "CC14" when cc_lsb is set
//   too (cc_msb 0..31 and cc_lsb = cc_msb + 32); the number is cc_msb;
// - an NRPN row when nrpn_msb is set: "NRPN", or "NRPN14" when the maximum
//   exceeds 127; the number is "$MMLL", nrpn_msb and nrpn_lsb (0 when not
//   set) as two hexadecimal digits each.
// Name: "section: parameter_name", or parameter_name alone without a
// section. Help: the description, a blank, the usage (either may be
// missing). In names and help texts each line break becomes one blank and
// blanks at both ends are removed. Max: the maximum given, else 127 (16383
// for CC14). Value: the default, else the minimum, else 0. Edit: "Button"
// when the usage names exactly two states ("0-63: Off; 64-127: On") or the
// range is 0..1, "Numeric" when the range holds at most 16 values, "Track"
// otherwise.
//
// A row is skipped, and counted with its reason, when one of its numbers is
// not a whole number or is out of range: cc_msb and the NRPN bytes 0..127,
// a 14-bit controller 0..31 with cc_lsb = cc_msb + 32, values 0..127 for a
// 7-bit controller and 0..16383 otherwise, the minimum and the default not
// above the maximum. A parameter without parameter_name or without an
// address is skipped as a row too.
namespace quillon {

// Rows skipped for one reason.
struct DeviceMapSkip {
  std::string reason;      // "cc_msb above 127"
  int count = 0;
  std::vector<int> lines;  // the file lines of the first few
};

struct DeviceMapImport {
  // The table: the header row "Send", "Number", "Name", "Value", "Edit",
  // "Max", "Help", then the rows made.
  TableGrid grid{1};
  // The records of the grid's rows, as RebuildRecords makes them: made
  // while each row is fresh, which spares the table a second pass.
  SgItems items;
  // From the first parameter that names them (line breaks made blanks,
  // blanks at both ends removed); empty when none does.
  std::string manufacturer;
  std::string device;
  int parameters = 0;                // the parameter lines read
  std::vector<DeviceMapSkip> skips;  // by reason, in order of first appearance

  // The rows made (the header row not counted).
  int RowCount() const { return grid.RowCount() - 1; }
  int SkippedCount() const;
  // "manufacturer device", without the one that is empty.
  std::string DeviceName() const;
  // The skips by reason with their first lines: "cc_msb above 127 (2:
  // lines 4, 9); ...".
  std::string SkipsText() const;
  // What the import did, for the status bar: "Imported 12 rows from 10
  // parameters; 2 rows skipped: cc_msb above 127 (1: line 4); ...".
  std::string Summary() const;
};

// How many lines of each skip reason are kept for the summary.
inline constexpr size_t kSkipLinesKept = 5;

// Makes the table of a device map's bytes: UTF-8 (an optional byte-order
// mark is skipped), or UTF-16 with its byte-order mark; bytes that are not
// UTF-8 without a mark are read in the system's 8-bit code page. Throws
// FileError "Cannot import device map "<fileName>": line <n>: <reason>."
// for a file that is empty, binary, not CSV (a quoted field left open), of
// another schema (a required column missing), without parameters, or whose
// every parameter was skipped.
DeviceMapImport ParseDeviceMap(std::string_view bytes, std::string_view fileName);

// Reads and parses a file, as ParseDeviceMap does its bytes; a file that
// cannot be read throws FileError naming it and the reason. The file is
// read in chunks of `chunkBytes` (tests use tiny chunks).
DeviceMapImport ReadDeviceMap(const std::string& utf8Path, size_t chunkBytes = 256 * 1024);

// A file name (UTF-8) for the table of a device: the name with every
// character that a file name may not hold on Windows or elsewhere (/ \ : * ?
// " < > | and control characters) made "_", blanks and dots removed at both
// ends (no name may become "." or ".."), a name the system reserves for a
// device (CON, NUL, COM1, ...) preceded by "_", cut to at most 120 bytes,
// then ".csv". An empty result becomes "Device map.csv".
std::string DeviceTableFileName(std::string_view deviceName);

}  // namespace quillon
