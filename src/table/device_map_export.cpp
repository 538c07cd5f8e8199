/*
 * Turns a parameter table into CSV text, one line for each row that fits the schema, and writes
 * such text to a file. FormatDeviceMap walks the grid and its records by the same row index, so
 * the records have to match the grid when it is called. Texts and the raw number come from the
 * grid, while the types, the maximum and the value come from the records. An accepted row fills an
 * array indexed by Column, which is then quoted and joined; a refused row only raises a count.
 */
#include "table/device_map_export.h"

#include <array>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "table/convert.h"
#include "table/transmission.h"
#include "table/usage_labels.h"

namespace quillon {

namespace {

enum Column : size_t {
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
  kOrientation,
  kNotes,
  kUsage,
  kColumns
};

// The names stand in the order of Column, because header and rows are both written by index. A
// column added to one has to be added at the same place in the other.
constexpr std::array<std::string_view, kColumns> kHeader = {
    "manufacturer",   "device",         "section",          "parameter_name", "parameter_description",
    "cc_msb",         "cc_lsb",         "cc_min_value",     "cc_max_value",   "cc_default_value",
    "nrpn_msb",       "nrpn_lsb",       "nrpn_min_value",   "nrpn_max_value", "nrpn_default_value",
    "orientation",    "notes",          "usage"};

// A field as the dataset's CSV reader takes it back unchanged.
void AppendField(std::string& out, std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                                        text.back() == '\t'));
  if (!quote) {
    out.append(text);
    return;
  }
  // Inner quotes are doubled so that a reader does not take them for the end of the field: 5" pad
  // is written as "5"" pad".
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// An empty field still gets its comma, so a row without a controller keeps its NRPN values under
// the right header names.
void AppendLine(std::string& out, const std::array<std::string, kColumns>& fields) {
  for (size_t i = 0; i < kColumns; ++i) {
    if (i > 0) out.push_back(',');
    AppendField(out, fields[i]);
  }
  out.push_back('\n');
}

}  // namespace

std::string DeviceMapExport::Summary() const {
  std::string text = "Exported " + std::to_string(parameters) + (parameters == 1 ? " parameter" : " parameters");
  if (leftOut > 0) {
    text += "; " + std::to_string(leftOut) + (leftOut == 1 ? " row" : " rows") + " left out (RPN, Ignore or empty)";
  }
  return text;
}

DeviceMapExport FormatDeviceMap(const TableGrid& grid, const SgItems& items, const DeviceMapExportOptions& options) {
  DeviceMapExport result;
  std::array<std::string, kColumns> header;
  for (size_t i = 0; i < kColumns; ++i) header[i] = kHeader[i];
  AppendLine(result.text, header);

  // Row 0 is the table's own header row. The second bound keeps the index inside the records when
  // there are fewer of them than grid rows.
  for (int r = 1; r < grid.RowCount() && static_cast<size_t>(r) < items.size(); ++r) {
    const t_sg_item& item = items[static_cast<size_t>(r)];
    const std::string_view numberText = grid.Cell(col_param_nr, r);
    // The number is read again from the cell because ParseRow stores 0 for a text it cannot read,
    // which would look like a real controller 0. Here such a text leaves the optional empty, and
    // the row is counted as left out instead of ending the export.
    std::optional<int32_t> number;
    try {
      number = StrToInt(numberText);
    } catch (const ConvertError&) {
    }
    const bool held = number && item.edit_type != et_ignore && item.send_type != st_rpn &&
                      item.send_type != st_rpn14;
    std::array<std::string, kColumns> f;
    const int32_t max = item.max == 0 ? 127 : item.max;
    // What the schema's reader takes: a name, and values within the kind's
    // range (7 bits, or 14 for CC14 and NRPN14), the default within 0..max.
    const int32_t kindMax = IsFourteenBit(item.send_type) ? 16383 : 127;
    // With a maximum of 64 a value of 100 is refused, and so is each value under a negative
    // maximum, since none is both at least 0 and within it.
    if (grid.Cell(col_name, r).empty() || max > kindMax || item.value < 0 || item.value > max) {
      ++result.leftOut;
      continue;
    }
    if (held && (item.send_type == st_nrpn || item.send_type == st_nrpn14)) {
      const NumberBytes bytes = SplitParameterNumber(numberText, *number);
      if (bytes.msb < 0 || bytes.msb > 127 || bytes.lsb < 0 || bytes.lsb > 127) {
        ++result.leftOut;
        continue;
      }
      f[kNrpnMsb] = std::to_string(bytes.msb);
      f[kNrpnLsb] = std::to_string(bytes.lsb);
      f[kNrpnMin] = "0";
      // No column names the 14-bit kind: Import takes an NRPN as NRPN14 when this maximum is above
      // 127.
      f[kNrpnMax] = std::to_string(max);
      f[kNrpnDefault] = std::to_string(item.value);
    } else if (held) {
      const bool fourteen = item.send_type == st_cc14;
      // A CC14 number ends at 31 because its second controller lies 32 higher: 7 gives cc_msb 7
      // and cc_lsb 39, and 31 pairs with 63.
      if (*number < 0 || *number > (fourteen ? 31 : 127)) {
        ++result.leftOut;
        continue;
      }
      f[kCcMsb] = std::to_string(*number);
      if (fourteen) f[kCcLsb] = std::to_string(*number + 32);
      f[kCcMin] = "0";
      f[kCcMax] = std::to_string(max);
      f[kCcDefault] = std::to_string(item.value);
      // The enumerator's value is printed as the channel offset, so the note relies on st_cc1 to
      // st_cc3 being numbered 1 to 3.
      if (item.send_type >= st_cc1 && item.send_type <= st_cc3) {
        f[kNotes] = "sent on the base channel + " + std::to_string(static_cast<int>(item.send_type));
      }
    } else {
      ++result.leftOut;
      continue;
    }

    f[kManufacturer] = options.manufacturer;
    f[kDevice] = options.device;
    const std::string_view name = grid.Cell(col_name, r);
    // "Filter: Env: Depth" gives the section "Filter" and the name "Env: Depth", which Import
    // joins again with the same separator. A name that begins with ": " stays whole, as its
    // section would be empty.
    if (const size_t colon = name.find(": "); colon != std::string_view::npos && colon > 0) {
      f[kSection] = name.substr(0, colon);
      f[kName] = name.substr(colon + 2);
    } else {
      f[kName] = name;
    }
    HelpParts help = SplitHelp(grid.Cell(col_help, r));
    f[kDescription] = std::move(help.description);
    f[kUsage] = std::move(help.usage);
    // Verdicts are found by grid row, so the map has to come from the table with its rows in the
    // same places. A channel note already present is kept in front: "sent on the base channel + 2;
    // verified 2026-12-15: passed".
    if (const auto it = options.verdicts.find(r); it != options.verdicts.end()) {
      if (!f[kNotes].empty()) f[kNotes] += "; ";
      f[kNotes] += "verified " + options.verifiedOn + ": " + it->second;
    }
    AppendLine(result.text, f);
    ++result.parameters;
  }
  return result;
}

void SaveDeviceMap(const std::string& utf8Path, const std::string& text) {
  platform::WriteFileAtomically(utf8Path, text);
}

}  // namespace quillon
