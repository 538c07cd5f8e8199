#pragma once

// One Verify over a list of rows, apart from any window, timer or thread:
// the run sends a row through the fan-out, is fed the incoming messages as
// they arrive and is asked, at the time it names, whether the row is
// complete. The window drives it with timers, a command with a loop that
// waits on the tap; both get the same verdicts.

#include <cstddef>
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
  VerifyRun(std::vector<int> rows, VerifyTiming timing);

  // Sends the next row that the grid and the records still hold, as SendRow
  // does (logged by the fan-out). Answers the row's result at once when it
  // is done without waiting (its send failed, or it calls for no answer);
  // nothing while its answer is awaited (or when no row is left: see
  // Finished).
  std::optional<VerifyRowResult> SendNext(const TableGrid& grid, SgItems& items, OutputFanOut& out, int baseChannel);
  bool Finished() const { return next_ >= rows_.size() && !matcher_.RowOpen(); }
  bool RowOpen() const { return matcher_.RowOpen(); }

  // An incoming message (any input).
  void Feed(const IncomingEvent& event) { matcher_.Feed(event); }
  // The open row's result once it is complete at `now` (every message that
  // arrived before `now` must have been fed).
  std::optional<VerifyRowResult> Poll(VerifyClock::time_point now);
  // When the open row completes if nothing more arrives.
  VerifyClock::time_point CompletesAt() const { return matcher_.CompletesAt(); }

  size_t RowsDone() const { return next_ - (matcher_.RowOpen() ? 1 : 0); }
  size_t RowCount() const { return rows_.size(); }
  const std::vector<int>& Rows() const { return rows_; }

 private:
  std::vector<int> rows_;
  size_t next_ = 0;
  AnswerMatcher matcher_;
  VerifyRowResult current_;
};

}  // namespace quillon
