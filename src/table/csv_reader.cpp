#include "table/csv_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillon {

namespace {

// What ends an unquoted field: the comma and the line ends.
struct StopBytes {
  bool plain[256] = {};  // in an unquoted field
  constexpr StopBytes() {
    plain[static_cast<unsigned char>(',')] = true;
    plain[static_cast<unsigned char>('\r')] = true;
    plain[static_cast<unsigned char>('\n')] = true;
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

CsvReader::CsvReader(std::string_view text) {
  Continue(text, true);
  if (text_.find_first_not_of("\r\n", pos_) == std::string_view::npos) throw CsvError(1, "the file is empty");
}

void CsvReader::CheckBytes(size_t from) const {
  const size_t found = FindBinaryByte(text_.substr(from));
  if (found == std::string_view::npos) return;
  const size_t binary = from + found;
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text_[binary]));
  // Lines from the reading position, which starts a line.
  const int line = line_ + LineAt(text_.substr(pos_), binary - pos_) - 1;
  throw CsvError(line, std::string("the file holds binary content (a byte ") + byte + ")");
}

void CsvReader::Continue(std::string_view piece, bool last) {
  // The bytes carried over were checked with the previous piece.
  const size_t checked = text_.size() - pos_;
  text_ = piece;
  pos_ = 0;
  last_ = last;
  if (!started_) {
    // A byte-order mark may still be cut by the piece's end.
    if (text_.size() < 3 && !last_ && std::string_view("\xEF\xBB\xBF").starts_with(text_)) return;
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    started_ = true;
  }
  CheckBytes(std::max(pos_, checked));
}

void CsvReader::CountLines(size_t from, size_t to) {
  const char* const base = text_.data();
  if (!std::memchr(base + from, '\n', to - from) && !std::memchr(base + from, '\r', to - from)) return;
  for (size_t i = from; i < to; ++i) {
    if (base[i] == '\n' || (base[i] == '\r' && (i + 1 >= text_.size() || base[i + 1] != '\n'))) ++line_;
  }
}

CsvReader::Span CsvReader::ReadField(std::string& rebuilt) {
  const size_t n = text_.size();
  Span span{pos_, pos_, false};
  const bool quoted = pos_ < n && text_[pos_] == '"';
  if (quoted) {
    const int openLine = line_;
    size_t from = pos_ + 1;  // where the text not yet taken begins
    for (;;) {
      const void* quote = std::memchr(text_.data() + from, '"', n - from);
      // A quote at the piece's end may be the first of a pair.
      if (!last_ && (!quote || static_cast<const char*>(quote) + 1 == text_.data() + n)) {
        incomplete_ = true;
        return span;
      }
      if (!quote) {
        throw CsvError(openLine, "a quoted field that opens on this line is not closed before the end of the file");
      }
      const size_t q = static_cast<size_t>(static_cast<const char*>(quote) - text_.data());
      CountLines(from, q);
      if (q + 1 < n && text_[q + 1] == '"') {
        // A doubled quote: the field is rebuilt, the pair read as one quote.
        if (!span.rebuilt) span = {rebuilt.size(), rebuilt.size(), true};
        rebuilt.append(text_.data() + from, q - from);
        rebuilt.push_back('"');
        from = q + 2;
        continue;
      }
      if (span.rebuilt) {
        rebuilt.append(text_.data() + from, q - from);
        span.end = rebuilt.size();
      } else {
        span = {from, q, false};
      }
      pos_ = q + 1;
      break;
    }
  }
  // Unquoted text, or text after the closing quote, up to the next comma or
  // line end.
  const size_t start = pos_;
  while (pos_ < n && !kStops.plain[static_cast<unsigned char>(text_[pos_])]) ++pos_;
  // The field, or a CR LF, may go on in the next piece.
  if (!last_ && (pos_ + 1 >= n)) {
    incomplete_ = true;
    return span;
  }
  if (!quoted) {
    span.end = pos_;
  } else if (pos_ > start) {
    if (!span.rebuilt) {
      const size_t begin = rebuilt.size();
      rebuilt.append(text_.data() + span.begin, span.end - span.begin);
      span = {begin, 0, true};
    }
    rebuilt.append(text_.data() + start, pos_ - start);
    span.end = rebuilt.size();
  }
  return span;
}

bool CsvReader::Next(CsvRecord& record) {
  if (!started_) return false;
  const size_t n = text_.size();
  // Empty lines hold no record. A CR at the piece's end may be half of a
  // CR LF.
  while (pos_ < n && (text_[pos_] == '\r' || text_[pos_] == '\n')) {
    if (text_[pos_] == '\r' && pos_ + 1 >= n && !last_) return false;
    if (text_[pos_] == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }
  if (pos_ >= n) {
    if (last_ && !anyRecord_) throw CsvError(1, "the file is empty");
    return false;
  }

  const size_t recordStart = pos_;
  const int recordLine = line_;
  record.line = line_;
  record.rebuilt.clear();
  spans_.clear();
  for (;;) {
    spans_.push_back(ReadField(record.rebuilt));
    if (incomplete_) {
      // Read again, whole, from the next piece.
      incomplete_ = false;
      pos_ = recordStart;
      line_ = recordLine;
      return false;
    }
    if (pos_ < n && text_[pos_] == ',') {
      ++pos_;
      if (pos_ < n) continue;
      // A comma at the very end of the text adds one more empty field.
      spans_.push_back({pos_, pos_, false});
      record.text = text_.substr(recordStart);
      break;
    }
    // The line ends (or the text).
    record.text = text_.substr(recordStart, pos_ - recordStart);
    if (pos_ < n) {
      if (text_[pos_] == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
      ++line_;
    }
    break;
  }
  anyRecord_ = true;
  // The views, once the rebuilt text no longer moves.
  record.fields.resize(spans_.size());
  const std::string_view rebuilt(record.rebuilt);
  for (size_t i = 0; i < spans_.size(); ++i) {
    const Span& sp = spans_[i];
    record.fields[i] = (sp.rebuilt ? rebuilt : text_).substr(sp.begin, sp.end - sp.begin);
  }
  return true;
}

std::vector<CsvFields> ReadCsvRecords(std::string_view text) {
  CsvReader reader(text);
  std::vector<CsvFields> records;
  CsvRecord record;
  while (reader.Next(record)) {
    records.push_back({record.line, std::vector<std::string>(record.fields.begin(), record.fields.end())});
  }
  return records;
}

}  // namespace quillon
