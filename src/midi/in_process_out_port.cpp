/*
 * Turns each send into an InProcessMessage that owns its bytes and passes it to the sink on the
 * caller's thread. A send clears the last error, then refuses a closed port or unusable input
 * before anything reaches the sink, whose own result is returned unchanged. Close drains the sink,
 * releases it and leaves the port closed for good.
 */
#include "midi/in_process_out_port.h"

#include "midi/midi_bytes.h"
#include "midi/output_headers.h"

namespace quillon::midi {

MMRESULT InProcessOutPort::ShortMsg(uint32_t message) {
  lastError_.clear();
  if (!open_) return MMSYSERR_INVALHANDLE;
  const size_t length = ShortMessageLength(PackedStatus(message));
  if (length == 0) return MMSYSERR_INVALPARAM;
  // Only the bytes the status calls for travel.
  const uint32_t mask = length == 1 ? 0xFFu : (length == 2 ? 0xFFFFu : 0xFFFFFFu);
  InProcessMessage item;
  // For a two-byte program change, 0x7F05C0 & 0xFFFF leaves 0x05C0.
  item.shortMessage = message & mask;
  item.arrival = std::chrono::steady_clock::now();
  return sink_->Take(std::move(item));
}

MMRESULT InProcessOutPort::PrepareHeader(MidiHdr* hdr) { return PrepareOutHeader(hdr); }
MMRESULT InProcessOutPort::UnprepareHeader(MidiHdr* hdr) { return UnprepareOutHeader(hdr); }

MMRESULT InProcessOutPort::LongMsg(MidiHdr* hdr) {
  lastError_.clear();
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (hdr == nullptr) return MMSYSERR_INVALPARAM;
  if ((hdr->dwFlags.load() & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  if (hdr->dwBufferLength > limit_.maxBytes) {
    lastError_ = "SysEx of " + std::to_string(hdr->dwBufferLength) + " bytes, " + limit_.words + " at most " +
                 std::to_string(limit_.maxBytes);
    return QMIDIERR_TOOLONG;
  }
  InProcessMessage item;
  item.isSysEx = true;
  item.sysex.assign(hdr->lpData, hdr->lpData + hdr->dwBufferLength);
  item.arrival = std::chrono::steady_clock::now();
  // A header the sink refuses keeps its flags as they were, so the caller can send it again.
  const MMRESULT r = sink_->Take(std::move(item));
  // The bytes are copied: the header is done at once.
  if (r == MMSYSERR_NOERROR) hdr->dwFlags.fetch_or(MHDR_DONE);
  return r;
}

MMRESULT InProcessOutPort::Close() {
  if (!open_) return MMSYSERR_NOERROR;
  const MMRESULT r = sink_->Drain();
  // Released even when Drain reports an error, so the device does not stay taken. A second Close,
  // such as the destructor's, finds open_ false and touches nothing.
  sink_->ReleaseOut();
  open_ = false;
  return r;
}

}  // namespace quillon::midi
