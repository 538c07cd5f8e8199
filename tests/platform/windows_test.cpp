// What only Windows has, run under Wine by scripts/windows-test.sh: the
// WinMM backend on a system without MIDI devices, the ANSI code page of
// table files, the locale's comparison behind the sort, the tick count on
// Windows threads, file replacement with MoveFileExW, and the registry
// types of the settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/backends.h"
#include "midi/driver.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/simulator/simulator_backend.h"
#include "midi/midi_bytes.h"
#include "midi/midi_ports.h"
#include "midi/winmm/winmm_backend.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/locale_compare.h"
#include "platform/registry.h"
#include "platform/settings_layout.h"
#include "platform/tick_count.h"
#include "table/row_commands.h"
#include "table/table_file.h"

// After our headers: <windows.h> (lean, so without <mmsystem.h>) would
// turn the result codes of driver.h into macros.
#include "support/windows_error_text.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using midi::PackShortMessage;

// Runs `fn` on a thread made by CreateThread and waits for it to end.
void OnWindowsThread(const std::function<void()>& fn) {
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID arg) -> DWORD {
        (*static_cast<const std::function<void()>*>(arg))();
        return 0;
      },
      const_cast<std::function<void()>*>(&fn), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Utf8Of(const fs::path& p) {
  const std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// A folder of its own under the temporary folder.
class WindowsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quillon-win-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// --- WinMM without MIDI devices ---

using midi::Backend;
using midi::Driver;

std::vector<std::unique_ptr<Backend>> WinMmAndLoopback() {
  std::vector<std::unique_ptr<Backend>> backends;
  backends.push_back(midi::MakeWinMmBackend());
  backends.push_back(midi::MakeLoopbackBackend());
  return backends;
}

// The MIDI devices WinMM lists, as "N out, M in"; empty when there are none.
std::string WinMmDevices() {
  const auto winmm = midi::MakeWinMmBackend();
  const uint32_t outs = winmm->OutGetNumDevs();
  const uint32_t ins = winmm->InGetNumDevs();
  if (outs == 0 && ins == 0) return {};
  return std::to_string(outs) + " out, " + std::to_string(ins) + " in";
}

// Skips a case written for a system without MIDI devices (scripts/
// windows-test.sh runs Wine without its sound drivers).
#define SKIP_IF_WINMM_HAS_DEVICES()                       \
  if (const std::string found = WinMmDevices(); !found.empty()) \
  GTEST_SKIP() << "this system has WinMM MIDI devices (" << found << "); the case is for a system without any"

TEST(WindowsDriver, WinMmWithoutDevicesListsOnlyTheBuiltInDevices) {
  SKIP_IF_WINMM_HAS_DEVICES();
  // The backends of this build: WinMM first, then the loopback and the test
  // device, no RtMidi.
  std::vector<std::string> names;
  for (const auto& b : midi::DefaultBackends()) names.push_back(b->ShortName());
  EXPECT_EQ(names, (std::vector<std::string>{"winmm", "loopback", "simulator"}));

  Driver driver(WinMmAndLoopback());
  ASSERT_EQ(driver.OutGetNumDevs(), 1u);
  ASSERT_EQ(driver.InGetNumDevs(), 1u);
  std::string out, in;
  EXPECT_EQ(driver.OutGetDevCaps(0, out), midi::MMSYSERR_NOERROR);
  EXPECT_EQ(driver.InGetDevCaps(0, in), midi::MMSYSERR_NOERROR);
  EXPECT_EQ(out, midi::kLoopbackName);
  EXPECT_EQ(in, midi::kLoopbackName);

  // The port layer over the program's own driver lists the same.
  FreeMidiPorts();
  midi::SetDriver(nullptr);
  // The built-in devices: the loopback, then the simulated device.
  const std::vector<std::string> builtIn{midi::kLoopbackName, midi::kSimulatedDeviceName};
  EXPECT_EQ(MidiOutput().Devices(), builtIn);
  EXPECT_EQ(MidiInput().Devices(), builtIn);
  FreeMidiPorts();
  midi::SetDriver(nullptr);
}

// WinMM as it is when a device listed earlier has gone since: the list
// still holds one device in each direction, and opening it asks WinMM.
class VanishedWinMmDevice : public Backend {
 public:
  const char* ShortName() const override { return "winmm"; }
  uint32_t OutGetNumDevs() override {
    winmm_->OutGetNumDevs();
    return 1;
  }
  uint32_t InGetNumDevs() override {
    winmm_->InGetNumDevs();
    return 1;
  }
  midi::MMRESULT OutGetDevCaps(uint32_t, std::string& name) override {
    name = "Unplugged";
    return midi::MMSYSERR_NOERROR;
  }
  midi::MMRESULT InGetDevCaps(uint32_t, std::string& name) override {
    name = "Unplugged";
    return midi::MMSYSERR_NOERROR;
  }
  midi::MMRESULT OutOpen(uint32_t id, std::unique_ptr<midi::OutPort>& port) override {
    return winmm_->OutOpen(id, port);
  }
  midi::MMRESULT InOpen(uint32_t id, midi::MidiInProc proc, uintptr_t instance,
                        std::unique_ptr<midi::InPort>& port) override {
    return winmm_->InOpen(id, proc, instance, port);
  }
  bool GetErrorText(midi::MMRESULT code, std::string& text) override { return winmm_->GetErrorText(code, text); }

 private:
  std::unique_ptr<Backend> winmm_ = midi::MakeWinMmBackend();
};

TEST(WindowsDriver, OpeningWinMmIndexZeroIsABadDeviceId) {
  SKIP_IF_WINMM_HAS_DEVICES();
  // Straight through the backend.
  const auto winmm = midi::MakeWinMmBackend();
  ASSERT_EQ(winmm->OutGetNumDevs(), 0u);
  ASSERT_EQ(winmm->InGetNumDevs(), 0u);
  std::unique_ptr<midi::OutPort> out;
  std::unique_ptr<midi::InPort> in;
  EXPECT_EQ(winmm->OutOpen(0, out), midi::MMSYSERR_BADDEVICEID);
  EXPECT_EQ(winmm->InOpen(0, &TMidiInput::MidiInCallback, 0, in), midi::MMSYSERR_BADDEVICEID);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(in, nullptr);

  // Through the port layer: the result is recorded and announced, the port
  // stays closed.
  struct Posted {
    uint32_t message;
    uintptr_t wParam;
  };
  static std::vector<Posted> posted;
  posted.clear();
  const MessagePoster poster{[](void*, uint32_t m, uintptr_t w, intptr_t) { posted.push_back({m, w}); }, nullptr};
  std::vector<std::unique_ptr<Backend>> backends;
  backends.push_back(std::make_unique<VanishedWinMmDevice>());
  backends.push_back(midi::MakeLoopbackBackend());
  FreeMidiPorts();
  midi::SetDriver(std::make_unique<Driver>(std::move(backends)));
  SetMainWindowPoster(&poster);
  ASSERT_EQ(MidiOutput().Devices(), (std::vector<std::string>{"Unplugged", midi::kLoopbackName}));
  MidiOutput().Open(0);
  EXPECT_EQ(MidiOutput().MidiResult(), midi::MMSYSERR_BADDEVICEID);
  EXPECT_FALSE(MidiOutput().IsOpen(0));
  MidiInput().Open(0);
  EXPECT_EQ(MidiInput().MidiResult(), midi::MMSYSERR_BADDEVICEID);
  EXPECT_FALSE(MidiInput().IsOpen(0));
  SetMainWindowPoster(nullptr);
  FreeMidiPorts();
  midi::SetDriver(nullptr);
  ASSERT_EQ(posted.size(), 2u);
  for (const Posted& p : posted) {
    EXPECT_EQ(p.message, WM_MIDI_DRIVER_ERROR);
    EXPECT_EQ(p.wParam, midi::MMSYSERR_BADDEVICEID);
  }
}

TEST(WindowsDriver, ErrorTextsComeFromTheSystem) {
  const auto winmm = midi::MakeWinMmBackend();
  const struct {
    midi::MMRESULT code;
    bool hasText;
  } cases[] = {
      {midi::MMSYSERR_BADDEVICEID, true},
      {midi::MIDIERR_UNPREPARED, true},
      {9999, false},
      {midi::QMIDIERR_TIMEOUT, false},  // ours: the driver's text, not WinMM's
  };
  for (const auto& c : cases) {
    std::string text = "unchanged";
    EXPECT_EQ(winmm->GetErrorText(c.code, text), c.hasText) << c.code;
    if (!c.hasText) continue;
    // The system's own wording, not the portable texts of driver.cpp.
    std::string standard;
    ASSERT_TRUE(midi::StandardErrorText(c.code, standard));
    EXPECT_FALSE(text.empty()) << c.code;
    EXPECT_NE(text, standard) << c.code;
  }
  Driver driver(WinMmAndLoopback());
  std::string text;
  EXPECT_FALSE(driver.GetErrorText(9999, text));
  ASSERT_TRUE(driver.GetErrorText(midi::QMIDIERR_TIMEOUT, text));
  EXPECT_EQ(text, "The driver did not finish sending the SysEx message in time.");
}

// The loopback through the port layer, driven from a thread made by
// CreateThread; what arrives comes on the loopback's own thread.
TEST(WindowsLoopback, PortLayerSendsAndReceivesOnWindowsThreads) {
  FreeMidiPorts();
  midi::SetDriver(nullptr);
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> shorts;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<DWORD> receivingThreads;
  MidiInput().OnMidiData = [&](int, uint8_t s, uint8_t d1, uint8_t d2) {
    std::lock_guard lock(m);
    shorts.push_back(PackShortMessage(s, d1, d2));
    receivingThreads.push_back(GetCurrentThreadId());
    cv.notify_all();
  };
  MidiInput().OnSysExData = [&](int, TMemoryStream& s) {
    std::lock_guard lock(m);
    blocks.emplace_back(s.Memory(), s.Memory() + s.Size());
    receivingThreads.push_back(GetCurrentThreadId());
    cv.notify_all();
  };
  // The loopback comes right before the simulated device, last in both lists.
  const int in = MidiInput().Count() - 2;
  const int out = MidiOutput().Count() - 2;
  ASSERT_EQ(MidiOutput().Name(out), midi::kLoopbackName);
  ASSERT_EQ(MidiInput().Name(in), midi::kLoopbackName);
  DWORD sendingThread = 0;
  OnWindowsThread([&] {
    sendingThread = GetCurrentThreadId();
    MidiInput().Open(in);
    MidiOutput().Open(out);
    MidiOutput().Send(out, 0xB0, 7, 100);
    MidiOutput().Send(out, 0xC1, 5, 0);
    MidiOutput().SendSysEx(out, std::string_view("F0 43 10 4C 00 00 7E 00 F7"));
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return shorts.size() >= 2 && !blocks.empty(); }));
    EXPECT_EQ(shorts, (std::vector<uint32_t>{0x006407B0, 0x000005C1}));
    EXPECT_EQ(blocks, (std::vector<std::vector<uint8_t>>{{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}}));
    for (DWORD t : receivingThreads) EXPECT_NE(t, sendingThread);
  }
  EXPECT_EQ(MidiOutput().MidiResult(), midi::MMSYSERR_NOERROR);
  OnWindowsThread([&] {
    MidiOutput().Close(out);
    MidiInput().Close(in);
  });
  EXPECT_FALSE(MidiInput().IsOpen(in));
  MidiInput().OnMidiData = nullptr;
  MidiInput().OnSysExData = nullptr;
  FreeMidiPorts();
  midi::SetDriver(nullptr);
}

