#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::cli {

// A port that cannot be chosen; the message says why and names the
// candidates or the ports there are.
class PortChoiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The index of the port that `wanted` names among `names` (an output or an
// input list, `direction` "output" or "input"): its number as --list-ports
// prints it, else an exact name, else a part of exactly one name without
// regard to case (ASCII letters).
int ChoosePort(const std::string& wanted, const std::vector<std::string>& names, const std::string& direction);

}  // namespace quillon::cli
