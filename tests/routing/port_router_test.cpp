#include "routing/port_router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/backends.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/midi_ports.h"
#include "midi/simulator/simulator_backend.h"
#include "monitor/incoming_log.h"
#include "table/transmission.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The send log as text, in the monitor's line formats.
class RecordedLog : public SendLog {
 public:
  void Sent(int port, uint8_t s, uint8_t d1, uint8_t d2, std::string_view name) override {
    lines.push_back(FormatMessageLine(port, s, d1, d2, name));
  }
  void NotSent(int port, std::string_view reason) override { lines.push_back(FormatNotSentLine(port, reason)); }
  void Lines(const std::vector<std::string>& more) override { lines.insert(lines.end(), more.begin(), more.end()); }
  std::vector<std::string> lines;
};

// A wake-up that counts and lets the test wait (driver's thread).
struct Wake {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  std::function<void()> Fn() {
    return [this] {
      std::lock_guard lock(m);
      ++count;
      cv.notify_all();
    };
  }
};

// The loopback (index 0) and the simulated device (index 1) as the only
// ports.
class PortRouterTest : public ::testing::Test {
 protected:
  static constexpr int kLoop = 0;
  static constexpr int kDevice = 1;

  void SetUp() override {
    std::vector<std::unique_ptr<midi::Backend>> backends;
    backends.push_back(midi::MakeLoopbackBackend());
    midi::SimulatedDeviceConfig device;
    device.delay = 0us;
    backends.push_back(midi::MakeSimulatedDeviceBackend(device));
    midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
    FreeMidiPorts();
    router_ = std::make_unique<PortRouter>();
    router_->Enumerate();
    router_->Subscribe(&log_);
  }
  void TearDown() override {
    router_.reset();
    FreeMidiPorts();
    midi::SetDriver(nullptr);
  }

  // Takes what the queue holds once `n` entries arrived (bounded wait).
  std::vector<IncomingEntry> TakeAtLeast(IncomingQueue& queue, size_t n) {
    std::vector<IncomingEntry> out;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
      if (!queue.Take(1 << 20, size_t{1} << 30, out)) std::this_thread::sleep_for(1ms);
    }
    return out;
  }

  // Declared before the router: the drivers' threads may still call them
  // until the router is gone.
  Wake queueWake, tapWake;
  std::unique_ptr<PortRouter> router_;
  RecordedLog log_;
};

TEST_F(PortRouterTest, ListsThePortsAndKeepsTheTicks) {
  EXPECT_EQ(router_->OutputNames(), (Lines{"Quillon Loopback", "Quillon Test Device"}));
  EXPECT_EQ(router_->InputNames(), (Lines{"Quillon Loopback", "Quillon Test Device"}));
  EXPECT_FALSE(router_->AnyOutputTicked());
  EXPECT_EQ(router_->SetOutputTicked(kLoop, true), "");
  EXPECT_TRUE(router_->Ticked(kLoop));
  EXPECT_TRUE(MidiOutput().IsOpen(kLoop));
  EXPECT_FALSE(router_->Ticked(kDevice));
  EXPECT_FALSE(router_->Ticked(7));
  EXPECT_EQ(router_->SetOutputTicked(7, true), "");  // outside the list: nothing
  router_->SetOutputTicked(kLoop, false);
  EXPECT_FALSE(MidiOutput().IsOpen(kLoop));
  // Refresh: closed, listed again, nothing ticked.
  router_->SetInputTicked(kDevice, true);
  router_->Enumerate();
  EXPECT_FALSE(router_->AnyInputTicked());
  EXPECT_FALSE(MidiInput().IsOpen(kDevice));
  EXPECT_EQ(router_->InputCount(), 2);
  EXPECT_TRUE(log_.lines.empty());
}

