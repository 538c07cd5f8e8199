/*
 * Makes and recognises this process's client names; the atomic counter gives concurrent callers
 * different numbers.
 */
#include "midi/client_names.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace quillon::midi {

const std::string& OwnClientPrefix() {
  // The closing dash keeps process 12 from matching names of process 123.
  static const std::string prefix = "Quillon-" + std::to_string(static_cast<long>(getpid())) + "-";
  return prefix;
}

std::string NextClientName() {
  static std::atomic<uint32_t> counter{0};
  return OwnClientPrefix() + std::to_string(counter.fetch_add(1) + 1);
}

bool IsOwnPort(const std::string& name) { return name.rfind(OwnClientPrefix(), 0) == 0; }

}  // namespace quillon::midi
