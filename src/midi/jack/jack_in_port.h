#pragma once

// An open JACK input: a port of our own connected from the device's output.
// JACK's process thread (Cycle) copies every event of the cycle into the
// preallocated ring of DeliveringInPort in one batch, whose delivery thread
// calls the input callback (see input_delivery.h for the threads).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "midi/input_delivery.h"
#include "midi/jack/jack_client.h"

namespace quillon::midi::jack {

class JackInPort final : public DeliveringInPort {
 public:
  JackInPort(MidiInProc proc, uintptr_t instance);
  ~JackInPort() override;

  MMRESULT Open(std::shared_ptr<JackHost> host, const std::string& source);
  // Refused while buffers are queued (Reset returns them). Once it
  // returned, no callback comes.
  MMRESULT Close() override;

  const std::string& PortName() const { return client_.PortName(); }
  std::string LastErrorText() const { return lastError_; }
  // How the process callback of our client kept time (see JackHost).
  CycleTiming Timing() const { return client_.Timing(); }
  // Cycles whose buffer the source began to rewrite while we read it.
  uint64_t TornCycles() const { return tornCycles_.load(std::memory_order_relaxed); }

 private:
  static void Cycle(void* owner, void* buffer, jack_nframes_t frames);
  void Shutdown();

  JackPortClient client_;
  std::string lastError_;  // the caller's thread only
  std::atomic<uint64_t> tornCycles_{0};  // written by the process thread
};

}  // namespace quillon::midi::jack
