#pragma once

// The log of what the program sends: every sender's report of each message
// it handed to an output, or of the output's refusal. The monitor's send
// pane shows it; a command prints it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class SendLog {
 public:
  virtual ~SendLog() = default;
  // A short message the output took: "[#0] B0 07 64 (Controller)".
  virtual void Sent(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) = 0;
  // A message the output refused, with its reason: "### Not sent to [#0]: ...".
  virtual void NotSent(int port, std::string_view reason) = 0;
  // Lines of the senders' own, as they are ("### Done.", a SysEx message's
  // head and bytes).
  virtual void Lines(const std::vector<std::string>& lines) = 0;
};

}  // namespace quillon
