/*
 * Sends table rows one at a time and pairs each with the answer that arrives for it. SendNext puts
 * a row into open_, Feed hands incoming messages to that row's matcher and sets its quiet time at
 * the first answer, and Poll closes the row and yields its result. Nothing more is sent while
 * open_ is filled, so a caller feeds and polls between sends until Finished. The least latency
 * seen carries over from row to row.
 */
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
    // A two-byte message such as C0 05 drops the unused data2; at least the status byte stays.
    event.bytes.resize(std::max<size_t>(1, midi::ShortMessageLength(e.status)));
  }
  return event;
}

VerifyRun::VerifyRun(std::vector<int> rows, VerifyTiming timing) : rows_(std::move(rows)), timing_(timing) {}

std::chrono::microseconds VerifyRun::Quiet() const {
  if (!leastLatency_) return kMaxQuiet;
  // A least latency of 4 ms gives 2 ms; 30 ms would give 15 ms and is cut to 10.
  return std::clamp(*leastLatency_ / 2, kMinQuiet, kMaxQuiet);
}

std::optional<VerifyRowResult> VerifyRun::SendNext(const TableGrid& grid, SgItems& items, OutputFanOut& out,
                                                    const RowSending& how) {
  if (!CanSend()) return std::nullopt;
  // Rows the table no longer holds (it shrank meanwhile) are passed over.
  int row = 0;
  do {
    if (next_ >= rows_.size()) return std::nullopt;
    // next_ moves on for passed-over rows too, so a run whose last rows are gone still reaches
    // Finished.
    row = rows_[next_++];
  } while (row >= grid.RowCount() || static_cast<size_t>(row) >= items.size());

  InFlight f{VerifyRowResult{}, AnswerMatcher(timing_), {}, false};
  f.result.row = row;
  f.result.name = grid.Cell(col_name, row);
  f.result.number = grid.Cell(col_param_nr, row);
  // The early returns below keep this verdict; Poll replaces it for a row that was opened.
  f.result.verdict = Verdict::Fail;
  RecordingFanOut recorder(out);
  const VerifyClock::time_point start = VerifyClock::now();
  try {
    // As SendRow: the row's messages to every ticked output, logged.
    SendRow(grid, items, row, recorder, how);
  } catch (const Error& e) {
    f.result.answer = std::string("Not sent: ") + e.what();
    ++done_;
    return f.result;
  }
  const std::optional<ExpectedAnswer> expected = ExpectedAnswerOf(recorder.Messages());
  if (!expected || !f.matcher.Begin(recorder.Messages(), start)) {
    f.result.answer = "Not sent";
    ++done_;
    return f.result;
  }
  f.result.valueSent = static_cast<int32_t>(expected->value);
  f.handOff = recorder.LastHandOff();
  // Only now is the row open: the returns above leave open_ empty, so the next row can go out at
  // once.
  open_ = std::move(f);
  return std::nullopt;
}

void VerifyRun::Feed(const IncomingEvent& event) {
  if (!open_) return;
  InFlight& f = *open_;
  f.matcher.Feed(event);
  if (f.answered) return;
  const std::optional<VerifyClock::time_point> first = f.matcher.FirstAnswerAt();
  if (!first) return;
  f.answered = true;
  // An answer to an earlier message of the row may precede the last hand-over; the negative
  // difference counts as zero.
  const auto latency = std::max(std::chrono::duration_cast<std::chrono::microseconds>(*first - f.handOff),
                                std::chrono::microseconds::zero());
  f.result.latencyUs = latency.count();
  leastLatency_ = leastLatency_ ? std::min(*leastLatency_, latency) : latency;
  // leastLatency_ already includes this row, so even the first answer shortens its own wait.
  f.matcher.SetSettle(f.matcher.FirstAnswerIsEcho() ? kMaxQuiet : Quiet());
}

std::optional<VerifyRowResult> VerifyRun::Poll(VerifyClock::time_point now) {
  if (!open_) return std::nullopt;
  std::optional<VerifyOutcome> outcome = open_->matcher.Poll(now);
  if (!outcome) return std::nullopt;
  // Taken out before the reset destroys it.
  VerifyRowResult result = std::move(open_->result);
  open_.reset();
  ++done_;
  result.answer = std::move(outcome->answer);
  result.verdict = outcome->verdict;
  // A late answer is shown, but it has no latency of the row.
  if (result.verdict == Verdict::NoAnswer) result.latencyUs.reset();
  return result;
}

VerifyClock::time_point VerifyRun::CompletesAt() const {
  if (!open_) return VerifyClock::time_point::max();
  return open_->matcher.CompletesAt();
}

}  // namespace quillon
