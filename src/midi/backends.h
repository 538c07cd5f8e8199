#pragma once

// The backends of this build and the driver the port layer uses. Kept
// apart from the driver interface, so that only this file knows every
// backend.

#include <memory>
#include <vector>

#include "midi/driver.h"

namespace quillon::midi {

// The backends of this build, in listing order: WinMM on Windows; the ALSA
// sequencer through RtMidi and JACK elsewhere; the loopback and then the
// simulated device always, last.
std::vector<std::unique_ptr<Backend>> DefaultBackends();

// The driver the port layer uses: made on first use from DefaultBackends.
Driver& TheDriver();
// Replaces it (tests); the old one is destroyed. No port may be open.
void SetDriver(std::unique_ptr<Driver> driver);

}  // namespace quillon::midi
