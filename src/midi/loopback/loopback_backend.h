#pragma once

#include <memory>

#include "midi/driver.h"

namespace quillon::midi {

// The built-in loopback: one output and one input, both named
// "Quillon Loopback". What is sent to the output arrives at the input on the
// loopback's own thread, as a driver delivers it: short messages one by
// one, SysEx in blocks of the input's queued buffers.
std::unique_ptr<Backend> MakeLoopbackBackend();

inline constexpr const char* kLoopbackName = "Quillon Loopback";

}  // namespace quillon::midi
