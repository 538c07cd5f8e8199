/*
 * Checks how SysEx messages become file bytes and back, and which files are refused. Messages are
 * written one after another with no header or separator, so reading relies on F0 and F7 alone and
 * reports the offset of the byte that does not fit. The first tests work on strings in memory;
 * those of the fixture write and read real files in a folder of their own.
 */
#include "monitor/syx_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/errors.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Takes ints because braces do not allow narrowing 0xF0 to a signed char, and appends one at a
// time so that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Only a FileError counts as a refusal; an exception of another type escapes and fails the test.
// Accepted input gives a text that matches no expected error.
std::string Refusal(std::string_view bytes) {
  try {
    ParseSysExFile(bytes, "x.syx");
  } catch (const FileError& e) {
    return e.what();
  }
  return "(accepted)";
}

const std::vector<SysExMessage> kMessages = {
    {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
    {0xF0, 0xF7},
    {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
};

TEST(SyxFile, MessagesBackToBackAndBack) {
  const std::string bytes = SysExFileBytes(kMessages);
  EXPECT_EQ(bytes, Bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0xF7, 0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00,
                          0x7F, 0x00, 0x41, 0xF7}));
  EXPECT_EQ(ParseSysExFile(bytes, "x.syx"), kMessages);
  EXPECT_EQ(SysExFileBytes({}), "");
}

TEST(SyxFile, FilesOfMoreThanWholeMessagesAreRefusedWithTheOffset) {
  const std::string head = "The SysEx file \"x.syx\" ";
  // Offsets count from 0 over the whole file: after the three bytes F0 01 F7 a stray byte is at 3.
  // Of a trailing 0D 0A only the first is reported. Inside a message even F8 is refused, although
  // a live MIDI stream may carry it there.
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "is empty"},
      {Bytes({0x41, 0xF0, 0xF7}), "does not begin with $F0: its first byte is $41"},
      {Bytes({0xF7}), "does not begin with $F0: its first byte is $F7"},
      {Bytes({0xF0, 0x01, 0xF7, 0x41}), "has a stray byte $41 at offset 3 outside a message"},
      {Bytes({0xF0, 0x01, 0xF7, 0xF7}), "has a stray byte $F7 at offset 3 outside a message"},
      {Bytes({0xF0, 0xF7, 0xF0, 0xF7, 0x0D, 0x0A}), "has a stray byte $0D at offset 4 outside a message"},
      {Bytes({0xF0, 0x01, 0x02}), "ends inside the message that begins at offset 0: its $F7 is missing"},
      {Bytes({0xF0}), "ends inside the message that begins at offset 0: its $F7 is missing"},
      {Bytes({0xF0, 0x01, 0xF7, 0xF0, 0x01}), "ends inside the message that begins at offset 3: its $F7 is missing"},
      {Bytes({0xF0, 0x01, 0x90, 0x02, 0xF7}),
       "has a status byte $90 at offset 2 inside the message that begins at offset 0"},
      {Bytes({0xF0, 0xF7, 0xF0, 0x01, 0xF0, 0x02, 0xF7}),
       "has a status byte $F0 at offset 4 inside the message that begins at offset 2"},
      {Bytes({0xF0, 0xF8, 0xF7}), "has a status byte $F8 at offset 1 inside the message that begins at offset 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.bytes), head + c.error) << c.error;
}

TEST(SyxFile, OneMegabyteMessage) {
  std::string bytes(1 << 20, '\x55');
  bytes.front() = '\xF0';
  bytes.back() = '\xF7';
  const std::vector<SysExMessage> messages = ParseSysExFile(bytes, "big.syx");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].size(), bytes.size());
  EXPECT_EQ(SysExFileBytes(messages), bytes);

  bytes.back() = '\x00';
  EXPECT_EQ(Refusal(bytes), "The SysEx file \"x.syx\" ends inside the message that begins at offset 0: its $F7 is missing");
  // The F7 is put back so that the byte changed next is the only defect. $80 is the lowest value
  // with the top bit set, the edge between data and status.
  bytes.back() = '\xF7';
  bytes[1000000] = '\x80';
  EXPECT_EQ(Refusal(bytes),
            "The SysEx file \"x.syx\" has a status byte $80 at offset 1000000 inside the message that begins at offset 0");
}

class SyxFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // files; remove_all clears what an earlier run with the same id left.
    dir_ = fs::temp_directory_path() / ("quillon-syx-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(SyxFileOnDisk, WriteAndReadBack) {
  const std::string path = PathOf("dump.syx");
  WriteSysExFile(path, kMessages);
  {
    // Closed before the file is replaced: Windows refuses to replace an
    // open file.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), SysExFileBytes(kMessages));
  }
  EXPECT_EQ(ReadSysExFile(path), kMessages);
  // Saving again replaces the file.
  WriteSysExFile(path, {kMessages[1]});
  // The second save has 2 bytes against 19 before, so old bytes left at the end would make this
  // read fail.
  EXPECT_EQ(ReadSysExFile(path), std::vector<SysExMessage>{kMessages[1]});
}

TEST_F(SyxFileOnDisk, ErrorsNameTheFile) {
  const std::string missing = PathOf("missing.syx");
  try {
    ReadSysExFile(missing);
    ADD_FAILURE() << "a missing file was read";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + missing + "\""), std::string::npos) << e.what();
  }
  const std::string bad = PathOf("bad.syx");
  // The temporary stream closes at the end of this statement, so the text is in the file before it
  // is read. Its first byte is the letter F, $46.
  std::ofstream(bad, std::ios::binary) << "F0 41 F7";
  try {
    ReadSysExFile(bad);
    ADD_FAILURE() << "a text file was read";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "The SysEx file \"" + bad + "\" does not begin with $F0: its first byte is $46");
  }
  const std::string noFolder = PathOf("no/such/folder.syx");
  EXPECT_THROW(WriteSysExFile(noFolder, kMessages), FileError);
  EXPECT_FALSE(fs::exists(noFolder));
}

}  // namespace
}  // namespace quillon
