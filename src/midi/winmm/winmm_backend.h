#pragma once

// The Windows multimedia MIDI API (WinMM) behind our driver interface.
// Built on Windows only. This header deliberately does not include
// <windows.h>: the Windows headers define the result codes and flags of
// driver.h as macros.

#include <memory>

#include "midi/driver.h"

namespace quillon::midi {

// The system's MIDI devices as WinMM lists them, short name "winmm".
std::unique_ptr<Backend> MakeWinMmBackend();

}  // namespace quillon::midi
