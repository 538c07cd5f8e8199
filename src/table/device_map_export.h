#pragma once

// A parameter table written back as a device map in the schema of the open
// MIDI CC/NRPN dataset (the one Import Device Map reads), so that work done
// at the bench (a learned row, a corrected maximum, a verified device) can
// go back to the dataset:
//
//   manufacturer,device,section,parameter_name,parameter_description,
//   cc_msb,cc_lsb,cc_min_value,cc_max_value,cc_default_value,
//   nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,
//   orientation,notes,usage
//
// One line per row the schema can hold:
// - CC and CC+1..CC+3 rows as cc_msb (the schema has no channel offset: a
//   CC+n row says so in `notes`), CC14 as cc_msb and cc_lsb (= cc_msb + 32),
//   NRPN and NRPN14 as nrpn_msb and nrpn_lsb (the number's two bytes);
// - each with the minimum 0, the maximum from Max (127 when Max is 0, as
//   the row takes it) and the default from Value;
// - the name "section: parameter_name" split at its first ": " back into
//   section and parameter_name; the help text split into the description
//   and the usage note (table/usage_labels.h) that Import put after it.
// RPN and RPN14 rows (the schema has no RPN), Ignore rows, empty rows, rows
// without a name, rows whose number cannot be read and rows whose values the
// schema's reader refuses (a 7-bit controller above 127, a default above
// the maximum) are left out and counted.
//
// The file is data for the dataset, not a report for a spreadsheet: every
// text is written exactly as it is, with CSV quoting only (a field with a
// comma, a double quote, a line break or a blank at either end is quoted,
// inner quotes doubled), UTF-8, LF line ends, so that it reads back
// unchanged.

#include <map>
#include <string>

#include "table/param_table.h"
#include "table/table_grid.h"

namespace quillon {

struct DeviceMapExportOptions {
  std::string manufacturer;
  std::string device;
  // With a verify run's verdicts: each verified row's `notes` gains
  // "verified <date>: passed", "verified <date>: failed (answer 99)" or
  // "verified <date>: no answer", by grid row. The date is ISO
  // ("2026-12-15").
  std::string verifiedOn;
  std::map<int, std::string> verdicts;  // grid row -> "passed", "failed (answer 99)", "no answer"
};

struct DeviceMapExport {
  std::string text;
  int parameters = 0;  // the lines written below the header
  int leftOut = 0;     // rows the schema cannot hold
  // "Exported 12 parameters; 3 rows left out (RPN, Ignore or empty)".
  std::string Summary() const;
};

DeviceMapExport FormatDeviceMap(const TableGrid& grid, const SgItems& items, const DeviceMapExportOptions& options);

// Writes the text; FileError naming the file and the reason.
void SaveDeviceMap(const std::string& utf8Path, const std::string& text);

}  // namespace quillon
