#pragma once

// What a parameter's values mean, read from a usage note in the form of the
// open MIDI CC/NRPN dataset's `usage` column:
//
//   "0-63: Off; 64-127: On"        "0: Saw; 1: Square; 2: Triangle"
//   "0~127: Delay time"            "0-63: Off; 64-127: On: 8 steps"
//
// Entries are separated by ";", each a key and its label after a ":". A key
// is a value N or a range N-M (or N~M), blanks allowed around its parts;
// the label is the rest of the entry (it may hold a colon). A note is a
// range or a list of two entries or more: "Sound Controller 2: resonance"
// is prose. A device map's
// import writes the usage after the description in a row's help text, so
// the note is looked for at the end of the text: the first place, at the
// start or after a blank, from which the whole rest reads as such entries.
// Text without such a note gives no labels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct ValueLabel {
  int32_t first = 0;
  int32_t last = 0;
  std::string label;
  bool operator==(const ValueLabel&) const = default;
};

struct UsageNote {
  std::vector<ValueLabel> labels;  // in the note's order
  size_t begin = 0;                // where the note begins in the text
};

// The usage note at the end of `text`, if there is one.
std::optional<UsageNote> FindUsageNote(std::string_view text);

// The labels of `text`'s usage note; none without one.
std::vector<ValueLabel> ValueLabels(std::string_view text);

// The label of `value`: the first entry that holds it (entries may overlap
// or come in any order); none when no entry does.
std::optional<std::string> LabelOf(const std::vector<ValueLabel>& labels, int32_t value);

// Splits a help text into the description before its usage note and the
// note itself (blanks at the ends removed); the note is empty without one.
struct HelpParts {
  std::string description;
  std::string usage;
};
HelpParts SplitHelp(std::string_view help);

}  // namespace quillon
