#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "table/table_grid.h"

namespace quillon {

// How a row is transmitted. The ordinal is the item index of the send-type
// chooser and, for the four CC kinds, the channel offset. The 14-bit kinds
// come last so that the older ordinals keep their meaning.
enum t_send_type : uint8_t { st_cc, st_cc1, st_cc2, st_cc3, st_rpn, st_nrpn, st_cc14, st_rpn14, st_nrpn14 };

// Row kinds. Every record is created as sgr_none; only sgr_header changes
// how a row is painted.
enum t_sgr : uint8_t { sgr_none, sgr_edit, sgr_eeprom, sgr_voice, sgr_init, sgr_header };

// Which editor a row gets. The ordinal is the item index of the edit-type
// chooser.
enum t_edit_type : uint8_t { et_none, et_track, et_button, et_bits, et_trigger, et_ignore };

inline constexpr std::array<std::string_view, 9> kSendTypeTexts = {"CC",   "CC+1", "CC+2",  "CC+3",  "RPN",
                                                                   "NRPN", "CC14", "RPN14", "NRPN14"};
inline constexpr std::array<std::string_view, 6> kEditTypeTexts = {"Numeric", "Track",   "Button",
                                                                   "Bits",    "Trigger", "Ignore"};

// The largest value a row of a 14-bit send type carries (two 7-bit halves).
inline constexpr int32_t kMax14BitValue = 16383;

// CC14 (controller n with its fine part on n + 32), RPN14 and NRPN14 (data
// entry 6 with its fine part on 38) carry 14-bit values.
constexpr bool IsFourteenBit(t_send_type type) { return type == st_cc14 || type == st_rpn14 || type == st_nrpn14; }

// One grid row in parsed, numeric form.
struct t_sg_item {
  t_send_type send_type = st_cc;
  int32_t param_nr = 0;
  t_sgr row_type = sgr_none;
  t_edit_type edit_type = et_none;
  int32_t value = 0;
  int32_t scaled_value = 0;  // value as a percentage of max
  int32_t max = 0;           // never 0 after parsing

  bool operator==(const t_sg_item&) const = default;
};

using SgItems = std::vector<t_sg_item>;

// The editor a row gets: its edit type, except that the seven bit boxes
// cannot hold a 14-bit value, so a 14-bit row of edit type Bits is shown and
// edited as Track.
constexpr t_edit_type ShownEditType(const t_sg_item& item) {
  return item.edit_type == et_bits && IsFourteenBit(item.send_type) ? et_track : item.edit_type;
}

// value * 100 / max, truncating toward zero. Results beyond the 32-bit range
// (values of about +-21 million and more) saturate instead of wrapping.
int32_t ScaledValue(int32_t value, int32_t max);

// Rebuilds the record of `row` from the grid's cells. The row must be inside
// `items`. Never fails: unreadable numbers take their defaults and unknown
// texts the first enumerator. row_type is left as it is.
void ParseRow(const TableGrid& grid, int row, SgItems& items);

// Sizes `items` to the grid's row count (existing records keep their
// contents, new ones start zero) and parses every row, the header included.
void RebuildRecords(const TableGrid& grid, SgItems& items);

}  // namespace quillon
