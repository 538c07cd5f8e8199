#pragma once

#include <cstdint>
#include <functional>

namespace quillon::platform {

// Milliseconds since an arbitrary start, as a 32-bit count that wraps after
// about 49.7 days; code that measures intervals subtracts with wrap-around.
uint32_t TickCount();

// Replaces the clock behind TickCount (tests use it to cross the wrap);
// an empty function restores the system clock.
void SetTickSource(std::function<uint32_t()> source);

// Milliseconds elapsed from `start` to `now`, correct across one wrap.
inline uint32_t TicksSince(uint32_t start, uint32_t now) { return now - start; }

}  // namespace quillon::platform
