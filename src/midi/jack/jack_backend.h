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


}  // namespace quillon::midi
