#pragma once

#include <string>
#include <string_view>

#include "table/param_table.h"
#include "table/table_grid.h"
#include "table/transmission.h"

// The parameter table as a C header of MIDI command bytes, for a
// microcontroller sketch that replays the same set-up:
//
//   #include "cc_instr_1.h"
//   const uint8_t cmds[] = CC_CMD_LIST;   // three bytes per message
//
// Every exported row becomes one line of the macro: a Control Change row
// gives one three-byte message, an RPN or NRPN row the three messages that
// select the parameter and set its value, a CC14 row two (upper and lower 7
// bits), an RPN14 or NRPN14 row four (selection, upper and lower 7 bits).
// Each line carries the row's kind and name in a comment.
namespace quillon {

// The header text (UTF-8, CR LF line ends), line by line:
//
//   // MIDI setup Commands for instrument 1 - Acoustic Grand Piano
//   #define CC_CMD_LIST {
//   176, 7, 100, /* CC Volume */
//   176, 101, 0, 176, 100, 0, 176, 6, 2, /* RPN Bend Range */
//   176, 19, 64, 176, 51, 0, /* CC14 Cutoff */
//   }
//   #define CC_CMD_COUNT 6
//
// where the lines from "#define CC_CMD_LIST {" to the last row each end in
// a blank and a backslash, so that the definition runs on to the closing
// brace. The comments are block comments because a line comment would
// swallow the continued lines; a name cannot end its comment early.
//
// Grid rows 1 on are exported in order (row 0 is the header); rows beyond
// the shorter of grid and records are not exported. Each row gives exactly
// the messages that SendRow puts on the wire for it (RowMessages): the
// number from the grid's number cell with the split of its notation, the
// value from the record, channel wrap and 7-bit masking included; an Ignore
// row gives none. The comment names the send type ("CC" for every channel
// offset) and the name cell's text. A row whose cells are all empty is
// left out, with a line above the definition naming it
// ("// row 12 is empty: not exported"); a grid with nothing but empty rows
// gets one line saying so. A number cell that is not a number, or a CC14
// controller above 31, throws ConvertError naming the row, as sending that
// row would fail; no text is returned then.
//
// CC_CMD_COUNT is the number of three-byte messages in the list. When no
// row is exported the list is the empty pair of braces, which is still a
// valid header but cannot define an array in C: a sketch that may meet such
// a file guards its array with `#if CC_CMD_COUNT > 0`.
std::string FormatHeaderExport(const TableGrid& grid, const SgItems& items, const RowSending& how,
                               std::string_view programEntry);

// The proposed file name for a program index 0..127: "cc_instr_1.h" for 0.
std::string HeaderFileName(int programIndex);

// Writes the header text in the system's 8-bit code page. The file is
// replaced only once the new text is completely on disk, so a failed save
// leaves an old file whole; FileError names the file and the reason.
void SaveHeaderExport(const std::string& utf8Path, std::string_view text);

}  // namespace quillon
