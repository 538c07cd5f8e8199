// The JACK backend against a real JACK server (the CTest fixture starts
// one with the dummy driver under a name of our own and passes it in
// JACK_DEFAULT_SERVER), against independent JACK programs (jack_midi_dump,
// jack_midiseq) and small JACK clients of the tests' own (jack_support.h).

#include "midi/jack/jack_backend.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/client_names.h"
#include "midi/driver.h"
#include "midi/input_delivery.h"
#include "midi/midi_bytes.h"
#include "support/jack_support.h"
#include "table/transmission.h"

namespace quillon::midi {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::ChildProcess;
using test::Clock;
using test::FindDevice;
using test::ParseDump;
using test::SysEx;
using test::TestJackClient;
using test::Unique;
using test::WaitFor;

// What an input's callback received. Like the port layer, it hands the
// SysEx buffer back from inside the callback unless the port is closing.
struct Receiver {
  // Guards shorts, times and blocks, which the callback fills while the test runs. The counters
  // and switches below are atomics, so a test can poll them without the lock.
  std::mutex mutex;
  std::vector<uint32_t> shorts;
  std::vector<uintptr_t> times;
  std::vector<Bytes> blocks;
  // A plain bool that the callback reads without the lock, so it may only be changed before a port
  // is opened. When false, short messages are counted but not stored.
  bool keepShorts = true;
  std::atomic<uint64_t> shortCount{0};
  std::atomic<uint64_t> blockCount{0};
  // Counts long-data callbacks with no bytes recorded, which is how a reset gives back a buffer
  // that was never filled.
  std::atomic<uint64_t> returnedEmpty{0};
  // Set this before Reset. Otherwise the callback queues the returned buffer again, and
  // UnprepareHeader and Close answer MIDIERR_STILLPLAYING.
  std::atomic<bool> closing{false};
  // Set once Close has returned; a callback that still comes after that is counted in afterClose.
  std::atomic<bool> closed{false};
  std::atomic<uint64_t> afterClose{0};
  std::atomic<uint64_t> badFlags{0};

  // The instance value is the Receiver's address as given to InOpen, so the Receiver has to
  // outlive the port.
  static void Proc(InPort* port, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2) {
    auto* self = reinterpret_cast<Receiver*>(instance);
    if (self->closed.load()) self->afterClose.fetch_add(1);
    if (msg == MIM_DATA) {
      // The count rises before the message is stored. A test that waits for a count must therefore
      // let delivery end, by Stop or Close, before it relies on the vectors being complete.
      self->shortCount.fetch_add(1);
      if (self->keepShorts) {
        std::lock_guard lock(self->mutex);
        self->shorts.push_back(static_cast<uint32_t>(param1));
        self->times.push_back(param2);
      }
    } else if (msg == MIM_LONGDATA) {
      auto* hdr = reinterpret_cast<MidiHdr*>(param1);
      const uint32_t flags = hdr->dwFlags.load();
      // A buffer handed to the callback must be marked done and no longer be queued. Violations
      // are only counted here; the tests check the sum at their end.
      if ((flags & MHDR_DONE) == 0 || (flags & MHDR_INQUEUE) != 0) self->badFlags.fetch_add(1);
      if (hdr->dwBytesRecorded == 0) {
        self->returnedEmpty.fetch_add(1);
      } else {
        self->blockCount.fetch_add(1);
        std::lock_guard lock(self->mutex);
        // The bytes are copied out before AddBuffer below gives the buffer back, since the next
        // block may overwrite them from then on.
        self->blocks.emplace_back(hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
      }
      if (!self->closing.load()) {
        port->PrepareHeader(hdr);
        port->AddBuffer(hdr);
      }
    }
  }
};

// A receive buffer of 2,048 bytes, as the port layer's.
struct RecvBuffer {
  // The size fixes the numbers expected below: a 5,000-byte SysEx fills it twice and leaves 904
  // bytes, and a 3,000-byte one leaves 952 bytes over.
  char data[2048] = {};
  MidiHdr hdr;
  RecvBuffer() {
    hdr.lpData = data;
    hdr.dwBufferLength = sizeof data;
  }
};

// Gives each test its own backend on the test server. Devices are looked up by JACK port name just
// before opening, because ids are only positions in a list that changes as clients come and go.
class JackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    // rfind with position 0 matches only at the start, so this is a prefix test. Any other server
    // name, or none, skips the test body, which keeps the floods below away from a JACK server
    // somebody is using.
    if (server == nullptr || std::string(server).rfind("quillon-", 0) != 0) {
      GTEST_SKIP() << "needs the test JACK server (run through ctest)";
    }
    backend_ = MakeJackBackend();
  }
  // Opens one of our outputs connected to the JACK input port `target`.
  // Call through ASSERT_NO_FATAL_FAILURE.
  void OpenOutputTo(const std::string& target, std::unique_ptr<OutPort>& out) {
    // A failing ASSERT leaves only this helper, not the calling test. Without the wrapper macro
    // the caller would go on with an empty `out`.
    uint32_t id = 0;
    ASSERT_TRUE(FindDevice(*backend_, true, target, id));
    ASSERT_EQ(backend_->OutOpen(id, out), MMSYSERR_NOERROR);
  }
  // Destroyed with the fixture, so it outlives the ports that a test body holds in local
  // variables.
  std::unique_ptr<Backend> backend_;
};

// ---- error paths ----

