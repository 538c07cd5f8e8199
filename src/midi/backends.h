#pragma once

// The backends of this build and the driver the port layer uses. Kept
// apart from the driver interface, so that only this file knows every
// backend.

#include <memory>
#include <vector>

#include "midi/driver.h"

namespace quillon::midi {

class SimulatedDevice;

// The backends of this build, in listing order: WinMM on Windows; the ALSA
// sequencer through RtMidi and JACK elsewhere; the loopback and then the
// simulated device always, last. `simulator`, when given, is set to the
// simulated device among them.
std::vector<std::unique_ptr<Backend>> DefaultBackends(SimulatedDevice** simulator = nullptr);

// The driver the port layer uses: made on first use from DefaultBackends.
Driver& TheDriver();
// Replaces it (tests); the old one is destroyed. No port may be open.
// `simulator` is the simulated device among the new driver's backends, or
// null when it has none (or its user has no need to reach it).
void SetDriver(std::unique_ptr<Driver> driver, SimulatedDevice* simulator = nullptr);
// The simulated device of the driver in use, for its settings and counts;
// null when that driver was given without one. Like TheDriver, makes the
// default driver on first use. Valid until the driver is replaced.
SimulatedDevice* TheSimulatedDevice();

}  // namespace quillon::midi
