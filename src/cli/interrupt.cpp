/*
 * Turns SIGINT and SIGTERM into one process-wide flag for command loops to poll, since a signal
 * handler may do very little itself.
 */
#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace quillon::cli {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int signal) {
  gInterrupted.store(true);
  // The next one takes the default course.
  std::signal(signal, SIG_DFL);
}

}  // namespace

// Call this before the loop that polls; it does not clear a flag already set.
void CatchInterrupts() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return gInterrupted.load(); }

void SetInterrupted(bool on) { gInterrupted.store(on); }

}  // namespace quillon::cli
