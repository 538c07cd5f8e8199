#include "midi/jack/jack_out_port.h"

#include <jack/midiport.h>

#include <cstring>

#include "midi/midi_bytes.h"
#include "midi/output_headers.h"

namespace quillon::midi::jack {

namespace {

// The ring from the sender to the process thread: many cycles' worth of
// short messages, and always more than the longest event.
constexpr size_t kRingBytes = size_t{1} << 20;
constexpr size_t kLengthWord = sizeof(uint32_t);
// Cycles after the ring ran empty before Close deactivates: the cycle that
// took the last message ends, and the clients after ours in the graph run.
constexpr uint64_t kDrainCycles = 3;

}  // namespace

JackOutPort::JackOutPort() : client_(&JackOutPort::Cycle, this), sent_(new SentSlot[kRemembered]) {}

JackOutPort::~JackOutPort() {
  Close();
  client_.Close();
  if (ring_ != nullptr) jack_ringbuffer_free(ring_);
}

MMRESULT JackOutPort::Open(std::shared_ptr<JackHost> host, const std::string& target) {
  ring_ = jack_ringbuffer_create(kRingBytes);
  if (ring_ == nullptr) return MMSYSERR_NOMEM;
  // Locked in memory: the process thread never faults on it.
  jack_ringbuffer_mlock(ring_);
  std::string error;
  const MMRESULT r = client_.Open(std::move(host), true, target, error);
  if (r != MMSYSERR_NOERROR) {
    SetError(error);
    return r;
  }
  open_ = true;
  return MMSYSERR_NOERROR;
}

std::string JackOutPort::LastErrorText() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

void JackOutPort::SetError(std::string text) {
  std::lock_guard lock(errorMutex_);
  lastError_ = std::move(text);
}

MMRESULT JackOutPort::ShortMsg(uint32_t message) {
  const uint8_t status = PackedStatus(message);
  const size_t length = ShortMessageLength(status);
  if (length == 0) return MMSYSERR_INVALPARAM;
  const uint8_t bytes[3] = {status, PackedData1(message), PackedData2(message)};
  bool aborted = false;
  const MMRESULT r = Send(bytes, length, aborted);
  return aborted ? MIDIERR_NOTREADY : r;
}

MMRESULT JackOutPort::PrepareHeader(MidiHdr* hdr) { return PrepareOutHeader(hdr); }

MMRESULT JackOutPort::UnprepareHeader(MidiHdr* hdr) { return UnprepareOutHeader(hdr); }

MMRESULT JackOutPort::LongMsg(MidiHdr* hdr) {
  if (hdr == nullptr || (hdr->lpData == nullptr && hdr->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
  const uint32_t flags = hdr->dwFlags.load();
  if ((flags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  if ((flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
  if (hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  hdr->dwFlags.store((flags & ~MHDR_DONE) | MHDR_INQUEUE);
  bool aborted = false;
  MMRESULT r = Send(reinterpret_cast<const uint8_t*>(hdr->lpData), hdr->dwBufferLength, aborted);
  // A message ended by Reset while it waited for room counts as done.
  if (aborted) r = MMSYSERR_NOERROR;
  uint32_t now = hdr->dwFlags.load() & ~MHDR_INQUEUE;
  if (r == MMSYSERR_NOERROR) now |= MHDR_DONE;
  hdr->dwFlags.store(now);
  return r;
}

MMRESULT JackOutPort::Reset() {
  resetGeneration_.fetch_add(1);
  std::lock_guard lock(sendMutex_);  // returns once no send waits any more
  return MMSYSERR_NOERROR;
}

// Writes one message whole into the ring, waiting (bounded) for room.
MMRESULT JackOutPort::Send(const uint8_t* bytes, size_t length, bool& aborted) {
  std::lock_guard lock(sendMutex_);
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (!client_.Alive()) {
    SetError("JACK server went away");
    return MIDIERR_NODEVICE;
  }
  const size_t limit = MaxMessageBytes();
  if (length > limit || kLengthWord + length >= kRingBytes) {
    SetError((bytes[0] == 0xF0 ? "SysEx of " : "Message of ") + std::to_string(length) +
             " bytes, JACK carries at most " + std::to_string(limit));
    return QMIDIERR_TOOLONG;
  }
  const size_t need = kLengthWord + length;
  const uint32_t generation = resetGeneration_.load();
  const bool room = client_.WaitUntil(
      [&] {
        if (resetGeneration_.load() != generation) {
          aborted = true;
          return true;
        }
        return jack_ringbuffer_write_space(ring_) >= need;
      },
      Clock::now() + kWaitCeiling);
  if (aborted) return MMSYSERR_NOERROR;
  if (!room) {
    SetError(client_.Alive() ? "JACK took nothing from " + PortName() + " for a long time" : "JACK server went away");
    return client_.Alive() ? QMIDIERR_TIMEOUT : MIDIERR_NODEVICE;
  }
  // The length first, then the bytes: the process thread takes a message
  // only once all of it is readable.
  const auto size = static_cast<uint32_t>(length);
  jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&size), kLengthWord);
  jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes), length);
  sentAny_ = true;
  taken_.fetch_add(1, std::memory_order_release);
  return MMSYSERR_NOERROR;
}

std::optional<std::chrono::steady_clock::time_point> JackOutPort::SentAt(uint64_t n) const {
  if (n == 0) return std::nullopt;
  const SentSlot& slot = sent_[n % kRemembered];
  const uint64_t before = slot.number.load(std::memory_order_acquire);
  const int64_t ns = slot.nanoseconds.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (before != n || slot.number.load(std::memory_order_relaxed) != n) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

MMRESULT JackOutPort::Close() {
  std::lock_guard lock(sendMutex_);
  MMRESULT result = MMSYSERR_NOERROR;
  if (open_ && sentAny_ && client_.Alive()) {
    // Everything sent leaves the ring, then the cycle that took the last
    // of it ends (and the clients it feeds run).
    const auto deadline = Clock::now() + kWaitCeiling;
    const bool empty = client_.WaitUntil([&] { return jack_ringbuffer_read_space(ring_) == 0; }, deadline);
    if (!empty || !client_.WaitCycles(kDrainCycles, deadline)) {
      SetError(client_.Alive() ? "JACK did not carry what was sent before the close" : "JACK server went away");
      result = client_.Alive() ? QMIDIERR_TIMEOUT : MIDIERR_NODEVICE;
    }
  }
  open_ = false;
  client_.Close();
  return result;
}

// JACK's process thread (real time): moves whole messages from the ring
// into the cycle's buffer while it takes them; the rest waits in the ring.
void JackOutPort::Cycle(void* owner, void* buffer, jack_nframes_t) {
  auto* self = static_cast<JackOutPort*>(owner);
  jack_midi_clear_buffer(buffer);
  self->maxEvent_.store(jack_midi_max_event_size(buffer), std::memory_order_relaxed);
  jack_ringbuffer_t* ring = self->ring_;
  bool wroteAny = false;
  int64_t cycleNs = -1;  // taken once, at the first message of the cycle
  for (;;) {
    const size_t readable = jack_ringbuffer_read_space(ring);
    if (readable < kLengthWord) break;
    uint32_t size = 0;
    jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&size), kLengthWord);
    if (readable < kLengthWord + size) break;  // not all written yet
    jack_midi_data_t* target = jack_midi_event_reserve(buffer, 0, size);
    if (target == nullptr) {
      if (wroteAny) break;  // full: the next cycle takes it
      // Not even an empty buffer takes it (its size changed since the send
      // checked it): dropped, and counted.
      jack_ringbuffer_read_advance(ring, kLengthWord + size);
      self->dropped_.fetch_add(1, std::memory_order_relaxed);
      ++self->carried_;
      continue;
    }
    jack_ringbuffer_read_advance(ring, kLengthWord);
    jack_ringbuffer_read(ring, reinterpret_cast<char*>(target), size);
    wroteAny = true;
    if (cycleNs < 0) {
      cycleNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
    }
    const uint64_t n = ++self->carried_;
    SentSlot& slot = self->sent_[n % kRemembered];
    slot.number.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.nanoseconds.store(cycleNs, std::memory_order_relaxed);
    slot.number.store(n, std::memory_order_release);
  }
}

}  // namespace quillon::midi::jack