// A port that does not open stays ticked and says why in the send log; its
// sends are refused with the port layer's reason.
TEST_F(PortRouterTest, APortThatDoesNotOpenIsNamedInTheLogAndRefusesSends) {
  // Someone else holds the simulated device's only output.
  std::unique_ptr<midi::OutPort> other;
  ASSERT_EQ(midi::TheDriver().OutOpen(kDevice, other), midi::MMSYSERR_NOERROR);
  const std::string why = router_->SetOutputTicked(kDevice, true);
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(router_->Ticked(kDevice));
  EXPECT_FALSE(MidiOutput().IsOpen(kDevice));
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0], "### Could not open the MIDI output [#1] Quillon Test Device: " + why);
  SendController(*router_, 0, 0, 7, 1);
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[1].rfind("### Not sent to [#1]: ", 0), 0u) << log_.lines[1];
  other->Close();
}

// Out: the fan-out sends to every ticked output from the highest index
// down, each send followed by its log entry; refusals are logged in its
// place; SysEx goes out with the sender's lines.
TEST_F(PortRouterTest, SendsToTheTickedOutputsAndLogsEachSend) {
  router_->SetOutputTicked(kLoop, true);
  router_->SetOutputTicked(kDevice, true);
  SendController(*router_, 0, 0, 7, 100);
  router_->SendToTicked(0x90, 60, 200, "MIDI Data sent");  // as it is: 200 is not masked
  const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  const int taken = router_->SendSysExToTicked(sysex, sizeof sysex, [](int i) {
    return Lines{"[#" + std::to_string(i) + "] sysex"};
  });
  EXPECT_EQ(taken, 2);
  router_->LogNote("Done.");
  EXPECT_EQ(log_.lines, (Lines{"[#1] B0 07 64 (Controller)", "[#0] B0 07 64 (Controller)",
                               "[#1] 90 3C C8 (MIDI Data sent)", "[#0] 90 3C C8 (MIDI Data sent)", "[#1] sysex",
                               "[#0] sysex", "### Done."}));

  // A closed port refuses; the log says so in place of the sent line.
  log_.lines.clear();
  MidiOutput().Close(kDevice);
  SendController(*router_, 0, 0, 7, 1);
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[0].rfind("### Not sent to [#1]: ", 0), 0u) << log_.lines[0];
  EXPECT_EQ(log_.lines[1], "[#0] B0 07 01 (Controller)");
  // Unsubscribed: nothing more.
  router_->Unsubscribe(&log_);
  SendController(*router_, 0, 0, 7, 2);
  EXPECT_EQ(log_.lines.size(), 2u);
}

// In: what the loopback receives reaches the queue with one wake-up per
// drain, and the tap too while someone listens; Active Sensing is dropped.
TEST_F(PortRouterTest, IncomingMessagesReachTheQueueAndTheTapWhileListening) {
  router_->SetIncomingWake(queueWake.Fn());
  router_->SetTapWake(tapWake.Fn());
  router_->SetOutputTicked(kLoop, true);
  router_->SetInputTicked(kLoop, true);

  router_->SendToTicked(0xFE, 0, 0, "");
  router_->SendToTicked(0xB0, 1, 2, "");
  std::vector<IncomingEntry> got = TakeAtLeast(router_->Incoming(), 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 0xB0);
  EXPECT_EQ(got[0].data2, 2);
  {
    std::lock_guard lock(queueWake.m);
    EXPECT_EQ(queueWake.count, 1);
  }
  std::vector<IncomingEntry> none;
  EXPECT_FALSE(router_->Tap().Take(10, 1 << 20, none));

  router_->Listen(true);
  const uint8_t sysex[] = {0xF0, 1, 2, 3, 0xF7};
  router_->SendSysExToTicked(sysex, sizeof sysex, {});
  router_->SendToTicked(0xC0, 5, 0, "");
  const std::vector<IncomingEntry> tapped = TakeAtLeast(router_->Tap(), 2);
  ASSERT_EQ(tapped.size(), 2u);
  EXPECT_TRUE(tapped[0].sysex);
  EXPECT_EQ(tapped[0].bytes, (std::vector<uint8_t>{0xF0, 1, 2, 3, 0xF7}));
  EXPECT_EQ(tapped[1].status, 0xC0);
  EXPECT_EQ(TakeAtLeast(router_->Incoming(), 2).size(), 2u);
  {
    std::unique_lock lock(tapWake.m);
    EXPECT_TRUE(tapWake.cv.wait_for(lock, 20s, [&] { return tapWake.count >= 1; }));
  }
  // Not listening: the tap is emptied and stays so.
  router_->Listen(false);
  router_->SendToTicked(0xB0, 3, 4, "");
  EXPECT_EQ(TakeAtLeast(router_->Incoming(), 1).size(), 1u);
  EXPECT_FALSE(router_->Tap().Take(10, 1 << 20, none));
}

