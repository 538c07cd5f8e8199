#include "table/device_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/chunked_input.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "table/csv_reader.h"
#include "table/table_file.h"

namespace quillon {

namespace {

// The columns read; the rest of a line is ignored.
enum Column : int {
  kManufacturer,
  kDevice,
  kSection,
  kName,
  kDescription,
  kCcMsb,
  kCcLsb,
  kCcMin,
  kCcMax,
  kCcDefault,
  kNrpnMsb,
  kNrpnLsb,
  kNrpnMin,
  kNrpnMax,
  kNrpnDefault,
  kUsage,
  kColumnCount
};

constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "manufacturer",   "device",         "section",          "parameter_name", "parameter_description",
    "cc_msb",         "cc_lsb",         "cc_min_value",     "cc_max_value",   "cc_default_value",
    "nrpn_msb",       "nrpn_lsb",       "nrpn_min_value",   "nrpn_max_value", "nrpn_default_value",
    "usage"};

constexpr int64_t k7BitMax = 127;
constexpr int64_t k14BitMax = 16383;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  if (s.empty() || (!IsBlank(s.front()) && !IsBlank(s.back()))) return s;
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A whole number's decimal text, made without an allocation.
class Decimal {
 public:
  explicit Decimal(int64_t v) : size_(static_cast<size_t>(std::to_chars(text_, text_ + sizeof text_, v).ptr - text_)) {}
  operator std::string_view() const { return {text_, size_}; }

 private:
  char text_[24];
  size_t size_;
};

// Appends the text with each line break (CR LF, CR or LF) made one blank
// and blanks at both ends removed: a cell of a table file holds no line
// break.
// `mayBreak` false tells that the text holds no line break.
void AppendOneLine(std::string& out, std::string_view s, bool mayBreak = true) {
  s = Trim(s);
  // Two byte searches: find_first_of would run one search per character.
  // An empty view may have no data pointer, which memchr must not get.
  if (!mayBreak || s.empty() ||
      (!std::memchr(s.data(), '\n', s.size()) && !std::memchr(s.data(), '\r', s.size()))) {
    out.append(s);
    return;
  }
  const size_t start = out.size();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  // A line break next to the ends leaves a blank there.
  while (out.size() > start && IsBlank(out.back())) out.pop_back();
  size_t lead = start;
  while (lead < out.size() && IsBlank(out[lead])) ++lead;
  out.erase(start, lead - start);
}

std::string OneLine(std::string_view s) {
  std::string out;
  AppendOneLine(out, s);
  return out;
}

// One line's fields by column, looked up once; a column the file lacks, or
// a line too short for it, reads as empty.
class Fields {
 public:
  // Pointers, each set here: an array of views would first be zeroed
  // whole, which costs more than the lookups.
  Fields(const std::array<int, kColumnCount>& index, const CsvRecord& record) {
    static constexpr std::string_view kEmpty;
    const size_t n = record.fields.size();
    for (size_t c = 0; c < kColumnCount; ++c) {
      const int i = index[c];
      fields_[c] = i >= 0 && static_cast<size_t>(i) < n ? &record.fields[static_cast<size_t>(i)] : &kEmpty;
    }
  }
  std::string_view operator[](Column c) const { return *fields_[static_cast<size_t>(c)]; }

 private:
  const std::string_view* fields_[kColumnCount];
};

// A number field: not set (empty or blanks), a whole number, or neither.
struct Number {
  enum State { kAbsent, kValue, kBad } state = kAbsent;
  int64_t value = 0;
};

Number ReadNumber(std::string_view text) {
  // Most fields are empty or digits alone.
  if (text.size() <= 9) {
    int64_t v = 0;
    size_t k = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) v = v * 10 + (text[k] - '0');
    if (k == text.size()) return text.empty() ? Number{} : Number{Number::kValue, v};
  }
  text = Trim(text);
  if (text.empty()) return {};
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return {Number::kBad, 0};
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {Number::kBad, 0};
    // Beyond any range read here: keep it large without overflowing.
    v = std::min<int64_t>(v * 10 + (c - '0'), int64_t{1} << 40);
  }
  return {Number::kValue, negative ? -v : v};
}

