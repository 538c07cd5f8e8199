#include "table/csv_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillon {

namespace {

// What stops the copying of a run of field characters: the ends of a field
// or line, and the double quote.
struct StopBytes {
  bool plain[256] = {};   // in an unquoted field
  bool quoted[256] = {};  // in a quoted field
  constexpr StopBytes() {
    plain[static_cast<unsigned char>(',')] = true;
    plain[static_cast<unsigned char>('\r')] = true;
    plain[static_cast<unsigned char>('\n')] = true;
    quoted[static_cast<unsigned char>('"')] = true;
    quoted[static_cast<unsigned char>('\r')] = true;
    quoted[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr StopBytes kStops;

// Control bytes that no text holds: all below 32 but tab, LF and CR.
bool IsBinaryByte(unsigned char c) { return c < 32 && c != '\t' && c != '\n' && c != '\r'; }

// The position of the first binary byte, or npos. Eight bytes at a time
// while none of them is below 32.
size_t FindBinaryByte(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  for (;;) {
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      // A byte below 0x20 sets its high bit in (w - 0x20..) & ~w.
      if (((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    const size_t end = std::min(n, i + 8);
    for (; i < end; ++i) {
      if (IsBinaryByte(static_cast<unsigned char>(text[i]))) return i;
    }
    if (i >= n) return std::string_view::npos;
  }
}

// The 1-based line of a position: CR LF, CR and LF each end a line.
int LineAt(std::string_view text, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

}  // namespace

CsvError::CsvError(int line, std::string reason)
    : FileError("line " + std::to_string(line) + ": " + reason), line_(line), reason_(std::move(reason)) {}

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  if (text_.find_first_not_of("\r\n") == std::string_view::npos) throw CsvError(1, "the file is empty");
  const size_t binary = FindBinaryByte(text_);
  if (binary != std::string_view::npos) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text_[binary]));
    throw CsvError(LineAt(text_, binary), std::string("the file holds binary content (a byte ") + byte + ")");
  }
}

void CsvReader::ReadQuoted(std::string& field) {
  const int openLine = line_;
  const size_t n = text_.size();
  ++pos_;  // the opening quote
  for (;;) {
    const size_t start = pos_;
    while (pos_ < n && !kStops.quoted[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    field.append(text_.substr(start, pos_ - start));
    if (pos_ >= n) {
      throw CsvError(openLine, "a quoted field that opens on this line is not closed before the end of the file");
    }
    const char c = text_[pos_];
    if (c == '"') {
      if (pos_ + 1 < n && text_[pos_ + 1] == '"') {
        field.push_back('"');
        pos_ += 2;
        continue;
      }
      ++pos_;
      return;
    }
    // A line break inside the field is kept as it is written.
    const bool crlf = c == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n';
    field.append(text_.substr(pos_, crlf ? 2 : 1));
    pos_ += crlf ? 2 : 1;
    ++line_;
  }
}

void CsvReader::ReadPlain(std::string& field) {
  const size_t n = text_.size();
  const size_t start = pos_;
  while (pos_ < n && !kStops.plain[static_cast<unsigned char>(text_[pos_])]) ++pos_;
  field.append(text_.substr(start, pos_ - start));
}

bool CsvReader::Next(CsvRecord& record) {
  const size_t n = text_.size();
  // Empty lines hold no record.
  while (pos_ < n && (text_[pos_] == '\r' || text_[pos_] == '\n')) {
    if (text_[pos_] == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }
  if (pos_ >= n) return false;

  record.line = line_;
  size_t count = 0;
  for (;;) {
    if (count == record.fields.size()) record.fields.emplace_back();
    std::string& field = record.fields[count++];
    field.clear();
    if (text_[pos_] == '"') ReadQuoted(field);
    ReadPlain(field);
    if (pos_ < n && text_[pos_] == ',') {
      ++pos_;
      if (pos_ >= n) {
        // A comma at the very end of the text adds one more empty field.
        if (count == record.fields.size()) record.fields.emplace_back();
        record.fields[count++].clear();
        break;
      }
      continue;
    }
    // The line ends (or the text).
    if (pos_ < n) {
      if (text_[pos_] == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
      ++line_;
    }
    break;
  }
  record.fields.resize(count);
  return true;
}

std::vector<CsvRecord> ReadCsvRecords(std::string_view text) {
  CsvReader reader(text);
  std::vector<CsvRecord> records;
  CsvRecord record;
  while (reader.Next(record)) records.push_back(record);
  return records;
}

}  // namespace quillon
