#include "midi/jack/jack_in_port.h"

#include <jack/midiport.h>

namespace quillon::midi::jack {

JackInPort::JackInPort(MidiInProc proc, uintptr_t instance)
    : DeliveringInPort(proc, instance), client_(&JackInPort::Cycle, this) {}

JackInPort::~JackInPort() { Shutdown(); }

MMRESULT JackInPort::Open(std::shared_ptr<JackHost> host, const std::string& source) {
  const MMRESULT r = client_.Open(std::move(host), false, source, lastError_);
  if (r != MMSYSERR_NOERROR) return r;
  MarkOpen();
  return MMSYSERR_NOERROR;
}

MMRESULT JackInPort::Close() {
  if (BuffersQueued()) return MIDIERR_STILLPLAYING;
  Shutdown();
  return MMSYSERR_NOERROR;
}

// Stops taking in, takes the port out of the cycle (no Cycle after it),
// then ends the delivery.
// Idempotent.
void JackInPort::Shutdown() {
  StopAccepting();
  client_.Close();
  StopDelivery();
}

// JACK's process thread (real time): copies the cycle's events into the
// ring in one batch, which wakes the delivery thread at most once. Nothing
// here blocks, allocates or makes a system call per event: the buffer is
// the source's own, and should the graph run late (an xrun) the source's
// next cycle may clear it while we read, so the read must be short.
void JackInPort::Cycle(void* owner, void* buffer, jack_nframes_t) {
  auto* self = static_cast<JackInPort*>(owner);
  const uint32_t count = jack_midi_get_event_count(buffer);
  if (count == 0 || !self->BeginTake()) return;
  uint32_t read = 0;
  for (; read < count; ++read) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, read) != 0) break;
    self->TakeOne(event.buffer, event.size);
  }
  self->EndTake();
  // The buffer changed under us: the source's next cycle had begun.
  if (read < count || jack_midi_get_event_count(buffer) != count) {
    self->tornCycles_.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace quillon::midi::jack