// Why a number field of column `c` is not a whole number 0..limit. Kept
// out of line, so that the check that calls it stays small.
[[gnu::noinline, gnu::cold]] std::string OutOfRange(Column c, const Number& n, int64_t limit) {
  const std::string name(kColumnNames[static_cast<size_t>(c)]);
  if (n.state == Number::kBad) return name + " is not a whole number";
  if (n.value < 0) return name + " below 0";
  return name + " above " + std::to_string(limit);
}

// Reads a field that must be a whole number 0..limit; on failure `reason`
// names the column and what is wrong.
inline bool ReadInRange(const Fields& f, Column c, int64_t limit, Number& out, std::string& reason) {
  out = ReadNumber(f[c]);
  if (out.state == Number::kAbsent || (out.state == Number::kValue && out.value >= 0 && out.value <= limit)) {
    return true;
  }
  reason = OutOfRange(c, out, limit);
  return false;
}

// True for "12: label", "0-63: label", "0 - 63 = label", "0..63: label".
bool IsStateEntry(std::string_view e) {
  size_t p = 0;
  auto digits = [&] {
    const size_t from = p;
    while (p < e.size() && e[p] >= '0' && e[p] <= '9') ++p;
    return p > from;
  };
  auto blanks = [&] {
    while (p < e.size() && IsBlank(e[p])) ++p;
  };
  if (!digits()) return false;
  blanks();
  for (std::string_view dash : {std::string_view("-"), std::string_view(".."), std::string_view("\xE2\x80\x93")}) {
    if (e.substr(p, dash.size()) == dash) {
      p += dash.size();
      blanks();
      if (!digits()) return false;
      blanks();
      break;
    }
  }
  if (p >= e.size() || (e[p] != ':' && e[p] != '=')) return false;
  return !Trim(e.substr(p + 1)).empty();
}

// True when the usage text is a list of exactly two states, separated by
// ";" or line breaks.
bool NamesTwoStates(std::string_view usage) {
  int states = 0;
  size_t start = 0;
  while (start <= usage.size()) {
    size_t end = start;
    while (end < usage.size() && usage[end] != ';' && usage[end] != '\r' && usage[end] != '\n') ++end;
    const std::string_view entry = Trim(usage.substr(start, end - start));
    if (!entry.empty()) {
      if (!IsStateEntry(entry)) return false;
      ++states;
    }
    start = end + 1;
  }
  return states == 2;
}

// The skips by reason, in order of first appearance.
void AddSkip(std::vector<DeviceMapSkip>& skips, std::string reason, int line) {
  auto it = std::find_if(skips.begin(), skips.end(), [&](const DeviceMapSkip& s) { return s.reason == reason; });
  if (it == skips.end()) {
    skips.push_back({std::move(reason), 0, {}});
    it = skips.end() - 1;
  }
  ++it->count;
  if (it->lines.size() < kSkipLinesKept) it->lines.push_back(line);
}

// The value columns of one address: checked, then the row's Max, Value and
// Edit. False with `reason` when a number is out of range.
struct ValueColumns {
  Column min, max, def;
};
struct RowValues {
  int64_t max = 0;
  int64_t value = 0;
  std::string_view edit;
  t_edit_type editType = et_none;
};

// What a row's Send and Number cells say, as text and as its record has it.
struct RowAddress {
  std::string_view type;
  t_send_type sendType = st_cc;
  int32_t number = 0;
};

bool ReadValues(const Fields& f, ValueColumns cols, int64_t limit, int64_t defaultMax, bool twoStates,
                RowValues& out, std::string& reason) {
  Number min, max, def;
  if (!ReadInRange(f, cols.min, limit, min, reason) || !ReadInRange(f, cols.max, limit, max, reason) ||
      !ReadInRange(f, cols.def, limit, def, reason)) {
    return false;
  }
  const int64_t lo = min.state == Number::kValue ? min.value : 0;
  out.max = max.state == Number::kValue ? max.value : defaultMax;
  out.value = def.state == Number::kValue ? def.value : lo;
  if (lo > out.max || out.value > out.max) {
    reason = std::string(kColumnNames[static_cast<size_t>(lo > out.max ? cols.min : cols.def)]) + " above " +
             std::string(kColumnNames[static_cast<size_t>(cols.max)]);
    return false;
  }
  if (twoStates || (lo == 0 && out.max == 1)) {
    out.edit = "Button";
    out.editType = et_button;
  } else if (out.max - lo + 1 <= 16) {
    out.edit = "Numeric";
    out.editType = et_none;
  } else {
    out.edit = "Track";
    out.editType = et_track;
  }
  return true;
}

