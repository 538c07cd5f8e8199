/*
 * Feeds text in the layout of a MIDI-OX log to ParseMidiOxLog, and files to ReadMidiOxLog, and
 * compares the events and the error text they give. Two helpers build the input: EventLine puts
 * the status and data bytes at their fixed columns, and Log joins the lines. The tests pin down
 * three outcomes for a line: it is read, it is passed over, or it stops the parsing with an error
 * while the events before it are kept.
 */
#include "tools/midiox_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/errors.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeading = " TIMESTAMP IN PORT STATUS DATA1 DATA2 CHAN NOTE EVENT";

// A monitor line with the three byte columns at characters 23-24, 29-30 and
// 35-36; 58 characters with the default event text.
std::string EventLine(std::string_view status, std::string_view data1, std::string_view data2,
                      std::string_view tail = "    1  ---  CC: Volume") {
  // The fixed text before status is 22 characters long, which puts status at 23-24; changing its
  // length moves all three columns. The tail starts at character 37.
  return " 000004F2   1  --     " + std::string(status) + "    " + std::string(data1) + "    " + std::string(data2) +
         std::string(tail);
}

// Joins lines with CR LF, the way MIDI-OX writes them.
std::string Log(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

TEST(MidiOxLog, WhichLinesAreRead) {
  using E = std::vector<MidiOxEvent>;
  const std::string h(kHeading);
  const std::string volume = EventLine("B0", "07", "64");
  const std::string noteOn = EventLine("90", "3c", "7F", "    1  C  4 Note On");  // 55 characters
  struct Case {
    const char* what;
    std::string text;
    E events;
  };
  const Case cases[] = {
      {"events after the heading", Log({h, volume, noteOn}), E{{2, 0xB0, 7, 100}, {3, 0x90, 60, 127}}},
      {"48 characters skipped, 49 read", Log({h, EventLine("90", "3C", "64", "    1  ---  "),
                                              EventLine("80", "3C", "00", "    1  ---  N")}),
       E{{3, 0x80, 60, 0}}},
      {"short and empty lines skipped", Log({h, "", "  ", EventLine("B0", "07", "64", ""), volume}),
       E{{5, 0xB0, 7, 100}}},
      {"System skipped, system read",
       Log({h, EventLine("F0", "41", "10", "    1  ---  System Exclusive"),
            EventLine("B0", "01", "02", "    1  ---  system text")}),
       E{{3, 0xB0, 1, 2}}},
      {"first line skipped even when it is an event", Log({volume, noteOn}), E{{2, 0x90, 60, 127}}},
      {"one line", volume, E{}},
      {"one line with its line end", Log({volume}), E{}},
      {"empty file", "", E{}},
      {"LF line ends", h + "\n" + volume + "\n" + noteOn, E{{2, 0xB0, 7, 100}, {3, 0x90, 60, 127}}},
      {"CR line ends", h + "\r" + volume + "\r" + noteOn + "\r", E{{2, 0xB0, 7, 100}, {3, 0x90, 60, 127}}},
      {"mixed line ends", h + "\r\n" + volume + "\n\r" + noteOn, E{{2, 0xB0, 7, 100}, {4, 0x90, 60, 127}}},
  };
  for (const Case& c : cases) {
    const MidiOxLog log = ParseMidiOxLog(c.text);
    EXPECT_EQ(log.events, c.events) << c.what;
    EXPECT_EQ(log.error, "") << c.what;
  }
}

TEST(MidiOxLog, BadPairStopsWithLineAndText) {
  const std::string h(kHeading);
  const std::string volume = EventLine("B0", "07", "64");
  struct Case {
    const char* what;
    std::string bad;
  };
  // These lines all have at least 49 characters, so they are not skipped as short; characters
  // 23-24 of the last one read TA.
  const Case cases[] = {
      {"blank inside the status", EventLine("B ", "07", "64")},
      {"leading blank in data 1", EventLine("B0", " 7", "64")},
      {"letter beyond F in data 2", EventLine("B0", "07", "G0")},
      {"sign in data 1", EventLine("B0", "-7", "64")},
      {"columns of another layout", "TIMESTAMP  IN  PORT  STATUS  DATA1  DATA2  CHAN  NOTE  EVENT"},
  };
  for (const Case& c : cases) {
    const MidiOxLog log = ParseMidiOxLog(Log({h, volume, "", c.bad, volume}));
    EXPECT_EQ(log.events, (std::vector<MidiOxEvent>{{2, 0xB0, 7, 100}})) << c.what;
    EXPECT_EQ(log.error.rfind("Line 4 is not a MIDI-OX event: \"" + c.bad + "\".", 0), 0u) << c.what << "\n"
                                                                                          << log.error;
  }
}

// A data byte of 80 or more would be a status byte on the wire: the line is
// refused with its number like any other bad line, and what came before it
// is kept. Status bytes of 80 and more and data bytes up to 7F are read.
TEST(MidiOxLog, DataByteOf80OrMoreStopsAtItsLine) {
  const std::string h(kHeading);
  const std::string edges = EventLine("80", "7F", "7f");
  struct Case {
    const char* what;
    std::string bad;
  };
  const Case cases[] = {
      {"data 1 of 80", EventLine("B0", "80", "64")},
      {"data 2 of FF", EventLine("90", "3C", "FF")},
      {"lower-case data 1 of 9c", EventLine("E0", "9c", "00")},
  };
  for (const Case& c : cases) {
    const MidiOxLog log = ParseMidiOxLog(Log({h, edges, EventLine("FF", "00", "00"), c.bad, edges}), "log.txt");
    EXPECT_EQ(log.events, (std::vector<MidiOxEvent>{{2, 0x80, 0x7F, 0x7F}, {3, 0xFF, 0, 0}})) << c.what;
    EXPECT_EQ(log.error, "Line 4 of \"log.txt\" is not a MIDI-OX event: \"" + c.bad +
                             "\". The data bytes at characters 29-30 and 35-36 must be 00 to 7F.")
        << c.what;
  }
}

class MidiOxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folder.
    dir_ = fs::temp_directory_path() / ("quillon-midiox-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(MidiOxFileTest, ErrorNamesTheFileAndQuotesALongLineShortened) {
  const std::string path = (dir_ / "log.txt").string();
  // The columns take 36 characters, the z's 100 and the tab one, 137 in all; the message quotes
  // the first 80, so the tab is cut off.
  const std::string bad = EventLine("B0", "07", "xx", std::string(100, 'z') + "\t");
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // it is read.
  std::ofstream(path, std::ios::binary) << Log({std::string(kHeading), EventLine("C0", "05", "00"), bad});
  const MidiOxLog log = ReadMidiOxLog(path);
  EXPECT_EQ(log.events, (std::vector<MidiOxEvent>{{2, 0xC0, 5, 0}}));
  EXPECT_EQ(log.error, "Line 3 of \"" + path + "\" is not a MIDI-OX event: \"" + bad.substr(0, 80) +
                           "...\". Characters 23-24, 29-30 and 35-36 must each be two hexadecimal digits.");
}

TEST_F(MidiOxFileTest, UnreadableFileThrowsNamingIt) {
  const std::string path = (dir_ / "absent.txt").string();
  try {
    ReadMidiOxLog(path);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace quillon
