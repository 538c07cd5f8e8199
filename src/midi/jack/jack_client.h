#pragma once

// What the JACK ports and the JACK backend share: the process-wide JACK
// set-up, JACK's own messages (recorded, never printed), the backend's one
// JACK client (JackHost) that lists ports and carries the MIDI ports of
// every open output and input, and the handle of one such port.
//
// One client for all ports: registering a port on a running client is one
// request to the server, where a client of its own per port costs a client
// open, an activation, a deactivation and a close every time.
//
// Thread model
// - JackHost::Process runs on the client's JACK process thread (real
//   time): it calls the cycle function of every port in its table, counts
//   the cycle, wakes waiters and times itself; it never locks, allocates
//   or logs.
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

// Called on the process thread once per cycle with the port's buffer.
using CycleFn = void (*)(void* owner, void* buffer, jack_nframes_t frames);

// How the client's process callback kept time, on JACK's clock.
struct CycleTiming {
  uint64_t cycles = 0;     // callbacks timed
  uint64_t late = 0;       // callbacks still running when the next cycle
                           // began, or begun only after it had
  uint64_t longestUs = 0;  // the longest callback
  uint64_t totalUs = 0;    // all callbacks together
};

// The backend's JACK client. Null from Open when there is no server of the
// current name.
class JackHost {
 public:
  static std::shared_ptr<JackHost> Open();
  // Deactivates (no cycle runs after it), then closes.
  ~JackHost();
  JackHost(const JackHost&) = delete;
  JackHost& operator=(const JackHost&) = delete;

  bool Alive() const { return alive_.load(); }
  uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire); }
  CycleTiming Timing() const;

  // The full names of the MIDI ports with these flags, in JACK's order.
  std::vector<std::string> MidiPorts(unsigned long flags);
  // Whether a MIDI port of that name with these flags exists.
  bool PortExists(const std::string& name, unsigned long flags);

  // Registers a MIDI port (an output when `output`) whose cycle function
  // runs from the next cycle on; null when JACK refuses or the table is
  // full.
  jack_port_t* AddPort(bool output, CycleFn cycle, void* owner, std::string& error);
  // Takes the port out of the table, waits until no cycle can still be
  // running its function, then unregisters it.
  void RemovePort(jack_port_t* port);

  // Connects two ports, again now and then while JACK refuses (for
  // instance while the other client is not active yet), until the
  // connection stands; false at the deadline or without a server.
  bool Connect(jack_port_t* ours, const std::string& from, const std::string& to, Clock::time_point deadline,
               int& lastResult);
  bool Connected(jack_port_t* ours, const std::string& other);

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
  static constexpr size_t kMaxPorts = 256;
  struct Slot {
    jack_port_t* port = nullptr;
    CycleFn cycle = nullptr;
    void* owner = nullptr;
  };

  JackHost() = default;
  static int Process(jack_nframes_t frames, void* arg);
  static void Shutdown(void* arg);
  // The process thread, at the end of a callback.
  void RecordTiming(jack_time_t begin, jack_nframes_t cycle);

  jack_client_t* client_ = nullptr;
  std::mutex mutex_;  // serialises our (non-real-time) calls and the table's writers
  std::atomic<bool> alive_{false};
  std::atomic<uint64_t> cycles_{0};
  std::atomic<int> waiters_{0};
  std::counting_semaphore<> tick_{0};
  // Written by the process thread only.
  std::atomic<uint64_t> timedCycles_{0};
  std::atomic<uint64_t> lateCycles_{0};
  std::atomic<uint64_t> longestUs_{0};
  std::atomic<uint64_t> totalUs_{0};
  jack_nframes_t lastCycle_ = 0;
  bool haveLastCycle_ = false;
  uint64_t nextPortNumber_ = 1;  // guarded by mutex_
  // A slot is filled before its pointer is published and read by the
  // process thread only through the pointer.
  Slot slotData_[kMaxPorts];
  std::atomic<Slot*> slots_[kMaxPorts] = {};
};

// One MIDI port of ours on the backend's client, connected by us to the
// device's port.
class JackPortClient {
 public:
  JackPortClient(CycleFn cycle, void* owner) : cycle_(cycle), owner_(owner) {}
  ~JackPortClient() { Close(); }
  JackPortClient(const JackPortClient&) = delete;
  JackPortClient& operator=(const JackPortClient&) = delete;

  // Registers the port (an output when `output`), connects it with
  // `target` (ours to the target's input, or the target's output to ours)
  // and returns once the connection stands and two cycles have run with
  // it. On failure sets `error` to what went wrong.
  MMRESULT Open(std::shared_ptr<JackHost> host, bool output, const std::string& target, std::string& error);
  // Takes the port out of the cycle, then unregisters it (which ends its
  // connections). Idempotent.
  void Close();

  bool Alive() const { return host_ && host_->Alive(); }
  uint64_t Cycles() const { return host_ ? host_->Cycles() : 0; }
  CycleTiming Timing() const { return host_ ? host_->Timing() : CycleTiming{}; }
  const std::string& PortName() const { return portName_; }

  template <class Pred>
  bool WaitUntil(Pred pred, Clock::time_point deadline) {
    return host_ && host_->WaitUntil(pred, deadline);
  }
  bool WaitCycles(uint64_t count, Clock::time_point deadline) { return host_ && host_->WaitCycles(count, deadline); }

 private:
  const CycleFn cycle_;
  void* const owner_;
  std::shared_ptr<JackHost> host_;
  jack_port_t* port_ = nullptr;
  std::string portName_;
};

}  // namespace quillon::midi::jack