// The controller address of a line; false with `reason` when out of range.
bool ControllerRow(const Fields& f, bool twoStates, RowAddress& address, RowValues& values, std::string& reason) {
  Number msb, lsb;
  if (!ReadInRange(f, kCcMsb, k7BitMax, msb, reason) || !ReadInRange(f, kCcLsb, k7BitMax, lsb, reason)) return false;
  const bool wide = lsb.state == Number::kValue;
  if (wide && msb.value > 31) {
    reason = "14-bit controller above 31";
    return false;
  }
  if (wide && lsb.value != msb.value + 32) {
    reason = "cc_lsb not cc_msb + 32";
    return false;
  }
  address = wide ? RowAddress{"CC14", st_cc14, static_cast<int32_t>(msb.value)}
                 : RowAddress{"CC", st_cc, static_cast<int32_t>(msb.value)};
  const int64_t limit = wide ? k14BitMax : k7BitMax;
  return ReadValues(f, {kCcMin, kCcMax, kCcDefault}, limit, limit, twoStates, values, reason);
}

// The NRPN address of a line; false with `reason` when out of range.
bool NrpnRow(const Fields& f, bool twoStates, RowAddress& address, RowValues& values, std::string& reason) {
  Number msb, lsb;
  if (!ReadInRange(f, kNrpnMsb, k7BitMax, msb, reason) || !ReadInRange(f, kNrpnLsb, k7BitMax, lsb, reason)) {
    return false;
  }
  if (!ReadValues(f, {kNrpnMin, kNrpnMax, kNrpnDefault}, k14BitMax, k7BitMax, twoStates, values, reason)) {
    return false;
  }
  const int64_t l = lsb.state == Number::kValue ? lsb.value : 0;
  const auto nrpn = static_cast<int32_t>(msb.value << 8 | l);
  address = values.max > k7BitMax ? RowAddress{"NRPN14", st_nrpn14, nrpn} : RowAddress{"NRPN", st_nrpn, nrpn};
  return true;
}

// The Number cell of an address: a controller in decimal, an NRPN as
// "$MMLL" (two hexadecimal digits for each byte).
class AddressText {
 public:
  explicit AddressText(const RowAddress& a) {
    if (a.sendType != st_nrpn && a.sendType != st_nrpn14) {
      size_ = static_cast<size_t>(std::to_chars(text_, text_ + sizeof text_, a.number).ptr - text_);
      return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const unsigned n = static_cast<unsigned>(a.number);
    text_[0] = '$';
    text_[1] = kHex[n >> 12 & 15];
    text_[2] = kHex[n >> 8 & 15];
    text_[3] = kHex[n >> 4 & 15];
    text_[4] = kHex[n & 15];
    size_ = 5;
  }
  operator std::string_view() const { return {text_, size_}; }

 private:
  char text_[12];
  size_t size_;
};

[[noreturn]] void Refuse(std::string_view fileName, int line, std::string_view reason) {
  throw FileError("Cannot import device map \"" + std::string(fileName) + "\": line " + std::to_string(line) + ": " +
                  std::string(reason) + ".");
}

// The text of the file's bytes: as they are when they are UTF-8 (with or
// without a byte-order mark), else decoded.
std::string_view TextOf(std::string_view bytes, std::string& storage) {
  const size_t mark = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const bool utf16 = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
  if (!utf16 && platform::ValidUtf8Prefix(bytes.substr(mark)) == bytes.size() - mark) return bytes;
  storage = DecodeTableText(std::string(bytes));
  return storage;
}

}  // namespace

