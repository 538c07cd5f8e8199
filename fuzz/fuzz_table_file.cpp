// The table file reader: decoding, line and field splitting, the whole
// ReadTableFile path for a share of the inputs, and the write/read round
// trip of cells.
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"
#include "table/table_file.h"
#include "table/table_grid.h"

namespace {

using namespace quillon;

bool IsValidUtf8(std::string_view s) { return platform::ValidUtf8Prefix(s) == s.size(); }

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// The field rules written out character by character, to hold the
// optimised splitter against.
std::vector<std::string> ReferenceFields(std::string_view line) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; };
  std::vector<std::string> out;
  const size_t n = line.size();
  size_t p = 0;
  while (p < n && blank(line[p])) ++p;
  while (p < n) {
    std::string field;
    if (line[p] == '"') {
      ++p;
      while (p < n) {
        if (line[p] == '"') {
          if (p + 1 < n && line[p + 1] == '"') {
            field.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        field.push_back(line[p++]);
      }
    } else {
      while (p < n && line[p] != ',' && !blank(line[p])) field.push_back(line[p++]);
    }
    out.push_back(std::move(field));
    while (p < n && blank(line[p])) ++p;
    if (p < n && line[p] == ',') {
      if (p + 1 == n) out.emplace_back();
      ++p;
      while (p < n && blank(line[p])) ++p;
    }
  }
  return out;
}

// The lines must cover the text in order, each followed by exactly one line
// end (CR LF, CR or LF), the last one possibly by none.
void CheckLines(std::string_view text, const std::vector<std::string_view>& lines) {
  size_t pos = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    FUZZ_CHECK(line.data() == text.data() + pos);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
    pos += line.size();
    if (text.substr(pos, 2) == "\r\n") {
      pos += 2;
    } else if (pos < text.size()) {
      FUZZ_CHECK(text[pos] == '\r' || text[pos] == '\n');
      ++pos;
    } else {
      FUZZ_CHECK(i + 1 == lines.size());
    }
  }
  FUZZ_CHECK(pos == text.size());
}

// The rows a reader must produce from decoded text: one per line, the first
// seven fields of each.
std::vector<TableRow> RowsOf(std::string_view decoded) {
  std::vector<TableRow> rows;
  std::vector<std::string> fields;
  for (std::string_view line : SplitLines(decoded)) {
    SplitFields(line, fields, TableRow::kCols);
    TableRow& row = rows.emplace_back();
    row.Clear();
    for (size_t c = 0; c < fields.size(); ++c) row.PushCell(c, fields[c]);
    row.FinishCells(fields.size());
  }
  return rows;
}

// Valid UTF-8 to UTF-16 with a byte-order mark.
std::string EncodeUtf16(std::string_view utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// One file per process for the file path: a memory file where there is one,
// else a file in the temporary folder.
class ScratchFile {
 public:
  ScratchFile() {
#ifdef __linux__
    fd_ = ::memfd_create("quillon-fuzz", MFD_CLOEXEC);
    if (fd_ >= 0) {
      path_ = "/proc/self/fd/" + std::to_string(fd_);
      if (::access(path_.c_str(), R_OK) == 0) return;
      ::close(fd_);
      fd_ = -1;
    }
#endif
    file_ = std::filesystem::temp_directory_path() /
            ("quillon-fuzz-table-" + std::to_string(std::random_device{}()) + ".csv");
    const std::u8string utf8 = file_.u8string();
    path_.assign(utf8.begin(), utf8.end());
  }
  ~ScratchFile() {
#ifdef __linux__
    if (fd_ >= 0) {
      ::close(fd_);
      return;
    }
#endif
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }

  // Replaces the file's contents; answers its path (UTF-8).
  const std::string& Write(std::string_view bytes) {
#ifdef __linux__
    if (fd_ >= 0) {
      if (::ftruncate(fd_, 0) != 0) std::abort();
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
      }
      return path_;
    }
#endif
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
    return path_;
  }

 private:
  int fd_ = -1;
  std::filesystem::path file_;
  std::string path_;
};

// ReadTableFile (in chunks of `chunk` bytes) and LoadTable on `bytes` must
// give `expected`, or FileError when it has fewer than two rows.
void CheckFileRead(std::string_view bytes, const std::vector<TableRow>& expected, size_t chunk) {
  static ScratchFile file;
  const std::string& path = file.Write(bytes);
  try {
    const TableGrid grid = ReadTableFile(path, chunk);
    FUZZ_CHECK(expected.size() >= 2);
    FUZZ_CHECK(grid.Rows() == expected);
  } catch (const FileError&) {
    FUZZ_CHECK(expected.size() < 2);
  }
  TableGrid grid(3);
  grid.SetCell(col_name, 1, "kept");
  const TableGrid before = grid;
  try {
    LoadTable(grid, path);
    FUZZ_CHECK(grid.Rows() == expected);
  } catch (const FileError&) {
    FUZZ_CHECK(expected.size() < 2);
    FUZZ_CHECK(grid.Rows() == before.Rows());
  }
}

