#pragma once

// What the JACK ports and the JACK backend share: the process-wide JACK
// set-up, JACK's own messages (recorded, never printed), the client that
// lists ports, and the client of one open port with its cycle count.
//
// Thread model
// - JackPortClient::Process runs on the client's JACK process thread (real
//   time): it calls the port's cycle function, counts the cycle and wakes
//   waiters; it never locks, allocates or logs.
// - Shutdown callbacks run on JACK's notification thread and only set flags
//   and wake waiters.
// - RecordJackMessage may run on any thread, the real-time one included,
//   and never blocks.
// - Everything else runs on the caller's thread.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "midi/driver.h"

namespace quillon::midi::jack {

using Clock = std::chrono::steady_clock;

// Every wait for the JACK server is bounded by this: long enough for a
// server starved by a busy machine, and never reached while it runs.
inline constexpr auto kWaitCeiling = std::chrono::seconds(20);

// Before the first JACK client of the process: never start a server (sets
// JACK_NO_START_SERVER=1 unless set), and keep JACK's messages off stderr.
void PrepareJackProcess();
// The last message JACK reported in this process (empty: none).
std::string LastJackMessage();

// A client of the backend's own, without ports, to list ports and to tell
// whether they exist. Null when there is no server of the current name.
class JackLister {
 public:
  static std::shared_ptr<JackLister> Open();
  ~JackLister();
  JackLister(const JackLister&) = delete;
  JackLister& operator=(const JackLister&) = delete;

  bool Alive() const { return alive_.load(); }
  // The full names of the MIDI ports with these flags, in JACK's order.
  std::vector<std::string> MidiPorts(unsigned long flags);
  // Whether a MIDI port of that name with these flags exists.
  bool PortExists(const std::string& name, unsigned long flags);

 private:
  JackLister() = default;
  static void Shutdown(void* arg);

  jack_client_t* client_ = nullptr;
  std::mutex mutex_;
  std::atomic<bool> alive_{false};
};

// The JACK client of one open port: one MIDI port registered by us and
// connected by us to the device's port.
class JackPortClient {
 public:
  // Called on the process thread once per cycle with the port's buffer.
  using CycleFn = void (*)(void* owner, void* buffer, jack_nframes_t frames);

  JackPortClient(CycleFn cycle, void* owner) : cycle_(cycle), owner_(owner) {}
  ~JackPortClient() { Close(); }
  JackPortClient(const JackPortClient&) = delete;
  JackPortClient& operator=(const JackPortClient&) = delete;

  // Opens a client, registers the port `shortName` (an output when
  // `output`), activates it, connects it with `target` (ours to the
  // target's input, or the target's output to ours) and returns once the
  // connection stands and two cycles have run with it. On failure sets
  // `error` to what went wrong.
  MMRESULT Open(const char* shortName, bool output, const std::string& target, std::string& error);
  // Deactivates (no cycle runs after it), then closes. Idempotent.
  void Close();

  bool Alive() const { return alive_.load(); }
  uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire); }
  const std::string& PortName() const { return portName_; }

  // Waits until pred() holds, checking it at least once per cycle; false
  // when the deadline passes or the server goes away first.
  template <class Pred>
  bool WaitUntil(Pred pred, Clock::time_point deadline) {
    if (pred()) return true;
    waiters_.fetch_add(1);
    bool ok = false;
    for (;;) {
      if (pred()) {
        ok = true;
        break;
      }
      const auto now = Clock::now();
      if (!alive_.load() || now >= deadline) break;
      (void)tick_.try_acquire_until(std::min(deadline, now + std::chrono::milliseconds(20)));
    }
    waiters_.fetch_sub(1);
    return ok;
  }

  bool WaitCycles(uint64_t count, Clock::time_point deadline) {
    const uint64_t target = Cycles() + count;
    return WaitUntil([&] { return Cycles() >= target; }, deadline);
  }

 private:
  static int Process(jack_nframes_t frames, void* arg);
  static void Shutdown(void* arg);
  bool Connected(const std::string& target);

  const CycleFn cycle_;
  void* const owner_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::string portName_;
  std::atomic<bool> alive_{false};
  std::atomic<uint64_t> cycles_{0};
  std::atomic<int> waiters_{0};
  std::counting_semaphore<> tick_{0};
};

}  // namespace quillon::midi::jack
