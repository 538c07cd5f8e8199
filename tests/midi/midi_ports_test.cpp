/*
 * Tests the MIDI port layer, reached through MidiInput() and MidiOutput(), against a driver made
 * of a scripted fake API followed by the loopback backend. A test sets the answers it wants in
 * FakeState, calls the port layer, then compares the recorded driver calls, the accepted messages
 * and the notifications posted to the window. Tests that need real delivery open both loopback
 * ends and collect what arrives in Received, whose mutex and condition variable join the
 * delivering side to the test body. The last test leaves the fixture aside and builds the default
 * backends with an unreachable JACK server.
 */
#include "midi/backends.h"
#include "midi/midi_ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "midi/loopback/loopback_backend.h"
#include "midi/midi_bytes.h"
#include "midi/simulator/simulator_backend.h"
#include "platform/errors.h"

namespace quillon {
namespace {

using namespace quillon::midi;
using namespace std::chrono_literals;

// A driver API of our own making: its devices, what it answers and what it
// was asked.
struct FakeState {
  // Three outputs and three inputs take positions 0 to 2, which puts the loopback at position 3 in
  // both lists.
  std::vector<std::string> outs{"Synth A", "Synth B", "Synth C"};
  std::vector<std::string> ins{"Keys A", "Keys B", "Keys C"};
  // Device ids whose capability query answers MMSYSERR_NODRIVER. They matter only when a device
  // list is built, so a test that sets them must call Create() afterwards.
  std::set<uint32_t> failingOutCaps, failingInCaps;
  // Answer to both OutOpen and InOpen; anything but MMSYSERR_NOERROR means no port object is made.
  MMRESULT openResult = MMSYSERR_NOERROR;
  // True marks a long message MHDR_DONE inside LongMsg itself; false leaves it MHDR_INQUEUE until
  // Reset ends it.
  bool longMessagesFinish = true;
  // What the outputs answer to a message, and their own account of a refusal.
  MMRESULT shortResult = MMSYSERR_NOERROR;
  MMRESULT longResult = MMSYSERR_NOERROR;
  std::string refusalDetail;
  // Ids are noted before openResult is looked at, so refused opens appear here too.
  std::vector<uint32_t> openedIns;
  std::vector<uint32_t> shortMessages;
  // Output port calls in order, except short messages, which have their own list. FakeIn logs
  // nothing here.
  std::vector<std::string> calls;
};

// Keeps only a reference to the state, so what it recorded can still be read after the port layer
// has destroyed the port.
class FakeOut : public OutPort {
 public:
  explicit FakeOut(FakeState& s) : s_(s) {}
  MMRESULT ShortMsg(uint32_t m) override {
    // A refused message is not recorded, so shortMessages holds just the accepted ones.
    if (s_.shortResult != MMSYSERR_NOERROR) return s_.shortResult;
    s_.shortMessages.push_back(m);
    return MMSYSERR_NOERROR;
  }
  MMRESULT PrepareHeader(MidiHdr* h) override {
    s_.calls.push_back("prepare");
    h->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT UnprepareHeader(MidiHdr* h) override {
    s_.calls.push_back("unprepare");
    // A header still queued cannot be unprepared. The attempt has already been logged by then, so
    // a caller that skips Reset shows up in the call list.
    if (h->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    h->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT LongMsg(MidiHdr* h) override {
    // The length is logged before the answer is chosen, so a refused SysEx still leaves its "long
    // N" entry.
    s_.calls.push_back("long " + std::to_string(h->dwBufferLength));
    // A refusal leaves the header prepared but not queued, so the UnprepareHeader that follows
    // succeeds.
    if (s_.longResult != MMSYSERR_NOERROR) return s_.longResult;
    // Remembered so that Reset can end a message that was left in the queue.
    pending_ = h;
    h->dwFlags |= s_.longMessagesFinish ? MHDR_DONE : MHDR_INQUEUE;
    return MMSYSERR_NOERROR;
  }
  MMRESULT Reset() override {
    s_.calls.push_back("reset");
    // Swaps the queued flag for the done flag, after which UnprepareHeader accepts the header.
    if (pending_) pending_->dwFlags = (pending_->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    return MMSYSERR_NOERROR;
  }
  MMRESULT Close() override {
    s_.calls.push_back("close");
    return MMSYSERR_NOERROR;
  }
  // An empty text makes the port layer fall back on the text of the error code, as the refusal
  // cases below check.
  std::string LastErrorText() const override { return s_.refusalDetail; }

 private:
  FakeState& s_;
  MidiHdr* pending_ = nullptr;
};

// Accepts every call and never delivers data: enough for tests that only ask which device was
// opened. Tests of received data use the loopback input instead.
class FakeIn : public InPort {
 public:
  MMRESULT PrepareHeader(MidiHdr* h) override {
    h->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT UnprepareHeader(MidiHdr*) override { return MMSYSERR_NOERROR; }
  MMRESULT AddBuffer(MidiHdr*) override { return MMSYSERR_NOERROR; }
  MMRESULT Start() override { return MMSYSERR_NOERROR; }
  MMRESULT Stop() override { return MMSYSERR_NOERROR; }
  MMRESULT Reset() override { return MMSYSERR_NOERROR; }
  MMRESULT Close() override { return MMSYSERR_NOERROR; }
};

// Numbers its devices from 0 by their place in the FakeState vectors. It reads the state on every
// call, so a test can change the answers after the driver has been installed.
class FakeBackend : public Backend {
 public:
  explicit FakeBackend(FakeState& s) : s_(s) {}
  const char* ShortName() const override { return "fake"; }
  uint32_t OutGetNumDevs() override { return static_cast<uint32_t>(s_.outs.size()); }
  uint32_t InGetNumDevs() override { return static_cast<uint32_t>(s_.ins.size()); }
  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override {
    if (s_.failingOutCaps.count(id)) return MMSYSERR_NODRIVER;
    name = s_.outs.at(id);
    return MMSYSERR_NOERROR;
  }
  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override {
    if (s_.failingInCaps.count(id)) return MMSYSERR_NODRIVER;
    name = s_.ins.at(id);
    return MMSYSERR_NOERROR;
  }
  MMRESULT OutOpen(uint32_t, std::unique_ptr<OutPort>& port) override {
    if (s_.openResult != MMSYSERR_NOERROR) return s_.openResult;
    port = std::make_unique<FakeOut>(s_);
    return MMSYSERR_NOERROR;
  }
  MMRESULT InOpen(uint32_t id, MidiInProc, uintptr_t, std::unique_ptr<InPort>& port) override {
    // Noted first, so a test can see which device id a list position was translated to even when
    // the open fails.
    s_.openedIns.push_back(id);
    if (s_.openResult != MMSYSERR_NOERROR) return s_.openResult;
    port = std::make_unique<FakeIn>();
    return MMSYSERR_NOERROR;
  }
  // This API knows no text for the code 9999.
  bool GetErrorText(MMRESULT code, std::string& text) override {
    // Ruling out one code gives the tests a driver error with no text, which the port layer has to
    // treat differently from one it can describe.
    return code != 9999 && StandardErrorText(code, text);
  }

 private:
  FakeState& s_;
};

struct Posted {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// The fake API followed by the loopback, as one driver; notifications are
// collected.
class PortLayerTest : public ::testing::Test {
 protected:
  // The order of the backends fixes the positions the tests rely on: fake devices first, loopback
  // last. The port objects are freed so that the lists a test reads come from this driver and not
  // from an earlier test.
  void SetUp() override {
    std::vector<std::unique_ptr<Backend>> backends;
    backends.push_back(std::make_unique<FakeBackend>(fake_));
    backends.push_back(MakeLoopbackBackend());
    SetDriver(std::make_unique<Driver>(std::move(backends)));
    FreeMidiPorts();
    SetMainWindowPoster(&poster_);
  }
  // Closes every position without asking which are open, since closing a closed port does nothing.
  // The ports go while the driver is still installed, and the poster and driver are then removed
  // because they point to members of this fixture.
  void TearDown() override {
    for (int i = 0; i < MidiInput().Count(); ++i) MidiInput().Close(i);
    for (int i = 0; i < MidiOutput().Count(); ++i) MidiOutput().Close(i);
    FreeMidiPorts();
    SetMainWindowPoster(nullptr);
    SetDriver(nullptr);
  }

  // Returns a copy taken under the lock, so the caller can walk it while further notifications
  // arrive.
  std::vector<Posted> PostedMessages() {
    std::lock_guard lock(postedMutex_);
    return posted_;
  }
  // The loopback is last whatever precedes it: with four inputs this gives 3, and with one failing
  // input left out it gives 2.
  int LoopIn() { return MidiInput().Count() - 1; }
  int LoopOut() { return MidiOutput().Count() - 1; }

  // Waits (bounded) until `done` holds; the condition is checked under `m`.
  template <typename Pred>
  static bool WaitFor(std::mutex& m, std::condition_variable& cv, Pred done) {
    // The lock is released while waiting, so handlers can add their data. A false result means 20
    // seconds went by without the condition holding, which turns a lost message into a failed test
    // instead of a hang.
    std::unique_lock lock(m);
    return cv.wait_for(lock, 20s, done);
  }

  // The fake backend and its output ports refer to this object, so it must outlive the driver;
  // TearDown removes the driver before the members are destroyed.
  FakeState fake_;
  std::mutex postedMutex_;
  std::vector<Posted> posted_;
  // The lambda captures nothing and gets the fixture back through the context pointer. It takes
  // the lock because a notification can be posted while the test body is reading the list.
  MessagePoster poster_{[](void* ctx, uint32_t m, uintptr_t w, intptr_t l) {
                          auto* self = static_cast<PortLayerTest*>(ctx);
                          std::lock_guard lock(self->postedMutex_);
                          self->posted_.push_back({m, w, l});
                        },
                        this};
};

TEST_F(PortLayerTest, ListsEveryDeviceWithTheLoopbackLast) {
  EXPECT_EQ(MidiOutput().Devices(), (std::vector<std::string>{"Synth A", "Synth B", "Synth C", kLoopbackName}));
  EXPECT_EQ(MidiInput().Devices(), (std::vector<std::string>{"Keys A", "Keys B", "Keys C", kLoopbackName}));
}

TEST_F(PortLayerTest, DevicesWhoseQueryFails) {
  fake_.failingOutCaps = {1};
  fake_.failingInCaps = {0};
  // Builds the lists again, this time with the failing queries in place.
  MidiOutput().Create();
  MidiInput().Create();
  // An output keeps its place, so positions stay device identifiers.
  ASSERT_EQ(MidiOutput().Count(), 4);
  EXPECT_EQ(MidiOutput().Name(2), "Synth C");
  // An input is left out, and the later ones still open their own device.
  EXPECT_EQ(MidiInput().Devices(), (std::vector<std::string>{"Keys B", "Keys C", kLoopbackName}));
  // Position 1 is now "Keys C", whose device id is 2. Opening by position alone would have reached
  // "Keys B".
  MidiInput().Open(1);
  EXPECT_EQ(fake_.openedIns, (std::vector<uint32_t>{2}));
}

TEST_F(PortLayerTest, SendPacksTheBytesAndClosedPortsSendNothing) {
  MidiOutput().Send(0, 0xB0, 7, 100);  // closed: nothing
  MidiOutput().Open(0);
  MidiOutput().Send(0, 0xB0, 7, 100);
  MidiOutput().SendAllSoundOff(0, 3);
  MidiOutput().SendSystemReset(0);
  // The status is the low byte, then come the first and second data bytes: 0xB0, 7, 100 gives 0x64
  // 07 B0. All sound off on channel 3 is controller 0x78 with value 0, hence 0x000078B3. Three
  // entries for four sends show that the closed port passed nothing on.
  EXPECT_EQ(fake_.shortMessages, (std::vector<uint32_t>{0x006407B0, 0x000078B3, 0x000000FF}));
  EXPECT_TRUE(MidiOutput().IsOpen(0));
  MidiOutput().Close(0);
  EXPECT_FALSE(MidiOutput().IsOpen(0));
}

TEST_F(PortLayerTest, OpenAndCloseTwiceDoNothing) {
  MidiOutput().Open(0);
  // From here the driver would refuse an open, so a result of MMSYSERR_NOERROR proves that the
  // second Open never reached it.
  fake_.openResult = MMSYSERR_ALLOCATED;
  MidiOutput().Open(0);  // already open: the driver is not asked
  EXPECT_EQ(MidiOutput().MidiResult(), MMSYSERR_NOERROR);
  MidiOutput().Close(0);
  MidiOutput().Close(0);
  EXPECT_EQ(std::count(fake_.calls.begin(), fake_.calls.end(), "close"), 1);
}

TEST_F(PortLayerTest, DriverErrorsAreRecordedAndAnnouncedButNeverThrown) {
  fake_.openResult = MMSYSERR_ALLOCATED;
  MidiOutput().Open(1);
  EXPECT_FALSE(MidiOutput().IsOpen(1));
  EXPECT_EQ(MidiOutput().MidiResult(), MMSYSERR_ALLOCATED);
  // Must stop the test on failure, because the next checks index the first element.
  ASSERT_EQ(PostedMessages().size(), 1u);
  EXPECT_EQ(PostedMessages()[0].message, WM_MIDI_DRIVER_ERROR);
  EXPECT_EQ(PostedMessages()[0].wParam, MMSYSERR_ALLOCATED);

  // A code without a text is recorded, not announced.
  fake_.openResult = 9999;
  MidiInput().Open(0);
  EXPECT_EQ(MidiInput().MidiResult(), 9999u);
  // Still the one notification from the output error above.
  EXPECT_EQ(PostedMessages().size(), 1u);
}

TEST_F(PortLayerTest, IndexOutsideTheListIsCaughtQuietly) {
  // Tries both edges of the valid range: one below the first position and, with four outputs,
  // position 4 just past the last.
  for (int index : {-1, MidiOutput().Count()}) {
    EXPECT_FALSE(MidiOutput().IsOpen(index));
    EXPECT_NO_THROW(MidiOutput().Open(index));
    EXPECT_NO_THROW(MidiOutput().Send(index, 0x90, 60, 64));
    EXPECT_EQ(MidiOutput().LastLookupError(),
              "TMidiOutput: Device index out of bounds! (" + std::to_string(index) + ")");
  }
  EXPECT_FALSE(MidiInput().IsOpen(99));
  EXPECT_EQ(MidiInput().LastLookupError(), "TMidiInput: Device index out of bounds! (99)");
  EXPECT_TRUE(fake_.shortMessages.empty());
}

TEST_F(PortLayerTest, SysExTextErrorsComeBeforeThePortIsLookedAt) {
  try {
    MidiOutput().SendSysEx(0, std::string_view("F0 00 20 04 0"));  // 9 digits, port closed
    FAIL() << "no error";
  } catch (const Error& e) {
    // Malformed text is thrown as an Error even though the port is closed, unlike driver errors,
    // which are only recorded.
    EXPECT_STREQ(e.what(), "SysEx string corrupted");
  }
  MidiOutput().Open(0);
  MidiOutput().SendSysEx(0, std::string_view("F0 00 20 04 00 00 F7"));
  // The text holds seven bytes. The fake finishes the message at once, so no reset is needed, and
  // the rejected text before it left no trace in the list.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"prepare", "long 7", "unprepare"}));
}

// A send the driver refuses answers the driver's code and records it, and
// LastSendError tells why: the port's own account, else the code's text.
// A SysEx refusal hands the header back and keeps the refusal as the
// recorded result.
TEST_F(PortLayerTest, RefusedSendsAnswerTheCodeAndTheReason) {
  std::string sysEx;
  // Writes F0, then 16378 times 01, then F7: 16380 bytes, one more than the 16379 named in the
  // refusal text below.
  for (int i = 0; i < 16380; ++i) sysEx += i == 0 ? "F0" : (i == 16379 ? " F7" : " 01");
  const struct {
    const char* what;
    MMRESULT shortResult, longResult, openResult;
    std::string detail;
    bool sysExMessage;
    MMRESULT answer;
    std::string reason;
  } cases[] = {
      {"server gone", MIDIERR_NODEVICE, 0, 0, "", false, MIDIERR_NODEVICE, "The MIDI port is no longer present."},
      {"code without a text", 9999, 0, 0, "", false, 9999, "The driver refused the message (error 9999)."},
      {"SysEx over the port's limit", 0, QMIDIERR_TOOLONG, 0, "SysEx of 16380 bytes, JACK carries at most 16379", true,
       QMIDIERR_TOOLONG, "SysEx of 16380 bytes, JACK carries at most 16379"},
      {"SysEx too long, no account", 0, QMIDIERR_TOOLONG, 0, "", true, QMIDIERR_TOOLONG,
       "SysEx of 16380 bytes is longer than the device can carry in one piece."},
      {"SysEx to a gone port", 0, MIDIERR_NODEVICE, 0, "", true, MIDIERR_NODEVICE,
       "The MIDI port is no longer present."},
      {"open refused", 0, 0, MMSYSERR_ALLOCATED, "", false, MMSYSERR_INVALHANDLE,
       "The output could not be opened: The device is already in use by another program."},
      {"SysEx, open refused", 0, 0, MMSYSERR_ALLOCATED, "", true, MMSYSERR_INVALHANDLE,
       "The output could not be opened: The device is already in use by another program."},
  };
  for (const auto& c : cases) {
    fake_.shortResult = c.shortResult;
    fake_.longResult = c.longResult;
    fake_.openResult = c.openResult;
    fake_.refusalDetail = c.detail;
    fake_.calls.clear();
    // Each case ends by closing this port, so every round makes a fresh open that meets its own
    // openResult.
    MidiOutput().Open(1);
    const MMRESULT answer =
        c.sysExMessage ? MidiOutput().SendSysEx(1, std::string_view(sysEx)) : MidiOutput().Send(1, 0xB0, 7, 100);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(MidiOutput().LastSendError(1), c.reason) << c.what;
    // With a refused open the send answers MMSYSERR_INVALHANDLE although the driver said
    // MMSYSERR_ALLOCATED, so the answer is compared with the recorded result only where the open
    // succeeded.
    if (c.openResult == MMSYSERR_NOERROR) {
      // For a SysEx the last driver call was a successful unprepare, so this also shows that the
      // success did not overwrite the refusal.
      EXPECT_EQ(MidiOutput().MidiResult(), c.answer) << c.what;
      if (c.sysExMessage) {
        EXPECT_EQ(fake_.calls, (std::vector<std::string>{"prepare", "long 16380", "unprepare"})) << c.what;
      }
    }
    // Never cleared between rounds: no case has a short message accepted, so the list must stay
    // empty throughout.
    EXPECT_TRUE(fake_.shortMessages.empty()) << c.what;
    MidiOutput().Close(1);
  }

  // Never opened; then a message taken: the answer is success.
  fake_ = FakeState{};
  // The state was assigned in place, so the backend's reference sees the defaults again. The cases
  // used output 1 only, so output 0 has no failed open behind it and gets the plain "not open"
  // reason.
  EXPECT_EQ(MidiOutput().Send(0, 0x90, 60, 64), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(MidiOutput().LastSendError(0), "The output is not open.");
  MidiOutput().Open(0);
  EXPECT_EQ(MidiOutput().Send(0, 0x90, 60, 64), MMSYSERR_NOERROR);
  EXPECT_EQ(MidiOutput().SendSysEx(0, std::string_view("F0 00 20 04 00 00 F7")), MMSYSERR_NOERROR);
  EXPECT_EQ(fake_.shortMessages, (std::vector<uint32_t>{0x00403C90}));
  // Outside the list: the lookup's message.
  EXPECT_EQ(MidiOutput().Send(7, 0x90, 60, 64), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(MidiOutput().LastSendError(7), "TMidiOutput: Device index out of bounds! (7)");
}

TEST_F(PortLayerTest, SysExThatTheDriverNeverFinishesTimesOut) {
  fake_.longMessagesFinish = false;
  MidiOutput().Open(0);
  // The fake queues the header and never marks it done, so the send has to give up by itself.
  MidiOutput().SendSysEx(0, std::string_view("F0 01 02 03 F7"));
  EXPECT_EQ(MidiOutput().MidiResult(), QMIDIERR_TIMEOUT);
  // The bytes stay with the driver until the port is closed: then the
  // message is ended before its buffer goes.
  MidiOutput().Close(0);
  // Nothing follows "long 5" until Close: after the timeout the header is left alone. Reset has to
  // come before unprepare, which the fake refuses for a queued header.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"prepare", "long 5", "reset", "unprepare", "close"}));
  // The successful close has replaced the recorded timeout.
  EXPECT_EQ(MidiOutput().MidiResult(), MMSYSERR_NOERROR);
}

// What the handlers of the loopback input received.
struct Received {
  // Guards the three vectors. The two values about closing are atomic, so they can be used without
  // it.
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> shorts;                 // packed
  std::vector<std::vector<uint8_t>> blocks;     // SysEx blocks as delivered
  // Zero means that the handler can read the block from its start without seeking.
  std::vector<size_t> positions;                // stream position at delivery
  std::atomic<int> callsAfterClose{0};
  std::atomic<bool> closed{false};

  // The handlers keep a pointer to this object, so it has to stay alive for as long as they can be
  // called.
  void Install(TMidiInput& in) {
    in.OnMidiData = [this](int, uint8_t s, uint8_t d1, uint8_t d2) {
      // Tested on entry, before waiting for the lock, so a late call is counted even if it is then
      // held up.
      if (closed.load()) ++callsAfterClose;
      std::lock_guard lock(m);
      shorts.push_back(midi::PackShortMessage(s, d1, d2));
      cv.notify_all();
    };
    in.OnSysExData = [this](int, TMemoryStream& s) {
      if (closed.load()) ++callsAfterClose;
      std::lock_guard lock(m);
      positions.push_back(s.Position());
      // Copies the bytes, because the port layer empties the stream once the handler is done with
      // it.
      blocks.emplace_back(s.Memory(), s.Memory() + s.Size());
      cv.notify_all();
    };
  }
};

TEST_F(PortLayerTest, LoopbackDeliversShortMessagesWithOnlyTheirOwnBytes) {
  Received got;
  got.Install(MidiInput());
  MidiInput().Open(LoopIn());
  MidiOutput().Open(LoopOut());
  MidiOutput().Send(LoopOut(), 0x90, 0x3C, 0x40);
  MidiOutput().Send(LoopOut(), 0xC0, 5, 99);   // two bytes: the 99 stays behind
  MidiOutput().Send(LoopOut(), 0xFE, 1, 2);    // one byte
  MidiOutput().Send(LoopOut(), 0x40, 1, 2);    // no status: refused by the driver
  EXPECT_EQ(MidiOutput().MidiResult(), MMSYSERR_INVALPARAM);
  ASSERT_TRUE(WaitFor(got.m, got.cv, [&] { return got.shorts.size() >= 3; }));
  // Unused data bytes are zero: 0xC0, 5, 99 arrives as 0x000005C0 and 0xFE, 1, 2 as 0x000000FE.
  // The refused 0x40 does not appear.
  EXPECT_EQ(got.shorts, (std::vector<uint32_t>{0x00403C90, 0x000005C0, 0x000000FE}));

  // Each short message handed to the handler is announced to the window.
  const auto posted = PostedMessages();
  ASSERT_GE(posted.size(), 3u);
  // Searched for by kind, because the list can also hold the driver error for the refused message.
  const auto first = std::find_if(posted.begin(), posted.end(),
                                  [](const Posted& p) { return p.message == WM_MIDI_SHORT_RECEIVED; });
  ASSERT_NE(first, posted.end());
  EXPECT_EQ(first->wParam, static_cast<uintptr_t>(LoopIn()));
  EXPECT_EQ(first->lParam, 0x00403C90);
}

TEST_F(PortLayerTest, LoopbackDeliversSysExInBlocksOfTheInputBuffer) {
  Received got;
  got.Install(MidiInput());
  MidiInput().Open(LoopIn());
  MidiOutput().Open(LoopOut());

  TMemoryStream small;
  const uint8_t twelve[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 1, 2, 3, 4, 5, 6, 0xF7};
  small.Write(twelve, sizeof twelve);
  MidiOutput().SendSysEx(LoopOut(), small);

  TMemoryStream big;
  std::vector<uint8_t> bytes(5000);
  // The remainder keeps each value below 0x80, so nothing inside the message looks like a status
  // byte.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 128);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  big.Write(bytes.data(), bytes.size());
  MidiOutput().SendSysEx(LoopOut(), big);

  // The twelve bytes fit in one block, and 5000 bytes need three: 2048 + 2048 + 904.
  ASSERT_TRUE(WaitFor(got.m, got.cv, [&] { return got.blocks.size() >= 4; }));
  ASSERT_EQ(got.blocks.size(), 4u);
  EXPECT_EQ(got.blocks[0], std::vector<uint8_t>(std::begin(twelve), std::end(twelve)));
  EXPECT_EQ(got.blocks[1].size(), 2048u);
  EXPECT_EQ(got.blocks[2].size(), 2048u);
  EXPECT_EQ(got.blocks[3].size(), 904u);
  std::vector<uint8_t> joined;
  // Starts at 1 because block 0 belongs to the small message.
  for (size_t b = 1; b < 4; ++b) joined.insert(joined.end(), got.blocks[b].begin(), got.blocks[b].end());
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(got.positions, (std::vector<size_t>{0, 0, 0, 0}));
  // The stream is emptied after each block.
  MidiInput().Close(LoopIn());
  EXPECT_EQ(MidiInput().Record(LoopIn()).SysExStream().Size(), 0u);
}

TEST_F(PortLayerTest, LoopbackCarriesOneMegabyteExactly) {
  Received got;
  got.Install(MidiInput());
  MidiInput().Open(LoopIn());
  MidiOutput().Open(LoopOut());
  std::vector<uint8_t> bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7) % 128);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  TMemoryStream s;
  s.Write(bytes.data(), bytes.size());
  MidiOutput().SendSysEx(LoopOut(), s);
  EXPECT_EQ(MidiOutput().MidiResult(), MMSYSERR_NOERROR);
  // 1048576 bytes in blocks of 2048 make exactly 512 blocks.
  ASSERT_TRUE(WaitFor(got.m, got.cv, [&] { return got.blocks.size() >= 512; }));
  std::vector<uint8_t> joined;
  for (const auto& b : got.blocks) joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_EQ(joined, bytes);
}

TEST_F(PortLayerTest, WithoutHandlersShortMessagesAreDroppedAndSysExStillFreesItsBuffer) {
  MidiInput().Open(LoopIn());
  MidiOutput().Open(LoopOut());
  MidiOutput().Send(LoopOut(), 0x90, 60, 64);
  MidiOutput().SendSysEx(LoopOut(), std::string_view("F0 01 02 03 04 05 F7"));
  MidiOutput().Close(LoopOut());  // returns once both have been delivered
  // A message that no handler took must not be announced either.
  for (const Posted& p : PostedMessages()) EXPECT_NE(p.message, WM_MIDI_SHORT_RECEIVED);
  TSysExData& record = MidiInput().Record(LoopIn());
  EXPECT_EQ(record.SysExStream().Size(), 0u);
  // Being queued shows that the input buffer went back to the driver although nobody read its
  // contents, so the next SysEx still has a place to go.
  EXPECT_NE(record.SysExHeader.dwFlags.load() & MHDR_INQUEUE, 0u);  // queued again
}

// Each cycle opens the ports, sends one message at once and closes them at
// once: every message arrives, none is lost at either end.
TEST_F(PortLayerTest, OpenSendCloseDeliversEveryMessage) {
  Received got;
  got.Install(MidiInput());
  constexpr int kCycles = 1000;
  for (int i = 0; i < kCycles; ++i) {
    MidiInput().Open(LoopIn());
    MidiOutput().Open(LoopOut());
    MidiOutput().Send(LoopOut(), 0xB0, 7, static_cast<uint8_t>(i % 128));
    // The output is closed first because its Close waits for delivery; the input must still be
    // open to receive the message.
    MidiOutput().Close(LoopOut());
    MidiInput().Close(LoopIn());
    ASSERT_EQ(MidiInput().MidiResult(), MMSYSERR_NOERROR) << "cycle " << i;
  }
  std::lock_guard lock(got.m);
  ASSERT_EQ(got.shorts.size(), static_cast<size_t>(kCycles));
  // The data byte carries the cycle number modulo 128, so cycle 130 must show 2. This checks the
  // order as well as the count.
  for (int i = 0; i < kCycles; ++i) EXPECT_EQ(got.shorts[static_cast<size_t>(i)], midi::PackShortMessage(0xB0, 7, i % 128));
}

// The input is opened and closed over and over while another thread floods
// the loopback with short and SysEx messages: no handler call may come
// after Close returns, and no step of any close reports a driver error.
TEST_F(PortLayerTest, OpenAndCloseUnderAFlood) {
  Received got;
  got.Install(MidiInput());
  // In this test the output object belongs to the sender thread alone.
  MidiOutput().Open(LoopOut());
  const int out = LoopOut();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    TMemoryStream sysex;
    const uint8_t bytes[] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7};
    sysex.Write(bytes, sizeof bytes);
    for (uint32_t n = 0; !stop.load(); ++n) {
      MidiOutput().Send(out, 0x90, 60, static_cast<uint8_t>(n & 0x7F));
      // One SysEx for every 64 short messages, beginning with the first, so both kinds are under
      // way while the input opens and closes.
      if (n % 64 == 0) MidiOutput().SendSysEx(out, sysex);
    }
    MidiOutput().Close(out);
  });
  for (int i = 0; i < 1000; ++i) {
    // Cleared before Open, so calls during the open period are not counted as late.
    got.closed.store(false);
    size_t before;
    {
      std::lock_guard lock(got.m);
      // Totals run on over all cycles, so this snapshot is what lets the wait below recognise data
      // that arrived in the present cycle.
      before = got.shorts.size() + got.blocks.size();
    }
    MidiInput().Open(LoopIn());
    // Close while data is arriving: once something has come in.
    ASSERT_TRUE(WaitFor(got.m, got.cv, [&] { return got.shorts.size() + got.blocks.size() > before; }));
    MidiInput().Close(LoopIn());
    // Set only once Close has returned: a handler call that starts between here and the next Open
    // breaks the promise being tested.
    got.closed.store(true);
    ASSERT_FALSE(MidiInput().IsOpen(LoopIn()));
  }
  stop.store(true);
  // The thread closes the output itself before it ends, so after the join nothing more is sent and
  // the results can be read.
  sender.join();
  EXPECT_EQ(got.callsAfterClose.load(), 0);
  std::lock_guard lock(got.m);
  EXPECT_FALSE(got.shorts.empty());
  EXPECT_FALSE(got.blocks.empty());
  for (const Posted& p : PostedMessages()) {
    // The sender may outrun the wire ("busy"); nothing else may go wrong.
    if (p.message == WM_MIDI_DRIVER_ERROR) {
      EXPECT_EQ(p.wParam, MIDIERR_NOTREADY);
    }
  }
}

// Incoming SysEx of about a megabyte: it arrives whole, in blocks of the
// input buffer's 2048 bytes and a last block with the rest, each block
// handed over from the start of an emptied stream.
TEST_F(PortLayerTest, MegabyteSysExArrivesWholeInBufferBlocks) {
  Received got;
  got.Install(MidiInput());
  MidiInput().Open(LoopIn());
  MidiOutput().Open(LoopOut());
  constexpr size_t kBlock = TSysExData::kBufferSize;
  // The sizes surround a block boundary: 1048576 fills 512 blocks, one byte more needs a 513th
  // block of 1 byte, and one byte less leaves 2047 in the last of 512.
  for (size_t size : {size_t(1) << 20, (size_t(1) << 20) + 1, (size_t(1) << 20) - 1}) {
    SCOPED_TRACE(size);
    {
      std::lock_guard lock(got.m);
      got.blocks.clear();
      got.positions.clear();
    }
    std::vector<uint8_t> bytes(size);
    // Adding the size shifts the pattern from round to round, so data left over from an earlier
    // size would not match.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + size) % 128);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    MidiOutput().SendSysEx(LoopOut(), s);
    ASSERT_EQ(MidiOutput().MidiResult(), MMSYSERR_NOERROR);
    // Division rounded up: 1048577 + 2047 is 1050624, which divided by 2048 gives 513.
    const size_t blocks = (size + kBlock - 1) / kBlock;
    ASSERT_TRUE(WaitFor(got.m, got.cv, [&] { return got.blocks.size() >= blocks; }));
    MidiOutput().Close(LoopOut());  // returns once everything sent has arrived
    MidiOutput().Open(LoopOut());
    std::lock_guard lock(got.m);
    // The wait above accepts extra blocks; this exact count, taken after Close has let everything
    // arrive, does not.
    ASSERT_EQ(got.blocks.size(), blocks);
    std::vector<uint8_t> joined;
    for (size_t b = 0; b < blocks; ++b) {
      EXPECT_EQ(got.blocks[b].size(), b + 1 < blocks ? kBlock : size - kBlock * (blocks - 1)) << "block " << b;
      EXPECT_EQ(got.positions[b], 0u) << "block " << b;
      joined.insert(joined.end(), got.blocks[b].begin(), got.blocks[b].end());
    }
    // Compared as a plain condition so that a failure does not print two vectors of a megabyte
    // each.
    EXPECT_TRUE(joined == bytes);
  }
}

// The program's own set of backends when an API is missing (no ALSA
// sequencer on this machine, a JACK server name that does not exist): the
// other backends, the loopback and the simulated device go on working, last in
// each list.
TEST(DefaultBackends, AMissingApiLeavesTheLoopbackWorking) {
#ifdef _WIN32
  GTEST_SKIP() << "about the ALSA and JACK backends; on Windows see WindowsDriver.WinMmWithoutDevicesListsOnlyTheLoopback";
#else
  const char* old = std::getenv("JACK_DEFAULT_SERVER");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  // Set before the default backends are made, so that their JACK part looks for this server.
  setenv("JACK_DEFAULT_SERVER", "quillon-no-such-server", 1);
  FreeMidiPorts();
  SetDriver(std::make_unique<Driver>(DefaultBackends()));
  const std::vector<std::string> outs = MidiOutput().Devices();
  const std::vector<std::string> ins = MidiInput().Devices();
  // At least two entries are needed, or the index size() - 2 below would wrap around.
  ASSERT_GE(outs.size(), 2u);
  ASSERT_GE(ins.size(), 2u);
  EXPECT_EQ(outs[outs.size() - 2], kLoopbackName);
  EXPECT_EQ(ins[ins.size() - 2], kLoopbackName);
  EXPECT_EQ(outs.back(), kSimulatedDeviceName);
  EXPECT_EQ(ins.back(), kSimulatedDeviceName);
  // Written as i + 2 < size so that the unsigned sum stays clear of wrapping; it covers whatever
  // comes before the loopback and the simulated device.
  for (size_t i = 0; i + 2 < outs.size(); ++i) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_TRUE(outs[i].rfind("ALSA: ", 0) == 0 || outs[i].rfind("JACK: ", 0) == 0) << outs[i];
  }

  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> got;
  MidiInput().OnMidiData = [&](int, uint8_t s, uint8_t d1, uint8_t d2) {
    std::lock_guard lock(m);
    got.push_back(PackShortMessage(s, d1, d2));
    cv.notify_all();
  };
  // The loopback is second from the end here, since the simulated device follows it.
  const int in = MidiInput().Count() - 2;
  const int out = MidiOutput().Count() - 2;
  MidiInput().Open(in);
  MidiOutput().Open(out);
  MidiOutput().Send(out, 0xB0, 7, 100);
  // Returns after delivery, so the check below needs no wait.
  MidiOutput().Close(out);
  MidiInput().Close(in);
  {
    std::lock_guard lock(m);
    EXPECT_EQ(got, std::vector<uint32_t>{0x006407B0});
  }
  // The input handler refers to locals of this test, so the port objects are freed before those go
  // out of scope.
  FreeMidiPorts();
  SetDriver(nullptr);
  // The old pointer is only compared with null, which tells a variable that was unset from one
  // that was set but empty; the value itself comes from the copy.
  if (old) {
    setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
  } else {
    unsetenv("JACK_DEFAULT_SERVER");
  }
#endif
}

}  // namespace
}  // namespace quillon
