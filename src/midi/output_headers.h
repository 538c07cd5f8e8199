#pragma once

// The prepare and unprepare of an output's long-message header, the same
// for every backend that copies the bytes itself (all but WinMM, which
// hands the header to Windows): an empty header may be prepared, and a
// header still queued may not be unprepared.

#include "midi/driver.h"

namespace quillon::midi {

inline MMRESULT PrepareOutHeader(MidiHdr* hdr) {
  if (hdr == nullptr || (hdr->lpData == nullptr && hdr->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
  hdr->dwFlags.fetch_or(MHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

inline MMRESULT UnprepareOutHeader(MidiHdr* hdr) {
  if (hdr == nullptr) return MMSYSERR_INVALPARAM;
  if ((hdr->dwFlags.load() & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
  hdr->dwFlags.fetch_and(~MHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

}  // namespace quillon::midi
