#include "table/device_map.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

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

// Appends the text with each line break (CR LF, CR or LF) made one blank
// and blanks at both ends removed: a cell of a table file holds no line
// break.
void AppendOneLine(std::string& out, std::string_view s) {
  s = Trim(s);
  if (s.find_first_of("\r\n") == std::string_view::npos) {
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

// One line's fields by column; a column the file lacks, or a line too short
// for it, reads as empty.
class Fields {
 public:
  Fields(const std::array<int, kColumnCount>& index, const CsvRecord& record) : index_(index), record_(record) {}
  std::string_view operator[](Column c) const {
    const int i = index_[static_cast<size_t>(c)];
    if (i < 0 || static_cast<size_t>(i) >= record_.fields.size()) return {};
    return record_.fields[static_cast<size_t>(i)];
  }

 private:
  const std::array<int, kColumnCount>& index_;
  const CsvRecord& record_;
};

// A number field: not set (empty or blanks), a whole number, or neither.
struct Number {
  enum State { kAbsent, kValue, kBad } state = kAbsent;
  int64_t value = 0;
};

Number ReadNumber(std::string_view text) {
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

// Reads a field that must be a whole number 0..limit; on failure `reason`
// names the column and what is wrong.
bool ReadInRange(const Fields& f, Column c, int64_t limit, Number& out, std::string& reason) {
  out = ReadNumber(f[c]);
  if (out.state == Number::kAbsent || (out.state == Number::kValue && out.value >= 0 && out.value <= limit)) {
    return true;
  }
  const std::string name(kColumnNames[static_cast<size_t>(c)]);
  if (out.state == Number::kBad) {
    reason = name + " is not a whole number";
  } else if (out.state == Number::kValue && out.value < 0) {
    reason = name + " below 0";
  } else {
    reason = name + " above " + std::to_string(limit);
  }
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
};

bool ReadValues(const Fields& f, ValueColumns cols, int64_t limit, int64_t defaultMax, RowValues& out,
                std::string& reason) {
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
  if (NamesTwoStates(f[kUsage]) || (lo == 0 && out.max == 1)) {
    out.edit = "Button";
  } else if (out.max - lo + 1 <= 16) {
    out.edit = "Numeric";
  } else {
    out.edit = "Track";
  }
  return true;
}

// The controller address of a line; false with `reason` when out of range.
bool ControllerRow(const Fields& f, std::string_view& type, std::string& number, RowValues& values,
                   std::string& reason) {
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
  type = wide ? "CC14" : "CC";
  number = std::to_string(msb.value);
  const int64_t limit = wide ? k14BitMax : k7BitMax;
  return ReadValues(f, {kCcMin, kCcMax, kCcDefault}, limit, limit, values, reason);
}

// The NRPN address of a line; false with `reason` when out of range.
bool NrpnRow(const Fields& f, std::string_view& type, std::string& number, RowValues& values, std::string& reason) {
  Number msb, lsb;
  if (!ReadInRange(f, kNrpnMsb, k7BitMax, msb, reason) || !ReadInRange(f, kNrpnLsb, k7BitMax, lsb, reason)) {
    return false;
  }
  if (!ReadValues(f, {kNrpnMin, kNrpnMax, kNrpnDefault}, k14BitMax, k7BitMax, values, reason)) return false;
  type = values.max > k7BitMax ? "NRPN14" : "NRPN";
  static constexpr char kHex[] = "0123456789ABCDEF";
  const int64_t l = lsb.state == Number::kValue ? lsb.value : 0;
  number = {'$', kHex[msb.value >> 4], kHex[msb.value & 15], kHex[l >> 4], kHex[l & 15]};
  return true;
}

[[noreturn]] void Refuse(std::string_view fileName, int line, std::string_view reason) {
  throw FileError("Cannot import device map \"" + std::string(fileName) + "\": line " + std::to_string(line) + ": " +
                  std::string(reason) + ".");
}

std::string SkipsText(const std::vector<DeviceMapSkip>& skips) {
  std::string text;
  for (const DeviceMapSkip& s : skips) {
    if (!text.empty()) text += "; ";
    text += s.reason + " (" + std::to_string(s.count) + (s.lines.size() == 1 ? ": line " : ": lines ");
    for (size_t i = 0; i < s.lines.size(); ++i) text += (i ? ", " : "") + std::to_string(s.lines[i]);
    if (static_cast<size_t>(s.count) > s.lines.size()) text += ", ...";
    text += ")";
  }
  return text;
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

int DeviceMapImport::SkippedCount() const {
  int n = 0;
  for (const DeviceMapSkip& s : skips) n += s.count;
  return n;
}

std::string DeviceMapImport::DeviceName() const {
  if (manufacturer.empty() || device.empty()) return manufacturer + device;
  return manufacturer + " " + device;
}

std::string DeviceMapImport::Summary() const {
  const int rows = RowCount();
  std::string text = "Imported " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " from " +
                     std::to_string(parameters) + (parameters == 1 ? " parameter" : " parameters");
  const int skipped = SkippedCount();
  if (skipped == 0) return text + "; no row skipped.";
  return text + "; " + std::to_string(skipped) + (skipped == 1 ? " row" : " rows") + " skipped: " + SkipsText(skips) +
         ".";
}

namespace {

// Makes the table of a map's records as they are read: the header first,
// then the parameters.
class MapBuilder {
 public:
  explicit MapBuilder(std::string_view fileName) : fileName_(fileName) {
    result_.grid.Rows().front() = TableRow{"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    index_.fill(-1);
  }

  // Room for about `rows` rows.
  void Reserve(size_t rows) { result_.grid.Rows().reserve(rows); }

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
             "no parameter gives a table row: " + SkipsText(result_.skips));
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
    if (index_[kName] < 0) Refuse(fileName_, record.line, "the header has no parameter_name column");
    if (index_[kCcMsb] < 0 && index_[kNrpnMsb] < 0) {
      Refuse(fileName_, record.line, "the header has neither a cc_msb nor an nrpn_msb column");
    }
  }

  void TakeParameter(const CsvRecord& record) {
    ++result_.parameters;
    const Fields f(index_, record);
    if (result_.manufacturer.empty()) result_.manufacturer = OneLine(f[kManufacturer]);
    if (result_.device.empty()) result_.device = OneLine(f[kDevice]);

    const bool hasController = !Trim(f[kCcMsb]).empty();
    const bool hasNrpn = !Trim(f[kNrpnMsb]).empty();
    name_.clear();
    AppendOneLine(name_, f[kSection]);
    if (!name_.empty()) name_ += ": ";
    const size_t sectionSize = name_.size();
    AppendOneLine(name_, f[kName]);
    if (name_.size() == sectionSize || (!hasController && !hasNrpn)) {
      AddSkip(result_.skips, name_.size() == sectionSize ? "no parameter_name" : "no cc_msb or nrpn_msb", record.line);
      return;
    }
    help_.clear();
    AppendOneLine(help_, f[kDescription]);
    const size_t descriptionSize = help_.size();
    if (descriptionSize > 0) help_.push_back(' ');
    AppendOneLine(help_, f[kUsage]);
    if (descriptionSize > 0 && help_.size() == descriptionSize + 1) help_.pop_back();

    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 0 ? !hasController : !hasNrpn) continue;
      std::string_view type;
      RowValues values;
      std::string reason;
      const bool made =
          kind == 0 ? ControllerRow(f, type, number_, values, reason) : NrpnRow(f, type, number_, values, reason);
      if (!made) {
        AddSkip(result_.skips, std::move(reason), record.line);
        continue;
      }
      TableRow& row = result_.grid.Rows().emplace_back();
      row.Clear(type.size() + number_.size() + name_.size() + help_.size() + 24);
      row.PushCell(col_send_type, type);
      row.PushCell(col_param_nr, number_);
      row.PushCell(col_name, name_);
      row.PushCell(col_value, std::to_string(values.value));
      row.PushCell(col_edit_type, values.edit);
      row.PushCell(col_max, std::to_string(values.max));
      row.PushCell(col_help, help_);
    }
  }

  std::string_view fileName_;
  DeviceMapImport result_;
  std::array<int, kColumnCount> index_;
  bool header_ = false;
  std::string number_, name_, help_;
};

bool IsUtf8Record(const CsvRecord& record) { return platform::ValidUtf8Prefix(record.text) == record.text.size(); }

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
  }
}