namespace {

// A first line that is no header of a map. The file may be no text at all
// (an image starts with a line of its own), so the caller first looks for
// binary content near the start, the more telling reason.
struct HeaderRefused {
  int line;
  std::string_view reason;
};

// How far from the start a refused header looks for binary content.
constexpr size_t kSniffBytes = 64 * 1024;

[[noreturn]] void RefuseHeader(std::string_view fileName, std::string_view head, const HeaderRefused& refused) {
  if (const std::optional<CsvError> binary = BinaryContentError(head.substr(0, kSniffBytes))) {
    Refuse(fileName, binary->Line(), binary->Reason());
  }
  Refuse(fileName, refused.line, refused.reason);
}


// Makes the table of a map's records as they are read: the header first,
// then the parameters.
class MapBuilder {
 public:
  explicit MapBuilder(std::string_view fileName) : fileName_(fileName) {
    result_.grid.Rows().front() = TableRow{"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    result_.items.resize(1);
    ParseRow(result_.grid, 0, result_.items);
    index_.fill(-1);
  }

  // Room for about `rows` rows.
  void Reserve(size_t rows) {
    result_.grid.Rows().reserve(rows);
    result_.items.reserve(rows);
  }

  void Take(const CsvRecord& record) {
    if (!header_) {
      TakeHeader(record);
    } else if (!std::all_of(record.fields.begin(), record.fields.end(),
                            [](std::string_view s) { return Trim(s).empty(); })) {
      TakeParameter(record);
    }
  }

  // The result once every record was taken; `endLine` is the line the
  // reading ended on.
  DeviceMapImport Finish(int endLine) {
    if (result_.parameters == 0) Refuse(fileName_, endLine, "the file holds no parameter below its header");
    if (result_.grid.RowCount() == 1) {
      Refuse(fileName_, result_.skips.front().lines.front(),
             "no parameter gives a table row: " + result_.SkipsText());
    }
    return std::move(result_);
  }

 private:
  void TakeHeader(const CsvRecord& record) {
    header_ = true;
    for (size_t i = 0; i < record.fields.size(); ++i) {
      const std::string_view name = Trim(record.fields[i]);
      for (size_t c = 0; c < kColumnCount; ++c) {
        if (index_[c] < 0 && EqualsIgnoringCase(name, kColumnNames[c])) index_[c] = static_cast<int>(i);
      }
    }
    if (index_[kName] < 0) throw HeaderRefused{record.line, "the header has no parameter_name column"};
    if (index_[kCcMsb] < 0 && index_[kNrpnMsb] < 0) {
      throw HeaderRefused{record.line, "the header has neither a cc_msb nor an nrpn_msb column"};
    }
  }

  void TakeParameter(const CsvRecord& record) {
    ++result_.parameters;
    const Fields f(index_, record);
    if (result_.manufacturer.empty()) result_.manufacturer = OneLine(f[kManufacturer]);
    if (result_.device.empty()) result_.device = OneLine(f[kDevice]);

    const bool hasController = !Trim(f[kCcMsb]).empty();
    const bool hasNrpn = !Trim(f[kNrpnMsb]).empty();
    const bool mayBreak = record.lineBreaks;
    name_.clear();
    AppendOneLine(name_, f[kSection], mayBreak);
    if (!name_.empty()) name_ += ": ";
    const size_t sectionSize = name_.size();
    AppendOneLine(name_, f[kName], mayBreak);
    if (name_.size() == sectionSize || (!hasController && !hasNrpn)) {
      AddSkip(result_.skips, name_.size() == sectionSize ? "no parameter_name" : "no cc_msb or nrpn_msb", record.line);
      return;
    }
    help_.clear();
    AppendOneLine(help_, f[kDescription], mayBreak);
    const size_t descriptionSize = help_.size();
    if (descriptionSize > 0) help_.push_back(' ');
    AppendOneLine(help_, f[kUsage], mayBreak);
    if (descriptionSize > 0 && help_.size() == descriptionSize + 1) help_.pop_back();

    const bool twoStates = NamesTwoStates(f[kUsage]);
    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 0 ? !hasController : !hasNrpn) continue;
      RowAddress address;
      RowValues values;
      std::string reason;
      const bool made = kind == 0 ? ControllerRow(f, twoStates, address, values, reason)
                                  : NrpnRow(f, twoStates, address, values, reason);
      if (!made) {
        AddSkip(result_.skips, std::move(reason), record.line);
        continue;
      }
      const Decimal value(values.value);
      const Decimal max(values.max);
      result_.grid.AppendPackedRow({address.type, AddressText(address), name_, value, values.edit, max, help_});
      // The record, as ParseRow reads these cells.
      t_sg_item& item = result_.items.emplace_back();
      item.send_type = address.sendType;
      item.param_nr = address.number;
      item.edit_type = values.editType;
      item.value = static_cast<int32_t>(values.value);
      item.max = values.max == 0 ? 127 : static_cast<int32_t>(values.max);
      item.scaled_value = ScaledValue(item.value, item.max);
    }
  }

