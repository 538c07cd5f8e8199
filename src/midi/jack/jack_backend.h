#pragma once

// The JACK backend, on JACK's own API: one client of ours
// ("Quillon-<pid>-<n>") carries a MIDI port per open output or input
// ("out-<k>", "in-<k>") that we connect to the device's port and
// unregister on close.
//
// Devices are named "JACK: <full JACK port name>"; the ports of this
// process are not listed (see client_names.h). Without a server of the name
// in JACK_DEFAULT_SERVER ("default" without it) there are no devices,
// quickly and without a word on stderr. The backend never starts a JACK
// server (JACK_NO_START_SERVER=1 unless set, and JackNoStartServer). What
// JACK reports is recorded, never printed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "midi/driver.h"

namespace quillon::midi {

std::unique_ptr<Backend> MakeJackBackend();

// The full JACK name of the port behind an open JACK output or input
// ("Quillon-<pid>-<n>:out"); false for another port.
bool GetJackPortName(OutPort* port, std::string& name);
bool GetJackPortName(InPort* port, std::string& name);

// The longest message an open JACK output carries in one piece
// (jack_midi_max_event_size of its empty port buffer); 0 for another port.
size_t JackMaxMessageBytes(OutPort* port);

// Why the last refused call on an open JACK port failed, in words ("" when
// none did, or for another port).
std::string JackPortErrorText(OutPort* port);
std::string JackPortErrorText(InPort* port);

// How the process callback of the JACK client behind an open JACK input
// kept time, and what the input read (for benchmarks and diagnosis).
struct JackCycleStats {
  uint64_t cycles = 0;             // process callbacks timed
  uint64_t lateCycles = 0;         // callbacks still running when the next
                                   // cycle began, or begun only after it had
  uint64_t longestCallbackUs = 0;  // the longest callback
  uint64_t callbackUsTotal = 0;    // all callbacks together
  uint64_t tornCycles = 0;         // cycles whose buffer the source began to
                                   // rewrite while the input read it
};
// False for another port.
bool GetJackCycleStats(InPort* port, JackCycleStats& stats);


}  // namespace quillon::midi