// Two inputs delivering at once, on their own threads: each message is
// queued whole and every input's messages keep their order; after Close
// nothing reaches the queue and the ports are closed.
TEST_F(PortRouterTest, TwoInputsAtOnceKeepTheirOrderAndCloseEndsTheHandOver) {
  for (int i : {kLoop, kDevice}) {
    router_->SetOutputTicked(i, true);
    router_->SetInputTicked(i, true);
  }
  constexpr int kMessages = 500;
  std::thread sender([&] {
    for (int n = 0; n < kMessages; ++n) router_->DoMidiInData(5, 0xB0, 7, static_cast<uint8_t>(n & 0x7F));
  });
  // The loopback's thread delivers at the same time (the simulated device
  // answers each controller with a SysEx report on its own thread).
  for (int n = 0; n < kMessages; ++n) SendController(*router_, 0, 0, 1, n & 0x7F);
  sender.join();
  const std::vector<IncomingEntry> got = TakeAtLeast(router_->Incoming(), 3 * kMessages);
  int fromSender = 0, fromLoop = 0, fromDevice = 0;
  for (const IncomingEntry& e : got) {
    if (e.port == 5) {
      EXPECT_EQ(e.data2, fromSender++ & 0x7F);
    }
    if (e.port == kLoop) {
      EXPECT_EQ(e.data2, fromLoop++ & 0x7F);
    }
    if (e.port == kDevice) {
      ASSERT_TRUE(e.sysex);
      ++fromDevice;
    }
  }
  EXPECT_EQ(fromSender, kMessages);
  EXPECT_EQ(fromLoop, kMessages);
  EXPECT_EQ(fromDevice, kMessages);

  router_->Close();
  EXPECT_FALSE(MidiInput().IsOpen(kLoop));
  EXPECT_FALSE(MidiOutput().IsOpen(kDevice));
  router_->DoMidiInData(0, 0xB0, 1, 1);
  std::vector<IncomingEntry> none;
  EXPECT_FALSE(router_->Incoming().Take(10, 1 << 20, none));
}

// An entry's arrival is the moment the entry is made (the order it is
// queued in); when the input's driver took the message in is kept beside
// it where the driver tells (the JACK and ALSA inputs, during their
// callback), else it is the arrival.
TEST(IncomingEntryTest, TakenInIsWhenTheDriverTookTheMessageIn) {
  const auto taken = std::chrono::steady_clock::now() - 3ms;
  midi::SetDeliveredInputTakenAt(taken);
  TMemoryStream stream;
  const auto before = std::chrono::steady_clock::now();
  for (const IncomingEntry& e : {ShortEntry(0, 0x90, 60, 1), SysExEntry(0, stream)}) {
    EXPECT_EQ(e.takenIn, taken);
    EXPECT_GE(e.arrived, before);
  }
  midi::SetDeliveredInputTakenAt(std::nullopt);
  const IncomingEntry plain = ShortEntry(0, 0x90, 60, 1);
  EXPECT_EQ(plain.takenIn, plain.arrived);
}

}  // namespace
}  // namespace quillon