// Whether the 8-bit code page is UTF-8, so that any text survives it.
#ifdef _WIN32
constexpr bool kUtf8CodePage = false;
#else
constexpr bool kUtf8CodePage = true;
#endif

// FormatTable of a grid without line breaks in its cells, saved the way
// SaveTable does (where the code page may lack characters: with a UTF-8
// byte-order mark instead), reads back as the same cells.
void CheckRoundTrip(const TableGrid& grid, bool throughFile, size_t chunk) {
  const std::string text = FormatTable(grid);
  FUZZ_CHECK(IsValidUtf8(text));
  const std::string file = kUtf8CodePage ? platform::Utf8ToAnsi(text) : "\xEF\xBB\xBF" + text;
  FUZZ_CHECK(RowsOf(DecodeTableText(file)) == grid.Rows());
  if (throughFile) CheckFileRead(file, grid.Rows(), chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const uint64_t hash = Fnv1a(bytes);
  // About one input in four also goes through a file.
  const bool throughFile = hash % 4 == 0;
  static constexpr size_t kChunks[] = {1, 2, 3, 5, 7, 16, 64, 4096, 256 * 1024};
  size_t chunk = kChunks[(hash >> 8) % std::size(kChunks)];
  if (size > 2048 && chunk < 64) chunk = 64;

  // Decoding.
  const std::string decoded = DecodeTableText(std::string(bytes));
  FUZZ_CHECK(IsValidUtf8(decoded));
  if (kUtf8CodePage && IsValidUtf8(bytes) && bytes.substr(0, 2) != "\xFF\xFE" && bytes.substr(0, 2) != "\xFE\xFF" &&
      bytes.substr(0, 3) != "\xEF\xBB\xBF") {
    FUZZ_CHECK(decoded == bytes);
  }
  FUZZ_CHECK(DecodeTableText("\xEF\xBB\xBF" + decoded) == decoded);
  FUZZ_CHECK(DecodeTableText(EncodeUtf16(decoded, false)) == decoded);
  FUZZ_CHECK(DecodeTableText(EncodeUtf16(decoded, true)) == decoded);

  // Lines and fields, on the raw bytes and on the decoded text.
  for (std::string_view text : {bytes, std::string_view(decoded)}) {
    const std::vector<std::string_view> lines = SplitLines(text);
    CheckLines(text, lines);
    std::vector<std::string> limited;
    for (std::string_view line : lines) {
      const std::vector<std::string> fields = SplitFields(line);
      FUZZ_CHECK(fields == ReferenceFields(line));
      const size_t max = line.empty() ? 0 : static_cast<unsigned char>(line[0]) % 9;
      SplitFields(line, limited, max);
      FUZZ_CHECK(limited.size() == std::min(max, fields.size()));
      FUZZ_CHECK(std::equal(limited.begin(), limited.end(), fields.begin()));
    }
  }

  // The whole reader.
  const std::vector<TableRow> expected = RowsOf(decoded);
  if (throughFile) CheckFileRead(bytes, expected, chunk);

  // Round trip of the fields read.
  if (!expected.empty()) {
    TableGrid grid(1);
    grid.Rows() = expected;
    CheckRoundTrip(grid, throughFile, chunk);
  }

  // Cells cut straight from the bytes (length byte, then the cell):
  // AppendCell must be read back by SplitFields whatever the bytes, and a
  // grid of them, made valid UTF-8, must survive FormatTable unless a cell
  // holds a line break.
  std::vector<TableRow> rawRows;
  bool lineBreak = false;
  for (size_t i = 0, c = 0; i < size; c = (c + 1) % TableRow::kCols) {
    const size_t len = std::min<size_t>(data[i] % 24, size - i - 1);
    const std::string_view cell = bytes.substr(i + 1, len);
    i += 1 + len;
    if (cell.find_first_of("\r\n") == std::string_view::npos) {
      std::string written;
      AppendCell(written, cell);
      FUZZ_CHECK(SplitFields(written) == (std::vector<std::string>{std::string(cell), std::string()}));
    }
    std::string text = platform::Utf8Sanitize(cell);
    lineBreak = lineBreak || text.find_first_of("\r\n") != std::string::npos;
    if (c == 0) rawRows.emplace_back();
    rawRows.back().Set(c, text);
  }
  if (!rawRows.empty()) {
    TableGrid raw(1);
    raw.Rows() = std::move(rawRows);
    if (lineBreak) {
      bool threw = false;
      try {
        FormatTable(raw);
      } catch (const FileError&) {
        threw = true;
      }
      FUZZ_CHECK(threw);
      for (TableRow& row : raw.Rows()) {
        for (size_t c = 0; c < TableRow::kCols; ++c) {
          std::string cell(row[c]);
          std::erase_if(cell, [](char ch) { return ch == '\r' || ch == '\n'; });
          row.Set(c, cell);
        }
      }
    }
    CheckRoundTrip(raw, throughFile, chunk);
  }
  return 0;
}
