/*
 * Checks the command line parser against a small rule table, and the port chooser against a fixed
 * list of names. Words are sorted into options and positionals when an Arguments object is built,
 * and a misused option throws UsageError there. Limits such as 1 to 100 are passed to the typed
 * getters, so those checks come only when a value is asked for. ChoosePort reports its failures
 * with PortChoiceError instead.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "cli/port_choice.h"

namespace quillon::cli {
namespace {

using Words = std::vector<std::string>;

// The first flag says whether the option takes a value, the second whether it may be repeated;
// left out, they mean one value, given once.
const std::vector<OptionRule> kSpecs = {{"output", true, true}, {"input"}, {"count"}, {"duration"},
                                        {"decode", false},     {"rows"}};

TEST(Arguments, ReadsOptionsFlagsAndPositionalsInAnyOrder) {
  // Both spellings of --output add to one list in the order given, and after the bare -- even --x
  // counts as positional.
  const Arguments a({"table.csv", "--output", "1", "--decode", "--output=Synth B", "--input", "-3", "--", "--x"},
                    kSpecs);
  EXPECT_EQ(a.Positional(), (Words{"table.csv", "--x"}));
  EXPECT_EQ(a.Values("output"), (Words{"1", "Synth B"}));
  EXPECT_EQ(a.Value("input"), "-3");  // a value may begin with a dash
  EXPECT_TRUE(a.Flag("decode"));
  EXPECT_FALSE(a.Flag("rows"));
  EXPECT_EQ(a.Value("rows"), std::nullopt);
  EXPECT_FALSE(a.Help());
  EXPECT_TRUE(Arguments({"-h"}, kSpecs).Help());
  EXPECT_TRUE(Arguments({"x", "--help"}, kSpecs).Help());
}

TEST(Arguments, WhatIsWrongIsNamed) {
  const struct {
    Words words;
    const char* message;
  } cases[] = {
      {{"--colour", "red"}, "unknown option --colour"},
      {{"--input"}, "--input needs a value"},
      {{"--input", "a", "--input", "b"}, "--input is given more than once"},
      {{"--decode=yes"}, "--decode takes no value"},
  };
  for (const auto& c : cases) {
    try {
      Arguments(c.words, kSpecs);
      // Reached only when the constructor accepts the words, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Arguments, NumbersSecondsAndRows) {
  EXPECT_EQ(Arguments({"--count", "12"}, kSpecs).Number("count", 1, 100), 12);
  EXPECT_EQ(Arguments({}, kSpecs).Number("count", 1, 100), std::nullopt);
  EXPECT_DOUBLE_EQ(*Arguments({"--duration", "0.25"}, kSpecs).Seconds("duration", 60), 0.25);
  EXPECT_DOUBLE_EQ(*Arguments({"--duration", "3"}, kSpecs).Seconds("duration", 60), 3);
  // 0 and 101 lie just outside the limits; 1e2 would be 100 if read as a floating-point number,
  // yet is refused.
  for (const char* bad : {"0", "101", "-1", "1e2", "12x", ""}) {
    EXPECT_THROW(Arguments({"--count", bad}, kSpecs).Number("count", 1, 100), UsageError) << bad;
  }
  // Only the upper limit is passed in, but zero is refused as well.
  for (const char* bad : {"0", "-1", "1,5", "1.2.3", "61", ".", "x"}) {
    EXPECT_THROW(Arguments({"--duration", bad}, kSpecs).Seconds("duration", 60), UsageError) << bad;
  }
  EXPECT_THROW(Arguments({}, kSpecs).Required("input"), UsageError);

  const RowRange range = ParseRowRange("12-20");
  EXPECT_EQ(range.first, 12);
  EXPECT_EQ(range.last, 20);
  EXPECT_EQ(ParseRowRange("7").last, 7);
  for (const char* bad : {"0-3", "5-4", "a-b", "3-", "-3", "1-2-3", ""}) {
    EXPECT_THROW(ParseRowRange(bad), UsageError) << bad;
  }
}

TEST(PortChoice, ByNumberExactNameOrTheOnlyPartOfAName) {
  const std::vector<std::string> names = {"Synth A", "Synth A 2", "USB Midi 1", "Quillon Loopback",
                                          "Quillon Test Device"};
  // "Synth A" is also part of "Synth A 2", so the exact name has to win over the partial match.
  const struct {
    const char* wanted;
    int index;
  } cases[] = {
      {"0", 0}, {"4", 4}, {"Synth A", 0}, {"synth a 2", 1}, {"usb", 2}, {"LOOPBACK", 3}, {"test dev", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(ChoosePort(c.wanted, names, "output"), c.index) << c.wanted;

  try {
    ChoosePort("quillon", names, "input");
    ADD_FAILURE() << "no error";
  } catch (const PortChoiceError& e) {
    EXPECT_STREQ(e.what(), "the MIDI input \"quillon\" is ambiguous; it names\n  3 Quillon Loopback\n  4 Quillon Test Device");
  }
  // Five names give indexes 0 to 4, so 7 matches neither an index nor a name.
  try {
    ChoosePort("7", names, "output");
    ADD_FAILURE() << "no error";
  } catch (const PortChoiceError& e) {
    // Comparing rfind at position 0 with 0 tests the beginning only, leaving the rest of the list
    // unchecked.
    EXPECT_EQ(std::string(e.what()).rfind("no MIDI output \"7\"; the outputs are\n  0 Synth A\n", 0), 0u) << e.what();
  }
  EXPECT_THROW(ChoosePort("", names, "output"), PortChoiceError);
  EXPECT_THROW(ChoosePort("x", {}, "output"), PortChoiceError);
}

}  // namespace
}  // namespace quillon::cli