TEST(JackBackendTest, JackServerThatDoesNotExistGivesNoDevicesQuickly) {
  const char* old = std::getenv("JACK_DEFAULT_SERVER");
  // Copied at once, because setenv below may invalidate the string getenv returned. Afterwards
  // `old` is only compared with null, to tell an unset variable from an empty one.
  const std::string saved = old != nullptr ? old : "";
  setenv("JACK_DEFAULT_SERVER", Unique("quillon-absent").c_str(), 1);
  const auto start = Clock::now();
  testing::internal::CaptureStderr();
  {
    // The backend lives only inside this block, so whatever its destruction prints is captured as
    // well. The block uses EXPECT and not ASSERT: an early return would skip restoring the
    // variable and leave the capture running.
    auto backend = MakeJackBackend();
    EXPECT_STREQ(backend->ShortName(), "jack");
    EXPECT_EQ(backend->OutGetNumDevs(), 0u);
    EXPECT_EQ(backend->InGetNumDevs(), 0u);
    std::unique_ptr<OutPort> out;
    EXPECT_EQ(backend->OutOpen(0, out), MMSYSERR_BADDEVICEID);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const auto elapsed = Clock::now() - start;
  if (old != nullptr) {
    setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
  } else {
    unsetenv("JACK_DEFAULT_SERVER");
  }
  EXPECT_EQ(err, "");
  // The time covers creation, the failed listing and open, and destruction together, so no step
  // may sit waiting for a server.
  EXPECT_LT(elapsed, 1s);
  // The backend never lets JACK start a server.
  ASSERT_NE(std::getenv("JACK_NO_START_SERVER"), nullptr);
}

TEST_F(JackTest, ListsPortsWithTheApiNameAndHidesOurOwn) {
  TestJackClient source(Unique("qsrc"), false, true);
  TestJackClient sink(Unique("qsink"), true, false);
  ASSERT_TRUE(source.Ok() && sink.Ok());
  uint32_t outId = 0, inId = 0;
  // The boolean picks the direction: true looks among the outputs, where another client's input
  // port appears, and false among the inputs, where its output port appears.
  ASSERT_TRUE(FindDevice(*backend_, true, sink.InName(), outId));
  ASSERT_TRUE(FindDevice(*backend_, false, source.OutName(), inId));

  // With one of our outputs and one of our inputs open, neither is listed.
  std::unique_ptr<OutPort> out;
  ASSERT_EQ(backend_->OutOpen(outId, out), MMSYSERR_NOERROR);
  Receiver receiver;
  std::unique_ptr<InPort> in;
  ASSERT_EQ(backend_->InOpen(inId, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR);
  std::string ourOut, ourIn;
  ASSERT_TRUE(GetJackPortName(out.get(), ourOut));
  ASSERT_TRUE(GetJackPortName(in.get(), ourIn));
  // rfind at position 0 again means "starts with". This ties the real port name to our client
  // prefix, so the search for our name in the loop below looks for something that does exist on
  // the server.
  EXPECT_EQ(ourOut.rfind(OwnClientPrefix(), 0), 0u) << ourOut;

  for (bool output : {true, false}) {
    const uint32_t n = output ? backend_->OutGetNumDevs() : backend_->InGetNumDevs();
    // The sink and the source are still running, so each direction has at least one entry and the
    // loop below cannot pass by being empty.
    EXPECT_GE(n, 1u);
    for (uint32_t i = 0; i < n; ++i) {
      std::string name;
      ASSERT_EQ(output ? backend_->OutGetDevCaps(i, name) : backend_->InGetDevCaps(i, name), MMSYSERR_NOERROR);
      EXPECT_EQ(name.rfind("JACK: ", 0), 0u) << name;
      EXPECT_EQ(name.find("Quillon-"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
  EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
}

TEST_F(JackTest, BadIdsAndInvalidShortMessagesAreRefused) {
  TestJackClient sink(Unique("qsink"), true, false);
  ASSERT_TRUE(sink.Ok());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, true, sink.InName(), id));
  const uint32_t outs = backend_->OutGetNumDevs();
  const uint32_t ins = backend_->InGetNumDevs();
  std::string name;
  // Valid ids run from 0 to the count minus one, which makes the count itself the first bad id.
  EXPECT_EQ(backend_->OutGetDevCaps(outs, name), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(backend_->InGetDevCaps(ins, name), MMSYSERR_BADDEVICEID);
  std::unique_ptr<OutPort> out;
  std::unique_ptr<InPort> in;
  EXPECT_EQ(backend_->OutOpen(outs, out), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(backend_->OutOpen(0xFFFFFFFFu, out), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(backend_->InOpen(ins, &Receiver::Proc, 0, in), MMSYSERR_BADDEVICEID);

  ASSERT_TRUE(FindDevice(*backend_, true, sink.InName(), id));
  ASSERT_EQ(backend_->OutOpen(id, out), MMSYSERR_NOERROR);
  // 0x40, 0x00 and 0x7F lack the status bit. 0xF0 and 0xF7 frame a SysEx, which belongs in
  // LongMsg, and MIDI leaves 0xF4 and 0xF5 undefined.
  for (uint8_t status : {0x40, 0x00, 0x7F, 0xF0, 0xF7, 0xF4, 0xF5}) {
    EXPECT_EQ(out->ShortMsg(PackShortMessage(status, 1, 2)), MMSYSERR_INVALPARAM) << int(status);
  }
  // Header flags.
  char data[4] = {'\xF0', 1, 2, '\xF7'};
  MidiHdr hdr;
  hdr.lpData = data;
  hdr.dwBufferLength = 4;
  EXPECT_EQ(out->LongMsg(&hdr), MIDIERR_UNPREPARED);
  EXPECT_EQ(out->PrepareHeader(&hdr), MMSYSERR_NOERROR);
  EXPECT_NE(hdr.dwFlags.load() & MHDR_PREPARED, 0u);
  // Set by hand, because LongMsg on this port is expected to be finished when it returns, so the
  // queued state would not be seen otherwise. It is cleared again below, before the header is
  // really sent.
  hdr.dwFlags.fetch_or(MHDR_INQUEUE);
  EXPECT_EQ(out->UnprepareHeader(&hdr), MIDIERR_STILLPLAYING);
  hdr.dwFlags.fetch_and(~MHDR_INQUEUE);
  EXPECT_EQ(out->LongMsg(&hdr), MMSYSERR_NOERROR);
  EXPECT_NE(hdr.dwFlags.load() & MHDR_DONE, 0u);
  EXPECT_EQ(out->UnprepareHeader(&hdr), MMSYSERR_NOERROR);
  EXPECT_EQ(hdr.dwFlags.load() & MHDR_PREPARED, 0u);
  EXPECT_EQ(out->Reset(), MMSYSERR_NOERROR);
  EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
  // Exactly one message may arrive, the SysEx. A refused short message that slipped through would
  // have been sent earlier and so would show up as the first one.
  ASSERT_TRUE(WaitFor([&] { return sink.ReceivedCount() == 1; }));
  EXPECT_EQ(sink.Received()[0], (Bytes{0xF0, 1, 2, 0xF7}));  // nothing of the refused ones
}

TEST_F(JackTest, OpenOfAPortThatChangedSinceListingFails) {
  auto a = std::make_unique<TestJackClient>(Unique("qsinka"), true, false);
  TestJackClient b(Unique("qsinkb"), true, false);
  ASSERT_TRUE(a->Ok() && b.Ok());
  uint32_t idA = 0, idB = 0;
  ASSERT_TRUE(FindDevice(*backend_, true, a->InName(), idA));
  ASSERT_TRUE(FindDevice(*backend_, true, b.InName(), idB));
  // Both ids were looked up while both clients existed. With the first port gone its id may now
  // stand for a different port, so the open has to fail with QMIDIERR_CHANGED and must not connect
  // to whatever moved into its place.
  a->Close();  // the list moves up under the snapshot
  std::unique_ptr<OutPort> out;
  EXPECT_EQ(backend_->OutOpen(idA, out), QMIDIERR_CHANGED);
  EXPECT_FALSE(out);
}

// ---- output ----

TEST_F(JackTest, OutputReachesJackMidiDumpExactly) {
  // A unique name lets FindDevice pick out this very process, even when other clients are on the
  // server.
  const std::string dumpName = Unique("qdump");
  ChildProcess dump({"jack_midi_dump", dumpName});
  ASSERT_TRUE(dump.Running());
  TestJackClient sink(Unique("qsink"), true, false);
  ASSERT_TRUE(sink.Ok());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, true, dumpName + ":input", id));
  std::unique_ptr<OutPort> out;
  ASSERT_EQ(backend_->OutOpen(id, out), MMSYSERR_NOERROR);
  // Our output also feeds a recording client of ours: jack_midi_dump skips
  // any event above 4,096 bytes.
  std::string ourPort;
  ASSERT_TRUE(GetJackPortName(out.get(), ourPort));
  // One output port now feeds two readers, so a single send is checked both by the independent
  // program and by our own recording client.
  ASSERT_TRUE(sink.Connect(ourPort, sink.InName()));

  const Bytes sysex12 = SysEx(12, 1), sysex4000 = SysEx(4000, 2), sysex5000 = SysEx(5000, 3);
  EXPECT_EQ(out->ShortMsg(PackShortMessage(0xB0, 0x07, 0x64)), MMSYSERR_NOERROR);
  // A program change carries two bytes; the third is not sent.
  EXPECT_EQ(out->ShortMsg(PackShortMessage(0xC1, 0x28, 0x55)), MMSYSERR_NOERROR);
  for (const Bytes* s : {&sysex12, &sysex4000, &sysex5000}) {
    // The header takes a writable pointer, so the constant bytes are copied. Copy and header live
    // for one round only, which works because the message is expected to be done when LongMsg
    // returns.
    Bytes copy = *s;
    MidiHdr hdr;
    hdr.lpData = reinterpret_cast<char*>(copy.data());
    hdr.dwBufferLength = static_cast<uint32_t>(copy.size());
    ASSERT_EQ(out->PrepareHeader(&hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(out->LongMsg(&hdr), MMSYSERR_NOERROR);
    EXPECT_NE(hdr.dwFlags.load() & MHDR_DONE, 0u);
    EXPECT_EQ(out->UnprepareHeader(&hdr), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);

  // Four events alone could just mean that the fifth is still on its way. The "too large" line on
  // the error output shows that the dump has met the 5,000-byte SysEx as well, so the exact count
  // of four below is final.
  ASSERT_TRUE(WaitFor([&] {
    return ParseDump(dump.Out()).size() >= 4 && dump.Err().find("too large") != std::string::npos;
  })) << dump.Out() << dump.Err();
  const auto events = ParseDump(dump.Out());
  ASSERT_EQ(events.size(), 4u) << dump.Out();
  EXPECT_EQ(events[0], (Bytes{0xB0, 0x07, 0x64}));
  EXPECT_EQ(events[1], (Bytes{0xC1, 0x28}));
  EXPECT_EQ(events[2], sysex12);
  EXPECT_EQ(events[3], sysex4000);

  ASSERT_TRUE(WaitFor([&] { return sink.ReceivedCount() >= 5; }));
  const auto got = sink.Received();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], (Bytes{0xB0, 0x07, 0x64}));
  EXPECT_EQ(got[1], (Bytes{0xC1, 0x28}));
  EXPECT_EQ(got[2], sysex12);
  EXPECT_EQ(got[3], sysex4000);
  EXPECT_EQ(got[4], sysex5000);  // one event, whole
}

// The rows of the 14-bit send types go on a JACK wire as SendRow makes
// them: the selection, then the upper and the lower 7 bits, each message
// one event, as an independent JACK program receives them.
TEST_F(JackTest, FourteenBitRowsReachJackMidiDumpAsSent) {
  // Values split at 7 bits: 8192 is 64 * 128 + 0, so 0x40 then 0x00. CC14 sends the lower part on
  // the controller plus 32, so 7 becomes 39, which is 0x27. NRPN 1000 is 7 * 128 + 104, so 0x07
  // and 0x68. The $ form writes those two halves side by side: $0768 is the same number 1000, not
  // hexadecimal 768.
  const struct {
    TableGrid::Row row;
    std::vector<Bytes> events;
  } cases[] = {
      {{"CC14", "7", "", "0"}, {{0xB1, 0x07, 0x00}, {0xB1, 0x27, 0x00}}},
      {{"CC14", "7", "", "127"}, {{0xB1, 0x07, 0x00}, {0xB1, 0x27, 0x7F}}},
      {{"CC14", "0", "", "128"}, {{0xB1, 0x00, 0x01}, {0xB1, 0x20, 0x00}}},
      {{"CC14", "31", "", "8192"}, {{0xB1, 0x1F, 0x40}, {0xB1, 0x3F, 0x00}}},
      {{"CC14", "7", "", "16383"}, {{0xB1, 0x07, 0x7F}, {0xB1, 0x27, 0x7F}}},
      {{"RPN14", "$0002", "", "0"}, {{0xB1, 0x65, 0x00}, {0xB1, 0x64, 0x02}, {0xB1, 0x06, 0x00}, {0xB1, 0x26, 0x00}}},
      {{"RPN14", "$0002", "", "127"}, {{0xB1, 0x65, 0x00}, {0xB1, 0x64, 0x02}, {0xB1, 0x06, 0x00}, {0xB1, 0x26, 0x7F}}},
      {{"RPN14", "$0002", "", "128"}, {{0xB1, 0x65, 0x00}, {0xB1, 0x64, 0x02}, {0xB1, 0x06, 0x01}, {0xB1, 0x26, 0x00}}},
      {{"RPN14", "$0002", "", "8192"}, {{0xB1, 0x65, 0x00}, {0xB1, 0x64, 0x02}, {0xB1, 0x06, 0x40}, {0xB1, 0x26, 0x00}}},
      {{"RPN14", "$0002", "", "16383"},
       {{0xB1, 0x65, 0x00}, {0xB1, 0x64, 0x02}, {0xB1, 0x06, 0x7F}, {0xB1, 0x26, 0x7F}}},
      {{"NRPN14", "1000", "", "0"}, {{0xB1, 0x63, 0x07}, {0xB1, 0x62, 0x68}, {0xB1, 0x06, 0x00}, {0xB1, 0x26, 0x00}}},
      {{"NRPN14", "1000", "", "127"}, {{0xB1, 0x63, 0x07}, {0xB1, 0x62, 0x68}, {0xB1, 0x06, 0x00}, {0xB1, 0x26, 0x7F}}},
      {{"NRPN14", "$0768", "", "128"}, {{0xB1, 0x63, 0x07}, {0xB1, 0x62, 0x68}, {0xB1, 0x06, 0x01}, {0xB1, 0x26, 0x00}}},
      {{"NRPN14", "1000", "", "8192"}, {{0xB1, 0x63, 0x07}, {0xB1, 0x62, 0x68}, {0xB1, 0x06, 0x40}, {0xB1, 0x26, 0x00}}},
      {{"NRPN14", "1000", "", "16383"},
       {{0xB1, 0x63, 0x07}, {0xB1, 0x62, 0x68}, {0xB1, 0x06, 0x7F}, {0xB1, 0x26, 0x7F}}},
  };
  // One output, our JACK port; SendRow's pause as the program pauses.
  struct JackOutputs : OutputFanOut {
    // Borrowed from the test's `out`, which has to stay open for as long as SendRow may use it.
    OutPort* port = nullptr;
    int OutputCount() const override { return 1; }
    bool Ticked(int) const override { return true; }
    // An empty result means the message was taken; a text is the reason why it was not.
    std::optional<std::string> Send(int, uint8_t s, uint8_t d1, uint8_t d2) override {
      if (port->ShortMsg(PackShortMessage(s, d1, d2)) == MMSYSERR_NOERROR) return std::nullopt;
      return std::string("refused");
    }
    void LogSent(int, uint8_t, uint8_t, uint8_t, std::string_view) override {}
    // Turns a refused message into a test failure at once, with its reason, and not just into a
    // missing event at the end.
    void LogNotSent(int, std::string_view reason) override { ADD_FAILURE() << reason; }
    void Pause(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  };

  const std::string dumpName = Unique("qdump");
  ChildProcess dump({"jack_midi_dump", dumpName});
  ASSERT_TRUE(dump.Running());
  // With neither an input nor an output port this client carries no events; it is there to count
  // the server's xruns.
  TestJackClient watch(Unique("qwatch"), false, false);
  ASSERT_TRUE(watch.Ok());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, true, dumpName + ":input", id));
  std::unique_ptr<OutPort> out;
  ASSERT_EQ(backend_->OutOpen(id, out), MMSYSERR_NOERROR);
  JackOutputs outputs;
  outputs.port = out.get();
  std::vector<Bytes> sent;
  for (const auto& c : cases) {
    TableGrid grid(2);
    // Replaces the row's cells, so the edit type and the maximum are set after it.
    grid.RowCells(1) = c.row;
    grid.SetCell(col_edit_type, 1, "Track");
    // 16383 is 127 * 128 + 127, the largest 14-bit value, so the highest cases lie just within the
    // maximum.
    grid.SetCell(col_max, 1, "16383");
    SgItems items;
    // The records are built from the grid, so this has to come after the last cell is set; SendRow
    // is given both.
    RebuildRecords(grid, items);
    SendRow(grid, items, 1, outputs, 1);
    sent.insert(sent.end(), c.events.begin(), c.events.end());
  }
  ASSERT_EQ(out->Close(), MMSYSERR_NOERROR);

  // The wait can also end on an overrun, with fewer events than were sent. Passing it does not
  // prove that everything arrived; the ordered comparison below decides that.
  ASSERT_TRUE(test::WaitForAllOrOverrun([&] { return ParseDump(dump.Out()).size(); }, sent.size(),
                                        [&] { return watch.XRuns(); }))
      << dump.Out();
  // Exactly these events in this order; one may be missing only where the
  // server itself overran.
  size_t lost = 0;
  std::string why;
  // The 4 matches the longest case: an RPN14 or NRPN14 row makes four events, two for the
  // selection and two for the value.
  EXPECT_TRUE(test::ArrivedInOrder(sent, ParseDump(dump.Out()), watch.XRuns(), 4, lost, why)) << why << "\n"
                                                                                            << dump.Out();
}

TEST_F(JackTest, MessagesRightAfterOpenAndRightBeforeCloseArrive) {
  const std::string dumpName = Unique("qdump");
  ChildProcess dump({"jack_midi_dump", dumpName});
  ASSERT_TRUE(dump.Running());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, true, dumpName + ":input", id));
  // Without the port's waits (for the connection to stand after open, for
  // what was sent to leave before close) whole rounds go missing here. The
  // server's xruns are counted beside, to tell a fault of ours from an
  // overrun of the server itself.
  TestJackClient watch(Unique("qwatch"), false, false);
  ASSERT_TRUE(watch.Ok());
  constexpr int kRounds = 40;
  // The round number is the note number, 0 to 39, so each round's pair is unique and a missing or
  // swapped round can be told from its neighbours.
  for (int i = 0; i < kRounds; ++i) {
    std::unique_ptr<OutPort> out;
    ASSERT_EQ(backend_->OutOpen(id, out), MMSYSERR_NOERROR);
    ASSERT_EQ(out->ShortMsg(PackShortMessage(0x90, static_cast<uint8_t>(i), 0x40)), MMSYSERR_NOERROR);
    ASSERT_EQ(out->ShortMsg(PackShortMessage(0x80, static_cast<uint8_t>(i), 0x40)), MMSYSERR_NOERROR);
    ASSERT_EQ(out->Close(), MMSYSERR_NOERROR);
  }
  std::vector<Bytes> sent;
  for (int i = 0; i < kRounds; ++i) {
    sent.push_back({0x90, static_cast<uint8_t>(i), 0x40});
    sent.push_back({0x80, static_cast<uint8_t>(i), 0x40});
  }
  ASSERT_TRUE(test::WaitForAllOrOverrun([&] { return ParseDump(dump.Out()).size(); }, sent.size(),
                                        [&] { return watch.XRuns(); }))
      << dump.Out();
  // Every round whole and in order; a round may be missing only where the
  // server itself overran (at most one round a cycle).
  size_t lost = 0;
  std::string why;
  EXPECT_TRUE(test::ArrivedInOrder(sent, ParseDump(dump.Out()), watch.XRuns(), 2, lost, why)) << why << "\n"
                                                                                             << dump.Out();
  // Each round is two messages, so an odd number lost would mean that a note on arrived without
  // its note off, or the reverse.
  EXPECT_EQ(lost % 2, 0u) << "a round arrives whole or not at all";
}

TEST_F(JackTest, SysExOverTheJackLimitIsRefusedWhole) {
  // The sink's own (unconnected) output tells the server's limit of one
  // event independently of the backend.
  TestJackClient sink(Unique("qsink"), true, true);
  ASSERT_TRUE(sink.Ok());
  std::unique_ptr<OutPort> out;
  ASSERT_NO_FATAL_FAILURE(OpenOutputTo(sink.InName(), out));
  // The sink reports 0 until it has learned the limit, so comparing earlier would compare with
  // nothing.
  ASSERT_TRUE(WaitFor([&] { return sink.MaxEventSize() > 0; }));
  const size_t limit = JackMaxMessageBytes(out.get());
  EXPECT_EQ(limit, sink.MaxEventSize());
  EXPECT_EQ(JackMaxMessageBytes(nullptr), 0u);
  // No error text exists before the first refusal, so the texts checked below come from the
  // refused messages.
  EXPECT_EQ(JackPortErrorText(out.get()), "");

  // Takes the bytes by value, because the header needs a writable pointer that stays valid through
  // the call. Done must be set exactly when the message was taken. A refused buffer is neither
  // done nor queued, so it can be unprepared at once in both cases.
  auto send = [&](Bytes bytes) {
    MidiHdr hdr;
    hdr.lpData = reinterpret_cast<char*>(bytes.data());
    hdr.dwBufferLength = static_cast<uint32_t>(bytes.size());
    out->PrepareHeader(&hdr);
    const MMRESULT r = out->LongMsg(&hdr);
    const uint32_t flags = hdr.dwFlags.load();
    EXPECT_EQ(flags & MHDR_INQUEUE, 0u);
    EXPECT_EQ((flags & MHDR_DONE) != 0, r == MMSYSERR_NOERROR);
    EXPECT_EQ(out->UnprepareHeader(&hdr), MMSYSERR_NOERROR);
    return r;
  };
  ASSERT_EQ(out->ShortMsg(PackShortMessage(0x90, 1, 1)), MMSYSERR_NOERROR);
  // One byte over the limit is refused here and exactly the limit is accepted further down, which
  // pins the boundary from both sides.
  EXPECT_EQ(send(SysEx(limit + 1, 4)), QMIDIERR_TOOLONG);
  EXPECT_EQ(JackPortErrorText(out.get()),
            "SysEx of " + std::to_string(limit + 1) + " bytes, JACK carries at most " + std::to_string(limit));
  // A second refusal with another size shows that the error text follows the latest message and is
  // not kept from the first.
  EXPECT_EQ(send(SysEx(100000, 5)), QMIDIERR_TOOLONG);
  EXPECT_EQ(JackPortErrorText(out.get()),
            "SysEx of 100000 bytes, JACK carries at most " + std::to_string(limit));
  // The longest one goes out whole, in a cycle of its own, after the note
  // before it.
  const Bytes longest = SysEx(limit, 6);
  EXPECT_EQ(send(longest), MMSYSERR_NOERROR);
  ASSERT_EQ(out->ShortMsg(PackShortMessage(0x90, 2, 2)), MMSYSERR_NOERROR);
  EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);

  const std::vector<Bytes> sent = {{0x90, 1, 1}, longest, {0x90, 2, 2}};
  ASSERT_TRUE(test::WaitForAllOrOverrun([&] { return sink.ReceivedCount(); }, sent.size(),
                                        [&] { return sink.XRuns(); }));
  // Leaves time for events that should not exist, such as a piece of a refused SysEx, to arrive
  // before the received list is compared.
  std::this_thread::sleep_for(50ms);
  // Exactly these, in order (each may be missing only where the server
  // itself overran).
  size_t lost = 0;
  std::string why;
  EXPECT_TRUE(test::ArrivedInOrder(sent, sink.Received(), sink.XRuns(), 3, lost, why)) << why;
  // At most, and not equal, because an overrun of the server may have cost one of the three.
  EXPECT_LE(sink.Received().size(), sent.size());
}

TEST_F(JackTest, FloodOfShortMessagesBeyondTheRingLosesNothing) {
  TestJackClient sink(Unique("qsink"), true, false);
  ASSERT_TRUE(sink.Ok());
  std::unique_ptr<OutPort> out;
  ASSERT_NO_FATAL_FAILURE(OpenOutputTo(sink.InName(), out));
  constexpr int kShort = 20000, kClock = 6000;
  for (int i = 0; i < kShort; ++i) {
    // The counter is spread over the message: the low 7 bits are the value, the next 7 the
    // controller, and the rest goes into the channel. The last one, 19999, is 16384 + 28 * 128 +
    // 31 and goes out as B1 1C 1F. No two are alike, so loss and reordering both show. Each call
    // has to succeed, so a full ring must not surface as an error.
    ASSERT_EQ(out->ShortMsg(PackShortMessage(0xB0 | (i >> 14), (i >> 7) & 0x7F, i & 0x7F)), MMSYSERR_NOERROR);
  }
  // One-byte messages: the most events per ring byte.
  for (int i = 0; i < kClock; ++i) ASSERT_EQ(out->ShortMsg(0xF8), MMSYSERR_NOERROR);
  EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
  std::vector<Bytes> sent;
  for (int i = 0; i < kShort; ++i) {
    sent.push_back({static_cast<uint8_t>(0xB0 | (i >> 14)), static_cast<uint8_t>((i >> 7) & 0x7F),
                    static_cast<uint8_t>(i & 0x7F)});
  }
  // The clock bytes are all alike, so among them only a wrong count can be noticed, not a wrong
  // order.
  sent.insert(sent.end(), kClock, Bytes{0xF8});
  ASSERT_TRUE(test::WaitForAllOrOverrun([&] { return sink.ReceivedCount(); }, sent.size(),
                                        [&] { return sink.XRuns(); }));
  // All of them, in order; the ones a cycle torn by an overrun of the server
  // itself carried (at most a port buffer's worth) are counted and named.
  size_t lost = 0;
  std::string why;
  EXPECT_TRUE(test::ArrivedInOrder(sent, sink.Received(), sink.XRuns(), 4096, lost, why)) << why;
  EXPECT_EQ(sink.Overflow(), 0u);
}

// The output numbers the messages it takes and tells when the process
// cycle put each in the port's buffer: never before its hand-off, in the
// order sent; a refused message takes no number, and a number long past
// (beyond the last few thousand) or not yet given tells nothing.
TEST_F(JackTest, EachMessageTellsWhenItsCycleSentIt) {
  TestJackClient sink(Unique("qsink"), true, false);
  ASSERT_TRUE(sink.Ok());
  std::unique_ptr<OutPort> out;
  ASSERT_NO_FATAL_FAILURE(OpenOutputTo(sink.InName(), out));
  // Nothing has been taken yet, so the first message gets number 1, and the count after a send is
  // that message's own number.
  EXPECT_EQ(out->TakenCount(), 0u);
  std::vector<Clock::time_point> handOff;
  for (uint32_t i = 0; i < 20; ++i) {
    // Read before the call, so the time at which a cycle sent the message cannot lie before it.
    handOff.push_back(Clock::now());
    ASSERT_EQ(out->ShortMsg(PackShortMessage(0x90, 60, static_cast<uint8_t>(i + 1))), MMSYSERR_NOERROR);
    EXPECT_EQ(out->TakenCount(), i + 1);
    // A pause after every fourth message spreads the twenty over several cycles; sent in one go
    // they might share a cycle and a single time.
    if (i % 4 == 3) std::this_thread::sleep_for(3ms);
  }
  // 0x20 has no status bit. The count has to stay at 20, or later numbers would no longer match
  // the messages really sent.
  EXPECT_EQ(out->ShortMsg(0x20), MMSYSERR_INVALPARAM);
  EXPECT_EQ(out->TakenCount(), 20u);
  // Messages go out in order, so once number 20 has a time, the nineteen before it have one too.
  ASSERT_TRUE(WaitFor([&] { return out->SentAt(20).has_value(); }));
  std::optional<Clock::time_point> before;
  for (uint64_t n = 1; n <= 20; ++n) {
    const std::optional<Clock::time_point> at = out->SentAt(n);
    ASSERT_TRUE(at) << n;
    // Numbers start at 1 and the vector at 0, hence n - 1.
    EXPECT_GE(*at, handOff[n - 1]) << n;
    if (before) {
      // Equal is allowed, since messages put out by the same cycle can share a time.
      EXPECT_GE(*at, *before) << n;
    }
    before = at;
  }
  EXPECT_FALSE(out->SentAt(0));
  EXPECT_FALSE(out->SentAt(21));
  // 20 + 5,000 makes 5,020 messages, so number 20 then lies 5,000 back, further than the output
  // remembers.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(out->ShortMsg(0xF8), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitFor([&] { return out->SentAt(5020).has_value(); }));
  EXPECT_FALSE(out->SentAt(20));
  EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
}

// ---- input ----

TEST_F(JackTest, ShortMessagesFromAJackClientArriveAsMimData) {
  TestJackClient source(Unique("qsrc"), false, true);
  ASSERT_TRUE(source.Ok());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, false, source.OutName(), id));
  Receiver receiver;
  std::unique_ptr<InPort> in;
  ASSERT_EQ(backend_->InOpen(id, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR);
  // Nothing arrives before Start.
  source.Queue({0x90, 0x01, 0x01});
  // An empty queue means the source has sent the early message; the pause after it gives the input
  // time to take it wrongly. If it did, 0x010190 would come first in the results, which do not
  // expect it.
  ASSERT_TRUE(WaitFor([&] { return source.QueueEmpty(); }));
  std::this_thread::sleep_for(30ms);
  ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);

  const std::vector<Bytes> sent = {{0x90, 0x3C, 0x40}, {0xC1, 0x28}, {0xE0, 0x00, 0x40}, {0xF8},
                                   {0xFE},             {0xF1, 0x23}, {0xF2, 0x01, 0x02}, {0xF3, 0x05},
                                   {0xFA},             {0xB0, 0x07, 0x64}, {0xD2, 0x33}, {0xFF}};
  // The status is the lowest byte, followed by the first and second data byte: 90 3C 40 becomes
  // 0x403C90. Shorter messages leave the upper bytes zero, so C1 28 becomes 0x28C1.
  const std::vector<uint32_t> expected = {0x403C90, 0x28C1, 0x4000E0, 0xF8,   0xFE,   0x23F1,
                                          0x0201F2, 0x05F3, 0xFA,     0x6407B0, 0x33D2, 0xFF};
  for (const auto& e : sent) source.Queue(e);
  ASSERT_TRUE(WaitFor([&] { return receiver.shortCount.load() >= expected.size(); }));
  // Reaching the expected count ends the wait, so this pause lets surplus messages arrive and fail
  // the exact comparison.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(in->Stop(), MMSYSERR_NOERROR);
  EXPECT_EQ(in->Reset(), MMSYSERR_NOERROR);
  EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
  std::lock_guard lock(receiver.mutex);
  EXPECT_EQ(receiver.shorts, expected);
  for (size_t i = 1; i < receiver.times.size(); ++i) EXPECT_GE(receiver.times[i], receiver.times[i - 1]);
}

