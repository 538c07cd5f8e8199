#include "table/csv_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillon {

namespace {

// Control bytes that no text holds: all below 32 but tab, LF and CR.
constexpr bool IsBinaryByte(unsigned char c) { return c < 32 && c != '\t' && c != '\n' && c != '\r'; }

// What ends an unquoted field: the comma, the line ends, and a binary byte
// (which the caller refuses), so that one look at each byte does both.
struct StopBytes {
  bool plain[256] = {};  // in an unquoted field
  constexpr StopBytes() {
    for (int c = 0; c < 256; ++c) plain[c] = c == ',' || c == '\r' || c == '\n' || IsBinaryByte(c);
  }
};
constexpr StopBytes kStops;

// The position of the first stop byte in [pos, n) of `base`, or n.
size_t FindStop(const char* base, size_t pos, size_t n) {
  while (pos < n && !kStops.plain[static_cast<unsigned char>(base[pos])]) ++pos;
  return pos;
}

// Whether [p, p + n) holds a byte below 32 (tab, CR, LF or binary). Eight
// bytes at a time: a byte below 0x20 sets its high bit in
// (w - 0x20..) & ~w, and no word without one sets any.
bool HasControlByte(const char* p, size_t n) {
  auto below32 = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    return ((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) != 0;
  };
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<unsigned char>(p[i]) < 32) return true;
    }
    return false;
  }
  for (size_t i = 0; i + 8 <= n; i += 8) {
    if (below32(p + i)) return true;
  }
  // The last eight bytes, overlapping the words before: no byte-wise tail.
  return below32(p + n - 8);
}

}  // namespace

CsvError::CsvError(int line, std::string reason)
    : FileError("line " + std::to_string(line) + ": " + reason), line_(line), reason_(std::move(reason)) {}

CsvReader::CsvReader(std::string_view text) {
  Continue(text, true);
  if (text_.find_first_not_of("\r\n", pos_) == std::string_view::npos) throw CsvError(1, "the file is empty");
}

namespace {

// Counts the line ends (CR LF, CR and LF) in [from, to) of `text` into
// `line`, up to the first binary byte: its position, or npos.
size_t CountLinesUntilBinary(std::string_view text, size_t from, size_t to, int& line) {
  for (size_t i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    } else if (IsBinaryByte(c)) {
      return i;
    }
  }
  return std::string_view::npos;
}

CsvError BinaryError(int line, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return CsvError(line, std::string("the file holds binary content (a byte ") + hex + ")");
}

}  // namespace

void CsvReader::RefuseBinary(size_t pos) const { throw BinaryError(line_, static_cast<unsigned char>(text_[pos])); }

std::optional<CsvError> BinaryContentError(std::string_view text) {
  int line = 1;
  const size_t binary = CountLinesUntilBinary(text, 0, text.size(), line);
  if (binary == std::string_view::npos) return std::nullopt;
  return BinaryError(line, static_cast<unsigned char>(text[binary]));
}

void CsvReader::Continue(std::string_view piece, bool last) {
  text_ = piece;
  pos_ = 0;
  last_ = last;
  if (!started_) {
    // A byte-order mark may still be cut by the piece's end.
    if (text_.size() < 3 && !last_ && std::string_view("\xEF\xBB\xBF").starts_with(text_)) return;
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    started_ = true;
  }
}

void CsvReader::TakeQuotedText(size_t from, size_t to) {
  if (!HasControlByte(text_.data() + from, to - from)) return;
  const size_t binary = CountLinesUntilBinary(text_, from, to, line_);
  if (binary != std::string_view::npos) RefuseBinary(binary);
}

CsvReader::Span CsvReader::ReadField(std::string& rebuilt) {
  const size_t n = text_.size();
  Span span{pos_, pos_, false};
  const bool quoted = pos_ < n && text_[pos_] == '"';
  if (quoted) {
    const int openLine = line_;
    const size_t open = pos_ + 1;
    size_t from = open;  // where the text not yet taken begins
    for (;;) {
      const void* quote = std::memchr(text_.data() + from, '"', n - from);
      // A quote at the piece's end may be the first of a pair.
      if (!last_ && (!quote || static_cast<const char*>(quote) + 1 == text_.data() + n)) {
        incomplete_ = true;
        return span;
      }
      if (!quote) {
        // Binary content is the better reason for a file that is no text.
        TakeQuotedText(open, n);
        throw CsvError(openLine, "a quoted field that opens on this line is not closed before the end of the file");
      }
      const size_t q = static_cast<size_t>(static_cast<const char*>(quote) - text_.data());
      if (q + 1 < n && text_[q + 1] == '"') {
        // A doubled quote: the field is rebuilt, the pair read as one quote.
        if (!span.rebuilt) span = {rebuilt.size(), rebuilt.size(), true};
        rebuilt.append(text_.data() + from, q - from);
        rebuilt.push_back('"');
        from = q + 2;
        continue;
      }
      // The field's line breaks are counted, and its bytes checked, once
      // it is closed.
      TakeQuotedText(open, q);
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
  pos_ = FindStop(text_.data(), pos_, n);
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
  record.fields.clear();
  rebuiltFields_.clear();
  const char* const base = text_.data();
  const bool more = !last_;  // whether the text may go on in a next piece
  std::vector<std::string_view>& fields = record.fields;
  // The position is kept in a local: a member would be stored to memory
  // after every field, since the text's bytes may alias it.
  size_t pos = pos_;
  for (;;) {
    if (pos < n && base[pos] != '"') {
      const size_t begin = pos;
      pos = FindStop(base, pos, n);
      // The field, or a CR LF, may go on in the next piece.
      if (more && pos + 1 >= n) incomplete_ = true;
      fields.emplace_back(base + begin, pos - begin);
    } else {
      pos_ = pos;
      const Span span = ReadField(record.rebuilt);
      pos = pos_;
      if (span.rebuilt) {
        // Its view is made once the rebuilt text no longer moves.
        rebuiltFields_.push_back({fields.size(), span});
        fields.emplace_back();
      } else {
        fields.emplace_back(base + span.begin, span.end - span.begin);
      }
    }
    if (incomplete_) {
      // Read again, whole, from the next piece.
      incomplete_ = false;
      pos_ = recordStart;
      line_ = recordLine;
      return false;
    }
    if (pos < n && base[pos] == ',') {
      ++pos;
      if (pos < n) continue;
      // A comma at the very end of the text adds one more empty field.
      fields.emplace_back(base + pos, 0);
      record.text = text_.substr(recordStart);
      record.lineBreaks = line_ != recordLine;
      break;
    }
    // The line ends (or the text), unless the field stopped at a binary
    // byte.
    if (pos < n && base[pos] != '\r' && base[pos] != '\n') RefuseBinary(pos);
    record.text = text_.substr(recordStart, pos - recordStart);
    record.lineBreaks = line_ != recordLine;
    if (pos < n) {
      if (base[pos] == '\r' && pos + 1 < n && base[pos + 1] == '\n') ++pos;
      ++pos;
      ++line_;
    }
    break;
  }
  pos_ = pos;
  anyRecord_ = true;
  // The views into the rebuilt text, which no longer moves.
  const std::string_view rebuilt(record.rebuilt);
  for (const auto& [index, span] : rebuiltFields_) record.fields[index] = rebuilt.substr(span.begin, span.end - span.begin);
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
