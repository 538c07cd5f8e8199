#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/table_grid.h"

// Parameter table files: comma-separated text, one line per grid row, the
// header row first.
namespace quillon {

// Decodes a file's bytes to UTF-8: a leading byte-order mark selects UTF-8,
// UTF-16 LE or UTF-16 BE; without one the bytes are in the system's 8-bit
// code page.
std::string DecodeTableText(std::string bytes);

// Splits text into lines: CR LF, a lone CR and a lone LF each end a line; a
// last line without a line end counts, a line end after it starts no line.
std::vector<std::string_view> SplitLines(std::string_view text);

// Splits one line into fields with the comma as delimiter and the double
// quote as quote character: leading characters 1..32 are skipped, a quoted
// field keeps blanks and commas and reads a doubled quote as one, an
// unquoted field ends at a comma or a character 1..32, and a comma that
// ends the line adds one more empty field.
std::vector<std::string> SplitFields(std::string_view line);
// The same, filling at most `maxFields` fields into `out` (cleared first).
void SplitFields(std::string_view line, std::vector<std::string>& out, size_t maxFields);

// The written form of one cell: the cell followed by a comma; a cell that
// the reader would not give back as it is (blanks, commas, double quotes,
// control characters, a leading byte-order mark) is quoted, with inner
// double quotes doubled.
void AppendCell(std::string& out, std::string_view cell);

// The file text of a grid (UTF-8, CR LF line ends). Throws FileError when a
// cell holds a line break, which no table file can keep.
std::string FormatTable(const TableGrid& grid);

// Reads a table file into a grid. Throws FileError naming the file and the
// reason when the file cannot be read or holds fewer than two lines.
// The file is read in chunks of `chunkBytes` (tests use tiny chunks).
TableGrid ReadTableFile(const std::string& utf8Path, size_t chunkBytes = 256 * 1024);

// Replaces `grid` with the file's table. On any error the grid is left as
// it was.
void LoadTable(TableGrid& grid, const std::string& utf8Path);

// Writes every row of the grid to the file in the system's 8-bit code page
// without a byte-order mark. A failed save leaves the old file whole.
void SaveTable(const TableGrid& grid, const std::string& utf8Path);

}  // namespace quillon
