#pragma once

// Verify Table through the port layer, as the main window runs it but on
// the test's thread: each row's messages go out through SendRow to one
// output, and the answers that the port layer's input callbacks deliver are
// matched row by row. Shared by the Verify tests against the built-in test
// device, the loopback and a JACK client that plays the device.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"
#include "midi/midi_ports.h"
#include "table/transmission.h"
#include "verify/verify.h"
#include "verify/verify_csv.h"

namespace quillon::test {

// One ticked output of the port layer.
class PortOutputs : public OutputFanOut {
 public:
  explicit PortOutputs(int ticked) : ticked_(ticked) {}
  int OutputCount() const override { return MidiOutput().Count(); }
  bool Ticked(int i) const override { return i == ticked_; }
  std::optional<std::string> Send(int i, uint8_t s, uint8_t d1, uint8_t d2) override {
    if (MidiOutput().Send(i, s, d1, d2) == midi::MMSYSERR_NOERROR) return std::nullopt;
    return MidiOutput().LastSendError(i);
  }
  void LogSent(int, uint8_t, uint8_t, uint8_t, std::string_view) override {}
  void LogNotSent(int, std::string_view) override {}
  void Pause(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

 private:
  int ticked_;
};

// Collects what every open input of the port layer delivers, stamped under
// the lock, so that whatever arrived before a time taken under the lock is
// in the queue. Install() hooks the port layer's callbacks; the owner must
// outlive every open input.
class PortAnswers {
 public:
  void Install() {
    MidiInput().OnMidiData = [this](int port, uint8_t s, uint8_t d1, uint8_t d2) {
      std::lock_guard lock(m_);
      std::vector<uint8_t> bytes = {s, d1, d2};
      bytes.resize(midi::ShortMessageLength(s));
      events_.push_back({port, std::move(bytes), VerifyClock::now()});
      cv_.notify_all();
    };
    MidiInput().OnSysExData = [this](int port, TMemoryStream& stream) {
      std::lock_guard lock(m_);
      events_.push_back({port, {stream.Memory(), stream.Memory() + stream.Size()}, VerifyClock::now()});
      cv_.notify_all();
    };
  }

  // Verifies every row that is not Ignore, in order, sending to `output`.
  // A row that sends nothing to check is skipped and reported in `problems`.
  std::vector<VerifyRowResult> Verify(const TableGrid& grid, SgItems& items, int output, int baseChannel,
                                      VerifyTiming timing, std::vector<std::string>* problems = nullptr) {
    std::vector<VerifyRowResult> results;
    PortOutputs outputs(output);
    AnswerMatcher matcher(timing);
    for (int row = 1; row < grid.RowCount(); ++row) {
      if (items[static_cast<size_t>(row)].edit_type == et_ignore) continue;
      RecordingFanOut recorder(outputs);
      const VerifyClock::time_point start = VerifyClock::now();
      SendRow(grid, items, row, recorder, baseChannel);
      if (!matcher.Begin(recorder.Messages(), start)) {
        if (problems) problems->push_back("row " + std::to_string(row) + " sent nothing to check");
        continue;
      }
      std::optional<VerifyOutcome> outcome;
      while (!outcome) {
        std::unique_lock lock(m_);
        for (const IncomingEvent& e : events_) matcher.Feed(e);
        events_.clear();
        outcome = matcher.Poll(VerifyClock::now());
        if (!outcome) cv_.wait_until(lock, matcher.CompletesAt());
      }
      results.push_back({row, std::string(grid.Cell(col_name, row)), std::string(grid.Cell(col_param_nr, row)),
                         static_cast<int32_t>(ExpectedAnswerOf(recorder.Messages())->value), outcome->answer,
                         outcome->verdict, std::nullopt});
    }
    return results;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<IncomingEvent> events_;
};

}  // namespace quillon::test
