#include "table/table_file.h"

#include <algorithm>
#include <cstring>

#include "platform/chunked_input.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"

namespace quillon {

namespace {

bool IsBlankOrControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// Characters that end an unquoted field: the comma and codes 1 to 32.
struct FieldStops {
  bool stop[256] = {};
  constexpr FieldStops() {
    for (int c = 1; c <= 32; ++c) stop[c] = true;
    stop[static_cast<unsigned char>(',')] = true;
  }
};
constexpr FieldStops kFieldStops;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string DecodeTableText(std::string bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
    if (platform::ValidUtf8Prefix(bytes) == bytes.size()) return bytes;
    return platform::Utf8Sanitize(bytes);
  }
  if (StartsWith(bytes, "\xFF\xFE")) return platform::Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return platform::Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  return platform::AnsiToUtf8(std::move(bytes));
}

namespace {

// Calls fn(line) for each line of the text: CR LF, a lone CR and a lone LF
// each end a line; a last line without a line end counts, a line end after
// it starts no line.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  const char* const base = text.data();
  const size_t n = text.size();
  size_t start = 0;
  while (start < n) {
    const void* lf = std::memchr(base + start, '\n', n - start);
    size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : n;
    if (const void* cr = std::memchr(base + start, '\r', end - start)) {
      end = static_cast<size_t>(static_cast<const char*>(cr) - base);
    }
    fn(text.substr(start, end - start));
    if (end < n && text[end] == '\r') ++end;
    if (end < n && text[end] == '\n') ++end;
    start = end;
  }
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

namespace {

// Calls sink(field) for each field of the line, in order. `scratch` holds
// fields that had to be rebuilt (doubled quotes); a view passed to the sink
// is valid only during the call.
template <typename Sink>
void ForEachField(std::string_view line, std::string& scratch, Sink&& sink) {
  const size_t n = line.size();
  size_t p = 0;
  auto skipBlanks = [&] {
    while (p < n && IsBlankOrControl(line[p])) ++p;
  };

  skipBlanks();
  while (p < n) {
    if (line[p] == '"') {
      ++p;
      size_t q = line.find('"', p);
      if (q == std::string_view::npos) {
        sink(line.substr(p));
        p = n;
      } else if (q + 1 >= n || line[q + 1] != '"') {
        sink(line.substr(p, q - p));
        p = q + 1;
      } else {
        // Doubled quotes inside: rebuild the field.
        scratch.clear();
        for (;;) {
          if (q == std::string_view::npos) {
            scratch.append(line.substr(p));
            p = n;
            break;
          }
          scratch.append(line.substr(p, q - p));
          p = q + 1;
          if (p < n && line[p] == '"') {
            scratch.push_back('"');
            ++p;
            q = line.find('"', p);
          } else {
            break;
          }
        }
        sink(std::string_view(scratch));
      }
    } else {
      const size_t start = p;
      while (p < n && !kFieldStops.stop[static_cast<unsigned char>(line[p])]) ++p;
      sink(line.substr(start, p - start));
    }
    skipBlanks();
    if (p < n && line[p] == ',') {
      if (p + 1 == n) sink(std::string_view());
      ++p;
      skipBlanks();
    }
  }
}

}  // namespace

void SplitFields(std::string_view line, std::vector<std::string>& out, size_t maxFields) {
  out.clear();
  std::string scratch;
  ForEachField(line, scratch, [&](std::string_view field) {
    if (out.size() < maxFields) out.emplace_back(field);
  });
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> out;
  SplitFields(line, out, static_cast<size_t>(-1));
  return out;
}

void AppendCell(std::string& out, std::string_view cell) {
  bool quote = StartsWith(cell, "\xEF\xBB\xBF");
  for (char c : cell) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || c == ',' || c == '"' || u == 127) {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out.append(cell);
    out.push_back(',');
    return;
  }
  out.push_back('"');
  for (char c : cell) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.append("\",");
}

std::string FormatTable(const TableGrid& grid) {
  std::string text;
  text.reserve(static_cast<size_t>(grid.RowCount()) * 64);
  for (int r = 0; r < grid.RowCount(); ++r) {
    const TableGrid::Row& cells = grid.RowCells(r);
    for (int c = 0; c < TableGrid::kColCount; ++c) {
      const std::string_view cell = cells[static_cast<size_t>(c)];
      if (cell.find_first_of("\r\n") != std::string_view::npos) {
        throw FileError("Row " + std::to_string(r) + ", column " + std::to_string(c) +
                        " holds a line break, which a table file cannot keep; nothing was saved.");
      }
      AppendCell(text, cell);
    }
    text.append("\r\n");
  }
  return text;
}

namespace {

// Splits one line into the cells of a new row. The line is the row's
// buffer: a field that is a piece of it is kept as a range, one that had to
// be rebuilt (doubled quotes) is appended.
void AppendRow(std::vector<TableGrid::Row>& rows, std::string_view line, std::string& scratch) {
  TableGrid::Row& row = rows.emplace_back();
  row.AssignLine(line);
  size_t c = 0;
  const char* const first = line.data();
  const char* const last = first + line.size();
  ForEachField(line, scratch, [&](std::string_view field) {
    if (c >= TableGrid::Row::kCols) return;
    if (field.data() >= first && field.data() + field.size() <= last && !field.empty()) {
      row.SetRange(c, static_cast<size_t>(field.data() - first), static_cast<size_t>(field.data() - first) + field.size());
    } else if (!field.empty()) {
      row.AppendCell(c, field);
    }
    ++c;
  });
}

}  // namespace

TableGrid ReadTableFile(const std::string& utf8Path, size_t chunkBytes) {
  // The bytes read but not yet split.
  platform::ChunkedInput input(utf8Path, chunkBytes);
  auto bytes = [&] { return input.Bytes(); };
  while (input.ReadMore() && bytes().size() < 3) {
  }
  if (!input.AtEnd() && bytes().size() < std::max<size_t>(chunkBytes, 1)) input.ReadMore();

  std::vector<TableGrid::Row> rows;
  std::string scratch;
  if (StartsWith(bytes(), "\xFF\xFE") || StartsWith(bytes(), "\xFE\xFF")) {
    // UTF-16: decode the whole file, then split it.
    while (input.ReadMore()) {
    }
    const std::string text = DecodeTableText(std::string(bytes()));
    ForEachLine(text, [&](std::string_view line) { AppendRow(rows, line, scratch); });
  } else {
    // UTF-8 or the 8-bit code page: read in chunks and split each complete
    // line as it arrives. A line is decoded by itself: no character's bytes
    // include a line end.
    // Room for as many rows as the first chunk's line length promises.
    const size_t firstLines = static_cast<size_t>(std::count(bytes().begin(), bytes().end(), '\n'));
    if (firstLines > 0) {
      const uint64_t estimate = input.SizeHint() / (bytes().size() / firstLines + 1) * 11 / 10 + 16;
      rows.reserve(static_cast<size_t>(std::min<uint64_t>(estimate, 1u << 20)));
    }
    size_t pos = StartsWith(bytes(), "\xEF\xBB\xBF") ? 3 : 0;
    const bool utf8 = pos == 3;
    // A line that is valid UTF-8 is taken as it is when the file is UTF-8
    // (by its mark, or as the code page is); in another code page only
    // when it is plain ASCII.
    const bool validIsText = utf8 || platform::kAnsiIsUtf8;
    auto takeLine = [&](std::string_view raw) {
      if (validIsText ? platform::ValidUtf8Prefix(raw) == raw.size() : IsAscii(raw)) {
        AppendRow(rows, raw, scratch);
      } else {
        const std::string decoded = utf8 ? platform::Utf8Sanitize(raw) : platform::AnsiToUtf8(raw);
        AppendRow(rows, decoded, scratch);
      }
    };
    size_t searched = 0;
    for (;;) {
      const char* base = bytes().data();
      const size_t n = bytes().size();
      const bool atEnd = input.AtEnd();
      while (pos < n) {
        // The first `searched` bytes of a line that waited for more data
        // are known to hold no line end: a long line is searched once.
        const size_t from = pos + searched;
        const void* lf = std::memchr(base + from, '\n', n - from);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : n;
        if (const void* cr = std::memchr(base + from, '\r', end - from)) {
          end = static_cast<size_t>(static_cast<const char*>(cr) - base);
        }
        // A line whose end is not in the buffer yet, or a CR that may be
        // followed by an LF in the next chunk, waits for more data.
        if (!atEnd && (end == n || (base[end] == '\r' && end + 1 == n))) {
          searched = end - pos;
          break;
        }
        takeLine(std::string_view(base + pos, end - pos));
        if (end < n && base[end] == '\r') ++end;
        if (end < n && base[end] == '\n') ++end;
        pos = end;
        searched = 0;
      }
      if (atEnd) break;
      input.Drop(pos);
      pos = 0;
      input.ReadMore();
    }
  }

  if (rows.size() < 2) {
    throw FileError("Cannot load table file \"" + utf8Path + "\": it holds " + std::to_string(rows.size()) +
                    (rows.size() == 1 ? " line" : " lines") +
                    ", but a table needs a header line and at least one parameter row.");
  }
  TableGrid grid(1);
  grid.Rows() = std::move(rows);
  return grid;
}

void LoadTable(TableGrid& grid, const std::string& utf8Path) { grid = ReadTableFile(utf8Path); }

void SaveTable(const TableGrid& grid, const std::string& utf8Path) {
  std::string text = FormatTable(grid);
  std::string bytes = platform::Utf8ToAnsi(text);
  // In an 8-bit code page the first cell may come out as the bytes of a
  // byte-order mark (in 1252 "ï»¿", "ÿþ" or "þÿ"), which the reader would
  // take as one. Such a cell is written in quotes; unquoted, it holds no
  // comma or quote and ends at the first comma.
  if ((StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) &&
      text.front() != '"') {
    const size_t comma = text.find(',');
    text = '"' + text.substr(0, comma) + '"' + text.substr(comma);
    bytes = platform::Utf8ToAnsi(text);
  }
  platform::WriteFileAtomically(utf8Path, bytes);
}

}  // namespace quillon
