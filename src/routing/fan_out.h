#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// The outputs short messages go to, and the log of what went out.
class OutputFanOut {
 public:
  virtual ~OutputFanOut() = default;
  virtual int OutputCount() const = 0;
  virtual bool Ticked(int index) const = 0;
  // Sends one message to the output: nothing when it went out, else the
  // output's reason for refusing it.
  virtual std::optional<std::string> Send(int index, uint8_t status, uint8_t data1, uint8_t data2) = 0;
  // One line of the send log, right after the send to that output.
  virtual void LogSent(int index, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) = 0;
  // The line of the send log in place of LogSent's when the output refused
  // the message.
  virtual void LogNotSent(int index, std::string_view reason) = 0;
  // A pause that blocks the caller (the 2 ms after an RPN or NRPN triple).
  virtual void Pause(unsigned milliseconds) = 0;
};

}  // namespace quillon