TEST_F(JackTest, AThousandEventsACycleArriveInWholeCyclesAndInOrder) {
  TestJackClient source(Unique("qsrc"), false, true);
  ASSERT_TRUE(source.Ok());
  // Note on/off k & 0x7F for k = 0..999, every cycle: 187,500 events a
  // second at 256 frames and 48 kHz, the ring wrapping every 55 cycles.
  constexpr uint32_t kPerCycle = 1000;
  // The 55 cycles come from the record size: a 16-byte header and 3 bytes make 19, so a cycle
  // takes 19,000 bytes and a ring of 1,048,576 bytes holds about 55.2 of them.
  source.SetFlood(kPerCycle, 0);
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, false, source.OutName(), id));
  Receiver receiver;
  std::unique_ptr<InPort> in;
  ASSERT_EQ(backend_->InOpen(id, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR);
  // Read just before Start and again after Stop, so that only xruns during this input's run excuse
  // a disorder.
  const uint64_t xrunsBefore = source.XRuns();
  ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
  // 300 cycles take the ring past its end more than five times, so records cut by the wrap are
  // covered.
  ASSERT_TRUE(WaitFor([&] { return receiver.shortCount.load() >= 300 * kPerCycle; }));
  EXPECT_EQ(in->Stop(), MMSYSERR_NOERROR);
  const uint64_t xruns = source.XRuns() - xrunsBefore;
  // The statistics are read through the port, so this has to happen before it is closed.
  InputStats stats;
  ASSERT_TRUE(GetInputStats(in.get(), stats));
  JackCycleStats cycles;
  ASSERT_TRUE(GetJackCycleStats(in.get(), cycles));
  EXPECT_FALSE(GetJackCycleStats(nullptr, cycles));
  EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);

  // Input starts with a whole cycle (a cycle is taken in whole or not at
  // all), and every message is where the cycles put it.
  std::lock_guard lock(receiver.mutex);
  size_t misplaced = 0;
  for (size_t i = 0; i < receiver.shorts.size(); ++i) {
    const auto k = static_cast<uint32_t>(i % kPerCycle);
    // The position in the cycle gives the expected message. For i = 2130, k is 130, which is even,
    // so note on with note 130 & 0x7F = 2, packed as 0x400290. One message lost inside a cycle
    // shifts those after it, so even a single loss gives a large count.
    if (receiver.shorts[i] != PackShortMessage(k % 2 == 0 ? 0x90 : 0x80, k & 0x7F, 0x40)) ++misplaced;
  }
  EXPECT_EQ(stats.droppedRingFull, 0u);
  EXPECT_GE(cycles.cycles, 300u);
  EXPECT_GT(cycles.callbackUsTotal, 0u);
  // A cycle is torn, and the order broken, only when the graph ran late.
  if (xruns == 0) {
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(cycles.tornCycles, 0u);
  } else {
    std::printf("%llu xruns: %zu messages out of place, %llu cycles torn\n", static_cast<unsigned long long>(xruns),
                misplaced, static_cast<unsigned long long>(cycles.tornCycles));
  }
}

