#pragma once

// The RtMidi backend: the ALSA sequencer and JACK MIDI through RtMidi 5,
// each API opened on its own (one Backend per API), behind the driver
// interface of driver.h.
//
// Devices are named after their API: "ALSA: <RtMidi port name>" and
// "JACK: <full JACK port name>". The ports of this process are not listed:
// every client this process opens (through RtMidi or for its own checks) is
// named "Quillon-<pid>-<n>", and a port whose name starts with
// RtMidiOwnClientPrefix() is left out, so that an output can never be
// opened on one of our own inputs (a loop to ourselves). Other Quillon
// processes are listed like any program.
//
// An API that is not there gives no devices, quickly and without a word on
// stderr: ALSA without /dev/snd/seq, JACK without a server of the name in
// JACK_DEFAULT_SERVER ("default" without it). The backend never starts a
// JACK server: it sets JACK_NO_START_SERVER=1 (unless already set) before
// its first JACK client, and opens every client with JackNoStartServer.
// What RtMidi and JACK report is recorded (RtMidiLastError), never printed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "midi/driver.h"

namespace quillon::midi {

enum class RtMidiApiKind { Alsa, Jack };

std::unique_ptr<Backend> MakeRtMidiBackend(RtMidiApiKind api);

// The longest message the JACK output carries whole. RtMidi's JACK output
// queues messages in a ring of 16,384 bytes, of which 16,383 can be written
// (one byte stays free to tell a full ring from an empty one); each message
// takes a size word (an int, 4 bytes) and its bytes, and RtMidi drops without
// a word a message that cannot fit an empty ring: 16,383 - 4 = 16,379.
// A longer message is refused with QMIDIERR_TOOLONG and nothing is sent.
inline constexpr size_t kJackMaxMessageBytes = 16379;

// "Quillon-<pid>-": the start of the client names of this process.
std::string RtMidiOwnClientPrefix();

// The counters of an open RtMidi input.
struct RtMidiInStats {
  uint64_t received = 0;           // messages taken in while started
  uint64_t droppedRingFull = 0;    // messages lost because the input ring was full
  uint64_t sysexTruncated = 0;     // SysEx messages cut for want of a queued buffer
  uint64_t sysexBytesDropped = 0;  // the bytes so lost
};
// False for a port that is not an RtMidi input.
bool GetRtMidiInStats(InPort* port, RtMidiInStats& stats);

// The full JACK name of the port behind an open JACK output or input
// ("Quillon-<pid>-<n>:out"); false for another port.
bool GetRtMidiJackPortName(OutPort* port, std::string& name);
bool GetRtMidiJackPortName(InPort* port, std::string& name);

// The last message RtMidi or JACK reported to this backend; empty for
// another backend.
std::string RtMidiLastError(Backend& backend);

}  // namespace quillon::midi
