#pragma once

// The names of the MIDI clients this process opens (JACK clients, ALSA
// sequencer clients): "Quillon-<pid>-<n>". A backend leaves out of its
// device lists every port whose name starts with OwnClientPrefix(), so that
// an output can never be opened on one of our own inputs (a loop to
// ourselves); other Quillon processes are listed like any program.

#include <string>

namespace quillon::midi {

// "Quillon-<pid>-".
const std::string& OwnClientPrefix();
// The next client name of this process.
std::string NextClientName();
bool IsOwnPort(const std::string& name);

}  // namespace quillon::midi