TEST_F(JackTest, NotesFromJackMidiseqArriveAsMimData) {
  const std::string seqName = Unique("qseq");
  // A 0.1 s loop at 48 kHz: note 60 on at sample 0, off at 2,400 (20 events/s).
  ChildProcess seq({"jack_midiseq", seqName, "4800", "0", "60", "2400"});
  ASSERT_TRUE(seq.Running());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, false, seqName + ":out", id));
  Receiver receiver;
  std::unique_ptr<InPort> in;
  ASSERT_EQ(backend_->InOpen(id, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR);
  ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
  // Input may start at any point of the loop, on a note on or a note off. The checks below
  // therefore ask for alternation and not for a fixed first message.
  ASSERT_TRUE(WaitFor([&] { return receiver.shortCount.load() >= 6; }));
  EXPECT_EQ(in->Stop(), MMSYSERR_NOERROR);
  EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
  std::lock_guard lock(receiver.mutex);
  ASSERT_GE(receiver.shorts.size(), 6u);
  for (size_t i = 1; i < receiver.shorts.size(); ++i) {
    const uint32_t m = receiver.shorts[i];
    // 0x3C is note 60 as requested on the command line; only the status byte may differ between on
    // and off.
    EXPECT_TRUE(m == 0x403C90 || m == 0x403C80) << std::hex << m;
    EXPECT_NE(m, receiver.shorts[i - 1]) << "on and off alternate";
  }
}