DeviceMapImport ReadDeviceMap(const std::string& utf8Path, size_t chunkBytes) {
  // Read in chunks into one buffer that grows only for a record longer than
  // a chunk; each record is taken as soon as it is whole. A file in UTF-16
  // or with bytes that are not UTF-8 is read again whole and decoded.
  platform::InputFile file(utf8Path);
  const size_t kChunk = std::max<size_t>(chunkBytes, 1);
  size_t capacity = 2 * kChunk;
  std::unique_ptr<char[]> data(new char[capacity]);
  size_t size = 0;
  MapBuilder builder(utf8Path);
  CsvReader reader;
  CsvRecord record;
  try {
    bool markSeen = false;  // whether the first two bytes were looked at
    for (;;) {
      if (capacity - size < kChunk) {
        capacity = std::max(2 * capacity, size + kChunk);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        std::memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
      }
      const size_t got = file.Read(data.get() + size, kChunk);
      size += got;
      const bool atEnd = got == 0;
      const std::string_view piece(data.get(), size);
      if (!markSeen) {
        if (size < 2 && !atEnd) continue;
        markSeen = true;
        if (piece.starts_with("\xFF\xFE") || piece.starts_with("\xFE\xFF")) {
          return ParseDeviceMap(platform::ReadWholeFile(utf8Path), utf8Path);
        }
        // Room for as many rows as the first chunk's line length promises
        // (two per parameter at most), so that the rows are not moved.
        const size_t lines = static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
        if (lines > 0) {
          const uint64_t estimate = file.SizeHint() / (size / lines + 1) * 2 + 16;
          builder.Reserve(static_cast<size_t>(std::min<uint64_t>(estimate, 1u << 21)));
        }
      }
      reader.Continue(piece, atEnd);
      while (reader.Next(record)) {
        if (!IsUtf8Record(record)) return ParseDeviceMap(platform::ReadWholeFile(utf8Path), utf8Path);
        builder.Take(record);
      }
      if (atEnd) break;
      size -= reader.Unread();
      std::memmove(data.get(), data.get() + reader.Unread(), size);
    }
    return builder.Finish(reader.Line());
  } catch (const CsvError& e) {
    Refuse(utf8Path, e.Line(), e.Reason());
  }
}

std::string DeviceTableFileName(std::string_view deviceName) {
  std::string name;
  name.reserve(deviceName.size());
  for (char c : deviceName) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused = u < 32 || u == 127 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    name.push_back(refused ? '_' : c);
  }
  auto trimEnds = [&name] {
    const size_t first = name.find_first_not_of(" .");
    if (first == std::string::npos) {
      name.clear();
      return;
    }
    name.erase(0, first);
    name.erase(name.find_last_not_of(" .") + 1);
  };
  trimEnds();
  constexpr size_t kMaxBytes = 120;
  if (name.size() > kMaxBytes) {
    size_t cut = kMaxBytes;
    // Not inside a character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    trimEnds();
  }
  // The names Windows keeps for devices, whatever follows a dot.
  std::string stem = name.substr(0, name.find('.'));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool reserved =
      stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$" ||
      (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9');
  if (reserved) name.insert(0, "_");
  if (name.empty()) name = "Device map";
  return name + ".csv";
}

}  // namespace quillon
