/*
 * Checks how a help text is parsed into value labels and how a value is then looked up in them.
 * Each text goes through ValueLabels and SplitHelp separately, and the usage part that SplitHelp
 * cuts off goes back into ValueLabels, so the two functions have to agree on where the notes
 * begin. The lookup test parses one text and asks LabelOf about values in, between and outside its
 * ranges.
 */
#include "table/usage_labels.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using Labels = std::vector<ValueLabel>;

// Usage notes as the device maps of the open dataset write them, and the
// texts around them in a help cell.
TEST(UsageLabels, ReadsTheNotesOfTheMaps) {
  // Labels are expected in the order the text gives them, not sorted, while the ends of one range
  // are put in ascending order: "127-64: Up" becomes 64 to 127.
  const struct {
    const char* help;
    Labels labels;
    const char* description;
  } cases[] = {
      {"0-63: Off; 64-127: On", {{0, 63, "Off"}, {64, 127, "On"}}, ""},
      {"0: Saw; 1: Square; 2: Triangle", {{0, 0, "Saw"}, {1, 1, "Square"}, {2, 2, "Triangle"}}, ""},
      {"0~127: Delay time", {{0, 127, "Delay time"}}, ""},
      {"Switches the chorus. 0-63: Off; 64-127: On", {{0, 63, "Off"}, {64, 127, "On"}}, "Switches the chorus."},
      {"Mix of single keys and ranges 0: Off; 1 - 5: Slow; 6~127 : Fast;",
       {{0, 0, "Off"}, {1, 5, "Slow"}, {6, 127, "Fast"}}, "Mix of single keys and ranges"},
      {"Out of order: 64-127: On; 0-63: Off", {{64, 127, "On"}, {0, 63, "Off"}}, "Out of order:"},
      {"Overlapping 0-100: Low; 50-127: High", {{0, 100, "Low"}, {50, 127, "High"}}, "Overlapping"},
      {"A colon inside a note 0: Off; 1: On: latched", {{0, 0, "Off"}, {1, 1, "On: latched"}}, "A colon inside a note"},
      {"Range given backwards 127-64: Up", {{64, 127, "Up"}}, "Range given backwards"},
      {"Values 0 to 127 0-63: Off; 64-127: On", {{0, 63, "Off"}, {64, 127, "On"}}, "Values 0 to 127"},
      // No note: nothing, and no error.
      {"Cutoff frequency of the filter", {}, "Cutoff frequency of the filter"},
      {"", {}, ""},
      {"0-63 Off; 64-127 On", {}, "0-63 Off; 64-127 On"},
      {"0: ; 1: On", {}, "0: ; 1: On"},
      {"0-: Off", {}, "0-: Off"},
      {"Time 12:30", {}, "Time 12:30"},  // one value alone is prose
      {"Sound Controller 2: resonance of the filter. 64 = as programmed.", {},
       "Sound Controller 2: resonance of the filter. 64 = as programmed."},
      {"0: Off", {}, "0: Off"},
      {"x0: Off", {}, "x0: Off"},
      {"12345678901: Big", {}, "12345678901: Big"},
      {"; 0: Off; 1: On", {{0, 0, "Off"}, {1, 1, "On"}}, ";"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueLabels(c.help), c.labels) << c.help;
    const HelpParts parts = SplitHelp(c.help);
    EXPECT_EQ(parts.description, c.description) << c.help;
    // The usage part alone must still hold each note, so a split that cuts too late shows up here
    // as a lost label.
    if (!c.labels.empty()) {
      EXPECT_EQ(ValueLabels(parts.usage), c.labels) << c.help;
    }
  }
}

TEST(UsageLabels, TheFirstEntryThatHoldsTheValueNamesIt) {
  // The ranges overlap, so the order decides: 50 lies in both 50-127 and 0-100 and gets "High",
  // and 7 gets "Low" because 0-100 stands before the entry for 7 alone.
  const Labels labels = ValueLabels("50-127: High; 0-100: Low; 7: Seven");
  const struct {
    int32_t value;
    std::optional<std::string> label;
  } cases[] = {{0, "Low"}, {49, "Low"}, {50, "High"}, {7, "Low"}, {127, "High"}, {128, std::nullopt},
               {-1, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(LabelOf(labels, c.value), c.label) << c.value;
  EXPECT_EQ(LabelOf({}, 0), std::nullopt);
}

}  // namespace
}  // namespace quillon