TEST_F(JackTest, LongSysExArrivesInBlocksOfTheQueuedBuffer) {
  TestJackClient source(Unique("qsrc"), false, true);
  ASSERT_TRUE(source.Ok());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, false, source.OutName(), id));
  Receiver receiver;
  RecvBuffer buffer;
  std::unique_ptr<InPort> in;
  ASSERT_EQ(backend_->InOpen(id, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR);
  EXPECT_EQ(in->AddBuffer(&buffer.hdr), MIDIERR_UNPREPARED);
  ASSERT_EQ(in->PrepareHeader(&buffer.hdr), MMSYSERR_NOERROR);
  // The only buffer in this test. The second and third block can arrive only because the callback
  // hands it back each time.
  ASSERT_EQ(in->AddBuffer(&buffer.hdr), MMSYSERR_NOERROR);
  ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);

  const Bytes sysex = SysEx(5000, 9);
  // The SysEx stands between two short messages, which shows that long data does not swallow or
  // block what surrounds it.
  source.Queue({0x90, 0x3C, 0x40});
  source.Queue(sysex);
  source.Queue({0x80, 0x3C, 0x40});
  ASSERT_TRUE(WaitFor([&] { return receiver.blockCount.load() >= 3 && receiver.shortCount.load() >= 2; }));
  std::this_thread::sleep_for(30ms);

  EXPECT_EQ(in->Stop(), MMSYSERR_NOERROR);
  // From here the callback keeps the buffer, so the one that Reset returns stays out of the queue
  // and can be unprepared.
  receiver.closing.store(true);
  EXPECT_EQ(in->Reset(), MMSYSERR_NOERROR);
  // After the third block the buffer was queued again and nothing filled it, so the reset brings
  // it back empty, exactly once.
  EXPECT_EQ(receiver.returnedEmpty.load(), 1u);
  EXPECT_EQ(in->UnprepareHeader(&buffer.hdr), MMSYSERR_NOERROR);
  EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
  EXPECT_EQ(receiver.badFlags.load(), 0u);

  std::lock_guard lock(receiver.mutex);
  ASSERT_EQ(receiver.blocks.size(), 3u);
  EXPECT_EQ(receiver.blocks[0].size(), 2048u);
  EXPECT_EQ(receiver.blocks[1].size(), 2048u);
  // 5,000 - 2 * 2,048 = 904. Only the first block starts with F0 and only the last ends with F7;
  // the middle one is plain data, so a reader has to join blocks until the F7.
  EXPECT_EQ(receiver.blocks[2].size(), 904u);
  EXPECT_EQ(receiver.blocks[0].front(), 0xF0);
  EXPECT_EQ(receiver.blocks[2].back(), 0xF7);
  Bytes joined;
  for (const auto& b : receiver.blocks) joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_EQ(joined, sysex);
  EXPECT_EQ(receiver.shorts, (std::vector<uint32_t>{0x403C90, 0x403C80}));
  InputStats stats;
  ASSERT_TRUE(GetInputStats(nullptr, stats) == false);
}