// --- The ANSI code page ---

// scripts/windows-test.sh runs Wine with a locale whose ANSI code page is
// 1252 and says so in QUILLON_EXPECT_ACP.
TEST(AnsiCodePage, IsTheOneTheRunAskedFor) {
  const char* expected = std::getenv("QUILLON_EXPECT_ACP");
  if (expected == nullptr) GTEST_SKIP() << "QUILLON_EXPECT_ACP is not set (scripts/windows-test.sh sets it to 1252)";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

#define SKIP_UNLESS_CODE_PAGE_1252() \
  if (GetACP() != 1252) GTEST_SKIP() << "the bytes are those of code page 1252; this system's ANSI code page is " << GetACP()

class AnsiTableFileTest : public WindowsFolderTest {};

TEST_F(AnsiTableFileTest, NamesAreWrittenAndReadInTheCodePage) {
  SKIP_UNLESS_CODE_PAGE_1252();
  // "Ł", "ź" and "ő" are not in 1252 and go through the system's best-fit
  // conversion: Wine 8 writes "L", "z" and "o" (a system without a best fit
  // writes "?"). Each becomes one byte; the rest of the row and the rows
  // after it come back exactly.
  TableGrid grid(3);
  grid.RowCells(1) = {"CC", "7", "Volume \xC3\xA9", "100", "Track", "127", "caf\xC3\xA9 \xE2\x82\xAC"};
  grid.RowCells(2) = {"NRPN", "$0768", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\x91", "64", "Track", "127", "after"};
  const std::string path = Utf8Of(dir_ / "t.csv");
  SaveTable(grid, path);
  EXPECT_EQ(ReadBytes(dir_ / "t.csv"),
            ",,,,,,,\r\n"
            "CC,7,\"Volume \xE9\",100,Track,127,\"caf\xE9 \x80\",\r\n"
            "NRPN,$0768,\"L\xF3" "dz o\",64,Track,127,after,\r\n");
  const TableGrid back = ReadTableFile(path);
  ASSERT_EQ(back.RowCount(), 3);
  EXPECT_EQ(back.RowCells(1), grid.RowCells(1));
  EXPECT_EQ(back.Cell(2, 2), "L\xC3\xB3" "dz o");
  for (int c : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(back.Cell(c, 2), grid.Cell(c, 2)) << "column " << c;
}

TEST_F(AnsiTableFileTest, BytesWithoutAMarkAreCodePageText) {
  SKIP_UNLESS_CODE_PAGE_1252();
  // Every byte is a character of 1252, also when the bytes happen to form
  // UTF-8; only a mark makes a file UTF-8.
  EXPECT_EQ(DecodeTableText("a\xFF" "b"), "a\xC3\xBF" "b");
  EXPECT_EQ(DecodeTableText("\xC0\xAF"), "\xC3\x80\xC2\xAF");
  WriteBytes(dir_ / "t.csv", "h\r\nCC,1,caf\xC3\xA9,0\r\n");
  WriteBytes(dir_ / "bom.csv", "\xEF\xBB\xBFh\r\nCC,1,caf\xC3\xA9,0\r\n");
  for (size_t chunk : {size_t(1), size_t(3), size_t(256 * 1024)}) {
    EXPECT_EQ(ReadTableFile(Utf8Of(dir_ / "t.csv"), chunk).Cell(2, 1), "caf\xC3\x83\xC2\xA9") << chunk;
    EXPECT_EQ(ReadTableFile(Utf8Of(dir_ / "bom.csv"), chunk).Cell(2, 1), "caf\xC3\xA9") << chunk;
  }
}

TEST_F(AnsiTableFileTest, FirstCellThatLooksLikeAMarkInTheCodePage) {
  SKIP_UNLESS_CODE_PAGE_1252();
  // In 1252 "ï»¿", "ÿþ" and "þÿ" are the bytes of the UTF-8, UTF-16 LE and
  // UTF-16 BE marks; at the start of the file such a cell is quoted, so that
  // the reader takes it as text.
  const char* const cells[] = {"\xC3\xAF\xC2\xBB\xC2\xBFSend", "\xC3\xBF\xC3\xBESend", "\xC3\xBE\xC3\xBFSend"};
  for (const char* cell : cells) {
    TableGrid grid(2);
    grid.RowCells(0) = {cell, "Number"};
    grid.RowCells(1) = {"CC", "7"};
    const std::string path = Utf8Of(dir_ / "t.csv");
    SaveTable(grid, path);
    EXPECT_EQ(ReadBytes(dir_ / "t.csv").substr(0, 1), "\"") << cell;
    EXPECT_EQ(ReadTableFile(path).Rows(), grid.Rows()) << cell;
  }
}

// --- The locale's comparison behind the sort (CompareStringW) ---

TEST(WindowsLocaleCompare, CaseNumbersAndPunctuation) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"volume", "VOLUME", 0},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},  // "été" and "ÉTÉ"
      {"1", "10", -1},
      {"10", "2", -1},
      {"Pan", "pan 2", -1},
      {"e", "\xC3\xA9", -1},
      {"\xC3\xA9", "f", -1},
      // Word sort: a hyphen or an apostrophe counts only where the rest is
      // equal; other punctuation and blanks come before digits, and digits
      // before letters.
      {"co-op", "coop", 1},
      {"co-op", "cop", -1},
      {"it's", "its", 1},
      {"a b", "ab", -1},
      {"_a", "1", -1},
      {"$7F", "7F", -1},
      {"1", "a", -1},
      {"a,b", "a;b", -1},
      {"a.b", "a,b", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::CompareTextLocale(c.a, c.b), c.order) << c.a << " : " << c.b;
    EXPECT_EQ(platform::CompareTextLocale(c.b, c.a), -c.order) << c.b << " : " << c.a;
  }
}

