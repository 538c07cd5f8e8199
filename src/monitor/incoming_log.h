#pragma once

// The lines of the monitor's panes: the send-log line, the lines of an
// incoming short or SysEx message with the decoding of the device's value
// and error reports, and the queue that carries incoming messages from the
// driver's thread to the user-interface thread, which forms their lines.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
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
std::vector<std::string> SysExLines(int port, const uint8_t* bytes, size_t size);

// One incoming message as the driver delivered it: a short message (its
// three bytes) or a block of SysEx (its bytes), the index of its input and
// the moment it arrived. Its lines are formed only when it is shown.
struct IncomingEntry {
  std::chrono::steady_clock::time_point arrived;
  int port = 0;
  bool sysex = false;
  uint8_t status = 0, data1 = 0, data2 = 0;
  std::vector<uint8_t> bytes;  // the SysEx block; empty for a short message
};

IncomingEntry ShortEntry(int port, uint8_t status, uint8_t data1, uint8_t data2);
IncomingEntry SysExEntry(int port, const TMemoryStream& stream);

// The lines of an entry, appended to `lines` (ShortMessageLines or
// SysExLines).
void AppendEntryLines(const IncomingEntry& entry, std::vector<std::string>& lines);

// Incoming messages handed from driver threads to the user-interface
// thread, in arrival order. Push never waits for the consumer and asks for
// one wake-up only: it answers true when the consumer should be woken (no
// wake-up is pending). The wake-up stays pending while the consumer works
// through what is queued and ends when a Take finds the queue empty, so the
// consumer may take a part, yield, and come back for the rest.
class IncomingQueue {
 public:
  bool Push(IncomingEntry&& entry);
  // Moves the oldest entries to the end of `out`: at least one, at most
  // `maxEntries`, and more than one only while their SysEx bytes stay within
  // `maxBytes`. Answers false when nothing was queued; the wake-up pending
  // is then over.
  bool Take(size_t maxEntries, size_t maxBytes, std::vector<IncomingEntry>& out);
  // Stops accepting entries and drops what waits (the window that shows
  // them is going).
  void Close();
  bool Closed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<IncomingEntry> entries_;
  bool wakePending_ = false;
  bool closed_ = false;
};

}  // namespace quillon