TEST_F(JackTest, SysExWithoutAQueuedBufferIsDroppedAndCounted) {
  TestJackClient source(Unique("qsrc"), false, true);
  ASSERT_TRUE(source.Ok());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, false, source.OutName(), id));
  Receiver receiver;
  // Set from the start, so the single buffer is used once and the rest of the SysEx finds the
  // queue empty.
  receiver.closing.store(true);  // buffers are not handed back
  RecvBuffer buffer;
  std::unique_ptr<InPort> in;
  ASSERT_EQ(backend_->InOpen(id, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR);
  ASSERT_EQ(in->PrepareHeader(&buffer.hdr), MMSYSERR_NOERROR);
  ASSERT_EQ(in->AddBuffer(&buffer.hdr), MMSYSERR_NOERROR);
  ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
  source.Queue(SysEx(3000, 1));
  // Sent after the SysEx, so its arrival shows that the SysEx has been dealt with and the counters
  // below are settled.
  source.Queue({0x90, 0x01, 0x02});
  ASSERT_TRUE(WaitFor([&] { return receiver.shortCount.load() >= 1; }));
  InputStats stats;
  ASSERT_TRUE(GetInputStats(in.get(), stats));
  // One SysEx counts once, however much of it is lost. The first 2,048 bytes are still delivered
  // and only the remaining 952 count as dropped.
  EXPECT_EQ(stats.sysexTruncated, 1u);
  EXPECT_EQ(stats.sysexBytesDropped, 3000u - 2048u);
  EXPECT_EQ(stats.droppedRingFull, 0u);
  EXPECT_EQ(receiver.blockCount.load(), 1u);
  // Works without a Reset, because the buffer has already been returned and the queue is empty.
  EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
}

