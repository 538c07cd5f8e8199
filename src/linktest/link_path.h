#pragma once

// The path a Link Test proves, as the run sees it: an output it sends to
// and an input where what was sent should come back (a cable, a device or
// program that echoes, the loopback). The program's path is RouterLinkPath
// (the router's output and tap); tests put paths of their own in its place.
//
// Every call comes from the thread that drives the run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi/driver.h"
#include "routing/incoming_queue.h"

namespace quillon::linktest {

using Clock = std::chrono::steady_clock;

// What became of one send.
struct LinkSend {
  // MMSYSERR_NOERROR when the output took the message; MIDIERR_NOTREADY
  // when it is busy (the run waits and sends it again); QMIDIERR_TOOLONG
  // for a SysEx it refuses before sending as longer than it carries; any
  // other code ends the run.
  midi::MMRESULT code = midi::MMSYSERR_NOERROR;
  // Why it was refused, in the output's words.
  std::string reason;
  // Taken right before the driver was handed the message (for a SysEx,
  // before the port layer's copy of its bytes), on the steady clock the
  // input stamps arrivals with.
  Clock::time_point handOff{};
  // The output's number for the message, by which SentAt finds when it
  // went on its way; 0 when the output numbers none.
  uint64_t number = 0;
};

class LinkPath {
 public:
  virtual ~LinkPath() = default;
  virtual LinkSend SendShort(uint8_t status, uint8_t data1, uint8_t data2) = 0;
  virtual LinkSend SendSysEx(const std::vector<uint8_t>& message) = 0;
  // Moves the messages that arrived at the input since the last call to the
  // end of `out`, in the order they arrived, each with its arrival stamps
  // (IncomingEntry::arrived, and takenIn, taken on the input driver's
  // thread, where the latencies end); a SysEx
  // message may come as several blocks. Answers true when it took every
  // message that had arrived before the call, false when it stopped at a
  // bound of its own and more is waiting.
  virtual bool TakeArrived(std::vector<IncomingEntry>& out) = 0;
  // For an output that puts messages on their way later than the hand-off
  // (a JACK port sends in its next process cycle): when the message the
  // output numbered `number` went, on the clock of the stamps. Nothing
  // while it has not yet, when the output no longer knows, or when it
  // sends at the hand-off itself.
  virtual std::optional<Clock::time_point> SentAt(uint64_t /*number*/) { return std::nullopt; }
};

}  // namespace quillon::linktest
