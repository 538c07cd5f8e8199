#pragma once

// One Verify over a list of rows, apart from any window, timer or thread:
// the run sends rows through the fan-out, is fed the incoming messages as
// they arrive and is asked, at the times it names, which rows are complete.
// The window drives it with timers, a command with a loop that waits on the
// tap; both get the same verdicts.
//
// How long a row stays open after its first answer (its quiet time):
// - Each row's answer latency is the time from the hand-over of its last
//   message to the driver to the arrival of its first answer. The least
//   latency seen so far in the run, L, is how fast this device answers.
// - A row's quiet time is L / 2, within kMinQuiet (0.5 ms) and kMaxQuiet
//   (10 ms): an answer in that time that says something else than the
//   first (another value, an error, a malformed report, a flood of more
//   than one answer per quiet time) fails the row, as a fixed settle time
//   does. A device emits its answers to one message together, so a second
//   answer to the same message comes well within half the time the device
//   takes to answer at all. An echo (a loopback, a thru) answers at once
//   and carries whatever else arrives at the input: a row answered by one
//   keeps kMaxQuiet, so that a flood on that input is seen.
// - The next row goes out once the row before is complete: no answer is
//   ever shared by two rows. A row without an answer within the time-out
//   stays open for the late grace, so that a late answer is never taken
//   for the next row.
// Against a device answering after 1 ms a row takes about 1.6 ms, where a
// fixed settle time of 10 ms made it 11.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "routing/fan_out.h"
#include "routing/incoming_queue.h"
#include "table/param_table.h"
#include "table/table_grid.h"
#include "table/transmission.h"
#include "verify/verify.h"
#include "verify/verify_csv.h"

namespace quillon {

// An incoming message as the matcher takes it.
IncomingEvent ToIncomingEvent(const IncomingEntry& entry);

class VerifyRun {
 public:
  static constexpr std::chrono::microseconds kMinQuiet{500};
  static constexpr std::chrono::microseconds kMaxQuiet{10000};

  // `timing.settle` is not used: the quiet time follows the device.
  VerifyRun(std::vector<int> rows, VerifyTiming timing);

  // A row may be sent now: no row is open and rows are left.
  bool CanSend() const { return next_ < rows_.size() && !open_; }
  // Sends the next row that the grid and the records still hold, as SendRow
  // does (logged by the fan-out). Answers the row's result at once when it
  // is done without waiting (its send failed, or it calls for no answer);
  // nothing while its answer is awaited or when no row is left.
  std::optional<VerifyRowResult> SendNext(const TableGrid& grid, SgItems& items, OutputFanOut& out,
                                          const RowSending& how);
  // Every row sent and complete.
  bool Finished() const { return next_ >= rows_.size() && !open_; }
  bool RowOpen() const { return open_.has_value(); }

  // An incoming message (any input), in the order of arrival.
  void Feed(const IncomingEvent& event);
  // The open row's result once it is complete at `now` (every message that
  // arrived before `now` must have been fed).
  std::optional<VerifyRowResult> Poll(VerifyClock::time_point now);
  // When the open row completes if nothing more arrives.
  VerifyClock::time_point CompletesAt() const;

  // Rows done (complete, or done at once), rows sent, all rows.
  size_t RowsDone() const { return done_; }
  size_t RowsSent() const { return next_; }
  size_t RowCount() const { return rows_.size(); }
  const std::vector<int>& Rows() const { return rows_; }
  // The least answer latency seen so far.
  std::optional<std::chrono::microseconds> LeastLatency() const { return leastLatency_; }

 private:
  struct InFlight {
    VerifyRowResult result;
    AnswerMatcher matcher;
    VerifyClock::time_point handOff{};
    bool answered = false;  // the quiet time is set from its first answer
  };
  // The quiet time of a row whose first answer is a device's report.
  std::chrono::microseconds Quiet() const;

  std::vector<int> rows_;
  size_t next_ = 0;
  size_t done_ = 0;
  VerifyTiming timing_;
  std::optional<InFlight> open_;
  std::optional<std::chrono::microseconds> leastLatency_;
};

}  // namespace quillon