TEST_F(JackTest, ResetReturnsQueuedBuffersAndCloseWaitsForThem) {
  TestJackClient source(Unique("qsrc"), false, true);
  ASSERT_TRUE(source.Ok());
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, false, source.OutName(), id));
  Receiver receiver;
  RecvBuffer a, b;
  std::unique_ptr<InPort> in;
  ASSERT_EQ(backend_->InOpen(id, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR);
  for (RecvBuffer* r : {&a, &b}) {
    ASSERT_EQ(in->PrepareHeader(&r->hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(in->AddBuffer(&r->hdr), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(in->AddBuffer(&a.hdr), MIDIERR_STILLPLAYING);
  EXPECT_EQ(in->UnprepareHeader(&a.hdr), MIDIERR_STILLPLAYING);
  // A refused Close leaves the port open and usable: the same port is started, reset and closed
  // for good below.
  EXPECT_EQ(in->Close(), MIDIERR_STILLPLAYING);
  ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
  receiver.closing.store(true);
  EXPECT_EQ(in->Reset(), MMSYSERR_NOERROR);
  // The source sends nothing here, so both buffers come back without data.
  EXPECT_EQ(receiver.returnedEmpty.load(), 2u);
  EXPECT_EQ(receiver.badFlags.load(), 0u);
  for (RecvBuffer* r : {&a, &b}) {
    EXPECT_EQ(r->hdr.dwFlags.load() & MHDR_INQUEUE, 0u);
    EXPECT_NE(r->hdr.dwFlags.load() & MHDR_DONE, 0u);
    EXPECT_EQ(in->UnprepareHeader(&r->hdr), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
}

TEST_F(JackTest, OpenAndClose1000TimesUnderAFlood) {
  TestJackClient source(Unique("qsrc"), false, true);
  ASSERT_TRUE(source.Ok());
  source.SetFlood(32, 4);  // 32 short messages a cycle and a 64-byte SysEx every fourth
  uint32_t id = 0;
  ASSERT_TRUE(FindDevice(*backend_, false, source.OutName(), id));
  Receiver receiver;
  // A thousand rounds under a flood would fill the vector for nothing, since this test looks only
  // at the counts.
  receiver.keepShorts = false;
  RecvBuffer buffer;
  uint64_t resetsWithoutBuffer = 0;
  for (int i = 0; i < 1000; ++i) {
    // Cleared before the port is opened, or this round's regular callbacks would count as coming
    // after close.
    receiver.closed.store(false);
    receiver.closing.store(false);
    std::unique_ptr<InPort> in;
    ASSERT_EQ(backend_->InOpen(id, &Receiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in), MMSYSERR_NOERROR)
        << "round " << i;
    // The header is reused in each round, and unpreparing leaves the done flag of the last round
    // in place.
    buffer.hdr.dwFlags.store(0);
    ASSERT_EQ(in->PrepareHeader(&buffer.hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(in->AddBuffer(&buffer.hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    // The other rounds stop right after Start, so Stop can meet the flood at whatever stage it has
    // reached. Every twentieth round, 50 in all, makes sure that data really flows.
    if (i % 20 == 0) {  // now and then, until the flood gets through
      const uint64_t shorts = receiver.shortCount.load(), blocks = receiver.blockCount.load();
      // The counters run on across rounds, so they are compared with their values at this point
      // and not with zero.
      ASSERT_TRUE(WaitFor([&] { return receiver.shortCount.load() > shorts && receiver.blockCount.load() > blocks; }))
          << "round " << i;
    }
    ASSERT_EQ(in->Stop(), MMSYSERR_NOERROR);
    // After Stop no delivery runs: the last one handed the buffer back, so
    // the reset finds it queued and returns it.
    receiver.closing.store(true);
    const uint64_t returned = receiver.returnedEmpty.load();
    ASSERT_EQ(in->Reset(), MMSYSERR_NOERROR);
    // Counted and not asserted on the spot, so the total at the end shows how often a reset missed
    // the buffer.
    if (receiver.returnedEmpty.load() != returned + 1) ++resetsWithoutBuffer;
    EXPECT_EQ(buffer.hdr.dwFlags.load() & MHDR_INQUEUE, 0u);
    EXPECT_NE(buffer.hdr.dwFlags.load() & MHDR_DONE, 0u);
    ASSERT_EQ(in->UnprepareHeader(&buffer.hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Close(), MMSYSERR_NOERROR);
    // Close has returned, so a callback from now until the next round clears this would be a late
    // one.
    receiver.closed.store(true);
    in.reset();
  }
  // Gives a stray callback from the last round time to show up before the counters are read.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(resetsWithoutBuffer, 0u);
  EXPECT_EQ(receiver.afterClose.load(), 0u);
  EXPECT_EQ(receiver.badFlags.load(), 0u);
  // Both kinds must have come through, or the zero counts above would say nothing about closing
  // under load.
  EXPECT_GT(receiver.shortCount.load(), 0u);
  EXPECT_GT(receiver.blockCount.load(), 0u);
}

}  // namespace
}  // namespace quillon::midi
