// What an import reports, and the file name proposed for its table.
#include "table/device_map.h"

#include <string>

namespace quillon {

std::string DeviceMapImport::SkipsText() const {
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

int DeviceMapImport::SkippedCount() const {
  int n = 0;
  for (const DeviceMapSkip& s : skips) n += s.count;
  return n;
}

std::string DeviceMapImport::DeviceName() const {
  // With one part empty the plain concatenation is just the other part, without a stray blank;
  // with both empty it is empty.
  if (manufacturer.empty() || device.empty()) return manufacturer + device;
  return manufacturer + " " + device;
}

std::string DeviceMapImport::Summary() const {
  const int rows = RowCount();
  std::string text = "Imported " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " from " +
                     std::to_string(parameters) + (parameters == 1 ? " parameter" : " parameters");
  const int skipped = SkippedCount();
  if (skipped == 0) return text + "; no row skipped.";
  return text + "; " + std::to_string(skipped) + (skipped == 1 ? " row" : " rows") + " skipped: " + SkipsText() +
         ".";
}

std::string DeviceTableFileName(std::string_view deviceName) {
  std::string name;
  name.reserve(deviceName.size());
  for (char c : deviceName) {
    // Where char is signed, the bytes of non-ASCII UTF-8 characters are negative and would pass
    // for control characters, so the comparison is made unsigned.
    const auto u = static_cast<unsigned char>(c);
    const bool refused = u < 32 || u == 127 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    name.push_back(refused ? '_' : c);
  }
  auto trimEnds = [&name] {
    // A name of nothing but blanks and dots, such as "..", becomes empty here and gets the default
    // name at the end.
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
    // If the byte at the cut continues a UTF-8 character, the cut moves back to that character's
    // first byte and drops it whole: one in bytes 119 to 121 gives a cut at 119. Trimming follows
    // again because the cut can leave a blank or dot last.
    size_t cut = kMaxBytes;
    // Not inside a character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    trimEnds();
  }
  // The names Windows keeps for devices, whatever follows a dot.
  std::string stem = name.substr(0, name.find('.'));
  // Only this copy is trimmed and put in capitals for the comparison; the name keeps its own case,
  // so "nul .x" becomes "_nul .x.csv".
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool reserved =
      stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$" ||
      (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9');
  if (reserved) name = "_" + name;
  if (name.empty()) name = "Device map";
  return name + ".csv";
}

}  // namespace quillon
