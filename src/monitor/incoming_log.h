#pragma once

// The lines of the monitor's panes: the send-log line, the lines of an
// incoming short or SysEx message with the decoding of the device's value
// and error reports, and the queue that carries the lines of incoming
// messages from the driver's thread to the user-interface thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "midi/byte_stream.h"

namespace quillon {

// "[#0] B0 07 64 (Controller)": port index, status, data 1, data 2, name.
std::string FormatMessageLine(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name);

// "### Not sent to [#0]: <reason>": the send-log line of a message that the
// output refused, with the driver's reason.
std::string FormatNotSentLine(int port, std::string_view reason);

// The name of a short message by its status ("Note ON" only with a
// velocity); empty for system messages.
std::string_view MessageName(uint8_t status, uint8_t data2);

// The lines of an incoming short message: none for active sensing ($FE).
std::vector<std::string> ShortMessageLines(int port, uint8_t status, uint8_t data1, uint8_t data2);

// The lines of an incoming SysEx block: its head, its bytes, its printable
// text (for more than 10 bytes) and the decoded value or error report of
// the device. The stream's position is left at 0.
std::vector<std::string> SysExLines(int port, TMemoryStream& stream);

// Batches of lines handed from driver threads to the user-interface thread.
// Push never waits for the consumer; it answers true when the consumer
// should be woken (the queue was empty and no wake-up is pending).
class LineBatchQueue {
 public:
  bool Push(std::vector<std::string>&& lines);
  // Everything queued so far, in arrival order, each batch's lines
  // together; clears the pending wake-up.
  std::vector<std::string> TakeAll();
  // Stops accepting batches (the window that shows them is going).
  void Close();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool wakePending_ = false;
  bool closed_ = false;
};

}  // namespace quillon
