/*
 * Serves a millisecond count from the steady clock or from a replacement function, both guarded by
 * one mutex.
 */
#include "platform/tick_count.h"

#include <chrono>
#include <mutex>

namespace quillon::platform {

namespace {

std::mutex gSourceMutex;
std::function<uint32_t()> gSource;

uint32_t SystemTicks() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

uint32_t TickCount() {
  // Held while the source runs, so a source must not call TickCount or SetTickSource itself.
  std::lock_guard lock(gSourceMutex);
  return gSource ? gSource() : SystemTicks();
}

void SetTickSource(std::function<uint32_t()> source) {
  std::lock_guard lock(gSourceMutex);
  gSource = std::move(source);
}

}  // namespace quillon::platform