  std::string_view fileName_;
  DeviceMapImport result_;
  std::array<int, kColumnCount> index_;
  bool header_ = false;
  std::string name_, help_;
};


}  // namespace

DeviceMapImport ParseDeviceMap(std::string_view bytes, std::string_view fileName) {
  std::string storage;
  const std::string_view text = TextOf(bytes, storage);
  MapBuilder builder(fileName);
  try {
    CsvReader reader(text);
    CsvRecord record;
    while (reader.Next(record)) builder.Take(record);
    return builder.Finish(reader.Line());
  } catch (const CsvError& e) {
    Refuse(fileName, e.Line(), e.Reason());
  } catch (const HeaderRefused& refused) {
    RefuseHeader(fileName, text, refused);
  }
}

DeviceMapImport ReadDeviceMap(const std::string& utf8Path, size_t chunkBytes) {
  // Read in chunks; each record is taken as soon as it is whole. A file in
  // UTF-16 or with bytes that are not UTF-8 is read again whole and
  // decoded.
  platform::ChunkedInput input(utf8Path, chunkBytes);
  MapBuilder builder(utf8Path);
  CsvReader reader;
  CsvRecord record;
  std::string head;  // the file's first bytes, for a refused header
  size_t utf8 = 0;   // the bytes of the buffer known to be UTF-8
  try {
    bool markSeen = false;  // whether the first two bytes were looked at
    for (;;) {
      const size_t before = input.Bytes().size();
      input.ReadMore();
      const bool atEnd = input.AtEnd();
      const std::string_view piece = input.Bytes();
      if (head.size() < kSniffBytes) head.append(piece.substr(before, kSniffBytes - head.size()));
      if (!markSeen) {
        if (piece.size() < 2 && !atEnd) continue;
        markSeen = true;
        if (piece.starts_with("\xFF\xFE") || piece.starts_with("\xFE\xFF")) {
          return ParseDeviceMap(platform::ReadWholeFile(utf8Path), utf8Path);
        }
        // Room for as many rows as the line length of the first 16 KiB
        // promises (two per parameter at most), so that the rows are not
        // moved.
        const std::string_view sample = piece.substr(0, 16 * 1024);
        const size_t lines = static_cast<size_t>(std::count(sample.begin(), sample.end(), '\n'));
        if (lines > 0) {
          const uint64_t estimate = input.SizeHint() / (sample.size() / lines + 1) * 2 + 16;
          builder.Reserve(static_cast<size_t>(std::min<uint64_t>(estimate, 1u << 21)));
        }
      }
      // Bytes that are not UTF-8 make the file be read again whole and
      // decoded. The chunk's end may cut a character: up to three bytes
      // without an ASCII one among them (no line ends there, so no record
      // is taken that holds them) wait for the next chunk.
      utf8 += platform::ValidUtf8Prefix(piece.substr(utf8));
      if (utf8 < piece.size() && (atEnd || piece.size() - utf8 > 3 ||
                                  std::any_of(piece.begin() + static_cast<ptrdiff_t>(utf8), piece.end(),
                                              [](char c) { return static_cast<unsigned char>(c) < 0x80; }))) {
        return ParseDeviceMap(platform::ReadWholeFile(utf8Path), utf8Path);
      }
      reader.Continue(piece, atEnd);
      while (reader.Next(record)) builder.Take(record);
      if (atEnd) break;
      utf8 -= reader.Unread();
      input.Drop(reader.Unread());
    }
    return builder.Finish(reader.Line());
  } catch (const CsvError& e) {
    Refuse(utf8Path, e.Line(), e.Reason());
  } catch (const HeaderRefused& refused) {
    // The rest of the bytes to look at.
    while (head.size() < kSniffBytes) {
      const size_t before = input.Bytes().size();
      if (!input.ReadMore()) break;
      head.append(input.Bytes().substr(before, kSniffBytes - head.size()));
    }
    RefuseHeader(utf8Path, head, refused);
  }
}

}  // namespace quillon
