#include "verify/verify_run.h"

#include <algorithm>
#include <string>
#include <utility>

#include "midi/midi_bytes.h"
#include "platform/errors.h"
#include "table/transmission.h"

namespace quillon {

IncomingEvent ToIncomingEvent(const IncomingEntry& e) {
  IncomingEvent event;
  event.port = e.port;
  event.arrival = e.arrived;
  if (e.sysex) {
    event.bytes = e.bytes;
  } else {
    event.bytes = {e.status, e.data1, e.data2};
    event.bytes.resize(std::max<size_t>(1, midi::ShortMessageLength(e.status)));
  }
  return event;
}

VerifyRun::VerifyRun(std::vector<int> rows, VerifyTiming timing) : rows_(std::move(rows)), matcher_(timing) {}

std::optional<VerifyRowResult> VerifyRun::SendNext(const TableGrid& grid, SgItems& items, OutputFanOut& out,
                                                    int baseChannel) {
  // Rows the table no longer holds (it shrank meanwhile) are passed over.
  int row = 0;
  do {
    if (next_ >= rows_.size()) return std::nullopt;
    row = rows_[next_++];
  } while (row >= grid.RowCount() || static_cast<size_t>(row) >= items.size());

  current_ = VerifyRowResult{row, std::string(grid.Cell(col_name, row)), std::string(grid.Cell(col_param_nr, row)),
                             0, std::string(), Verdict::Fail, std::nullopt};
  RecordingFanOut recorder(out);
  const VerifyClock::time_point start = VerifyClock::now();
  try {
    // As SendRow: the row's messages to every ticked output, logged.
    SendRow(grid, items, row, recorder, baseChannel);
  } catch (const Error& e) {
    current_.answer = std::string("Not sent: ") + e.what();
    return current_;
  }
  const std::optional<ExpectedAnswer> expected = ExpectedAnswerOf(recorder.Messages());
  if (!expected || !matcher_.Begin(recorder.Messages(), start)) {
    current_.answer = "Not sent";
    return current_;
  }
  current_.valueSent = static_cast<int32_t>(expected->value);
  return std::nullopt;
}

std::optional<VerifyRowResult> VerifyRun::Poll(VerifyClock::time_point now) {
  std::optional<VerifyOutcome> outcome = matcher_.Poll(now);
  if (!outcome) return std::nullopt;
  current_.answer = std::move(outcome->answer);
  current_.verdict = outcome->verdict;
  return current_;
}

}  // namespace quillon
