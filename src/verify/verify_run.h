#pragma once

// One Verify over a list of rows, apart from any window, timer or thread:
// the run sends rows through the fan-out, is fed the incoming messages as
// they arrive and is asked, at the times it names, which rows are complete.
// The window drives it with timers, a command with a loop that waits on the
// tap; both get the same verdicts.
//
// How long a row stays open after its first answer (its quiet time), and
// when the next row may go out:
// - Each row's answer latency is the time from the hand-over of its last
//   message to the driver to the arrival of its first answer. The least
//   latency seen so far in the run, L, is how fast this device answers.
// - A row's quiet time is L / 2, within kMinQuiet (0.5 ms) and kMaxQuiet
//   (10 ms): an answer in that time that says something else than the
//   first (another value, an error, a malformed report, a flood) fails the
//   row, as the fixed settle time of the matcher does.
// - The next row goes out as soon as the row before has its first answer,
//   while that row sits out its quiet time, when L / 2 is at least
//   kMinQuiet; the next row's window opens only where the quiet time ends.
//   The next row's own answer cannot come before the device's latency has
//   passed (at least L after its send, so after that boundary), and an
//   answer before the boundary is the row before's: it is never taken for
//   the next row. On a device too fast for that (L / 2 below kMinQuiet, the
//   loopback's echo) the next row waits until the row before is complete.
// - A row without an answer within the time-out stays open for the late
//   grace, and the next row waits for it, so that a late answer is never
//   taken for the next row.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "routing/fan_out.h"
#include "routing/incoming_queue.h"
#include "table/param_table.h"
#include "table/table_grid.h"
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

  // A row may be sent now: none is waiting for its first answer, and the
  // row before (if any) may be overlapped (see above). False once every
  // row has been sent.
  bool CanSend() const;
  // Sends the next row that the grid and the records still hold, as SendRow
  // does (logged by the fan-out). Answers the row's result at once when it
  // is done without waiting (its send failed, or it calls for no answer);
  // nothing while its answer is awaited or when no row is left.
  std::optional<VerifyRowResult> SendNext(const TableGrid& grid, SgItems& items, OutputFanOut& out, int baseChannel);
  // Every row sent and complete.
  bool Finished() const { return next_ >= rows_.size() && inFlight_.empty(); }
  bool RowOpen() const { return !inFlight_.empty(); }

  // An incoming message (any input), in the order of arrival.
  void Feed(const IncomingEvent& event);
  // The results of the rows complete at `now`, in row order (every message
  // that arrived before `now` must have been fed).
  std::vector<VerifyRowResult> Poll(VerifyClock::time_point now);
  // When the next open row completes if nothing more arrives.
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
  std::chrono::microseconds Quiet() const;

  std::vector<int> rows_;
  size_t next_ = 0;
  size_t done_ = 0;
  VerifyTiming timing_;
  std::deque<InFlight> inFlight_;  // at most two: one sitting out its quiet time, one awaiting its answer
  std::optional<std::chrono::microseconds> leastLatency_;
};

}  // namespace quillon
