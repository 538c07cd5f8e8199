#pragma once

// The ALSA sequencer through RtMidi 5 (RtMidi::LINUX_ALSA, opened
// explicitly), behind the driver interface of driver.h.
//
// Devices are named "ALSA: <RtMidi port name>"; the ports of this process
// are not listed (see client_names.h). Without /dev/snd/seq there are no
// devices, quickly and without a word on stderr. What RtMidi reports is
// recorded (the backend's LastErrorText), never printed.

#include <memory>
#include <string>

#include "midi/driver.h"

namespace quillon::midi {

std::unique_ptr<Backend> MakeRtMidiAlsaBackend();

}  // namespace quillon::midi