TEST(WindowsLocaleCompare, SortByNameFollowsWordSort) {
  TableGrid grid(1);
  for (const char* name : {"cop", "co-op", "Coop2", "coop", "_Mod", "10", "2"}) {
    grid.Rows().push_back(TableGrid::Row{"CC", "1", name});
  }
  SortGridRows(grid, 2);
  std::vector<std::string> names;
  for (int r = 1; r < grid.RowCount(); ++r) names.emplace_back(grid.Cell(2, r));
  EXPECT_EQ(names, (std::vector<std::string>{"_Mod", "10", "2", "coop", "co-op", "Coop2", "cop"}));
}

// --- The tick count ---

TEST(WindowsTickCount, IntervalsAcrossTheWrapOnWindowsThreads) {
  const struct {
    uint32_t start;
    uint32_t now;
    uint32_t elapsed;
  } cases[] = {
      {0xFFFFFFF0u, 0x00000010u, 0x20u},
      {0xFFFFFFFFu, 0x00000000u, 1u},
      {0x7FFFFFFFu, 0x80000000u, 1u},
      {5u, 5u, 0u},
      {1u, 0u, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    uint32_t source = c.start;
    platform::SetTickSource([&] { return source; });
    uint32_t start = 0;
    uint32_t now = 0;
    // Read on threads other than the one that swapped the source in.
    OnWindowsThread([&] { start = platform::TickCount(); });
    source = c.now;
    OnWindowsThread([&] { now = platform::TickCount(); });
    platform::SetTickSource({});
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(platform::TicksSince(start, now), c.elapsed) << std::hex << c.start << " to " << c.now;
  }
}

// --- Saving replaces the file with MoveFileExW ---

class WindowsFiles : public WindowsFolderTest {};

TEST_F(WindowsFiles, SaveReplacesAnExistingFile) {
  // A name beyond ASCII: the path goes to the system as UTF-16.
  const fs::path target = dir_ / u8"t\u00EBst \u20AC.csv";
  WriteBytes(target, "old\r\n");
  platform::WriteFileAtomically(Utf8Of(target), "new,\r\ncontent,\r\n");
  EXPECT_EQ(ReadBytes(target), "new,\r\ncontent,\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"t\xC3\xABst \xE2\x82\xAC.csv"});
}

TEST_F(WindowsFiles, FailedSaveNamesTheFileAndKeepsTheOldOne) {
  WriteBytes(dir_ / "old.csv", "old\r\n");
  fs::create_directory(dir_ / "folder.csv");
  const struct {
    const char* what;
    fs::path target;
    std::string message;  // the start of the error's message
    std::string reason;   // the system's text it ends with, if any
  } cases[] = {
      {"the target folder is missing", dir_ / "missing" / "old.csv",
       "Cannot create file \"" + Utf8Of(dir_ / "missing" / "old.csv") + "\": ", SystemErrorText(ERROR_PATH_NOT_FOUND)},
      {"the old file is open without sharing", dir_ / "old.csv",
       "Cannot replace file \"" + Utf8Of(dir_ / "old.csv") + "\": ", ""},
      {"the target is a folder", dir_ / "folder.csv",
       "Cannot replace file \"" + Utf8Of(dir_ / "folder.csv") + "\": ", ""},
  };
  for (const auto& c : cases) {
    // Someone else reads the old file and lets nobody change or delete it.
    HANDLE held = CreateFileW((dir_ / "old.csv").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string message;
    try {
      platform::WriteFileAtomically(Utf8Of(c.target), "new\r\n");
    } catch (const FileError& e) {
      message = e.what();
    }
    CloseHandle(held);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
    if (!c.reason.empty()) {
      EXPECT_EQ(message.substr(c.message.size()), c.reason) << c.what;
    }
    EXPECT_EQ(ReadBytes(dir_ / "old.csv"), "old\r\n") << c.what;
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.csv", "old.csv"})) << c.what;  // no temporary file left
  }
}

// --- The settings' registry types ---

// The settings key of this machine's user: under Wine the prefix belongs
// to the test run; on Windows the key must not exist yet, so that nobody's
// settings are touched.
TEST(WindowsSettings, EachSettingHasTheRegistryTypeOfItsKind) {
  const std::string key(platform::kSettingsRegistryKey);
  HKEY existing = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Orlavent", 0, KEY_READ, &existing) == ERROR_SUCCESS) {
    RegCloseKey(existing);
    if (!UnderWine()) GTEST_SKIP() << "HKEY_CURRENT_USER\\SOFTWARE\\Orlavent exists: the user's settings are left alone";
  }
  ASSERT_TRUE(platform::DeleteRegistryKey("SOFTWARE\\Orlavent"));

  const auto valueOf = [](const platform::SettingLayout& s) -> platform::SettingValue {
    if (s.kind == platform::SettingKind::String) return std::string("C:\\Tables\\Synth \xC3\xA9t\xC3\xA9.csv");
    return static_cast<int32_t>(-8 - static_cast<int32_t>(s.name.size()));  // a window left of the screen
  };
  for (const auto& s : platform::kSettingsLayout) {
    EXPECT_TRUE(platform::WriteSetting(s.name, valueOf(s))) << s.name;
  }
  // A value of the other kind and a name outside the table are refused.
  EXPECT_FALSE(platform::WriteSetting("LastCCtable", int32_t{5}));
  EXPECT_FALSE(platform::WriteSetting("MainFormTop", std::string("5")));
  EXPECT_FALSE(platform::WriteSetting("MainFormWidth", int32_t{5}));

  // What the registry holds at the key's literal path.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Orlavent\\Velmorin", 0, KEY_QUERY_VALUE, &h), ERROR_SUCCESS);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, platform::kSettingsLayout.size());
  for (const auto& s : platform::kSettingsLayout) {
    const std::wstring name(s.name.begin(), s.name.end());
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, nullptr), ERROR_SUCCESS) << s.name;
    EXPECT_EQ(type, s.kind == platform::SettingKind::Dword ? DWORD{REG_DWORD} : DWORD{REG_SZ}) << s.name;

    const auto back = platform::ReadRegistryValue(key, s.name);
    ASSERT_TRUE(back.has_value()) << s.name;
    EXPECT_EQ(back->type, type) << s.name;
    const platform::SettingValue written = valueOf(s);
    if (s.kind == platform::SettingKind::Dword) {
      EXPECT_EQ(static_cast<int32_t>(back->number), std::get<int32_t>(written)) << s.name;
    } else {
      EXPECT_EQ(back->text, std::get<std::string>(written)) << s.name;
    }
  }
  RegCloseKey(h);
  EXPECT_FALSE(platform::ReadRegistryValue(key, "MainFormWidth").has_value());
  EXPECT_TRUE(platform::DeleteRegistryKey("SOFTWARE\\Orlavent"));
  EXPECT_FALSE(platform::ReadRegistryValue(key, "MainFormTop").has_value());
}

}  // namespace
}  // namespace quillon
