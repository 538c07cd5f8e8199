#pragma once

// Checking a row against the device: what a row sent, which incoming
// message answers it, and the verdict.
//
// How answers are matched to a row (AnswerMatcher):
// - Every incoming event carries its arrival time, taken on the driver's
//   thread when it arrived. A row's window opens when its send starts:
//   events that arrived before are never taken for it, however late they
//   are handed over.
// - Answers are the device's value reports and error reports (on any
//   input), a SysEx that begins like one but is not one whole (malformed),
//   and the echo of the row's own controller: the same status byte
//   (channel) and controller number (for a 14-bit controller n, its echo
//   with the echo of n + 32 right after it); for an RPN or NRPN the data
//   entry (controller 6, and 38 after it for a 14-bit value) after a
//   selection of the same parameter (101/100 or 99/98), both arrived in the
//   window.
//   Everything else (other controllers, notes, identity replies, other
//   SysEx, later blocks of a long SysEx) is no answer and is passed over.
// - The first answer that arrives within the time-out decides, and the row
//   stays open for the settle time after it: an answer in that time that
//   says something else (another value, an error, a malformed report)
//   makes the row fail with both answers shown, so that a device flooding
//   answers, or the late answer of the row before followed by this row's
//   own, never lets a row pass on someone else's answer.
// - Without an answer within the time-out the row shows "no answer"; it
//   stays open for the late grace, and an answer in that time is shown
//   as late but changes nothing. An answer later still arrives while no
//   row is open, or in the next row's window; value reports do not name
//   their parameter, so only the settle time above guards against the
//   latter: a device slower than time-out plus late grace is beyond what
//   a verify can tell apart.
// - A value report passes when its value equals the value the row put on
//   the wire (the data byte SendRow sent, 7 bits; or the 14-bit value of a
//   14-bit row: the device's first report of the upper 7 bits alone is
//   passed over), an echo likewise. An
//   error report fails with its flags, a malformed report fails.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/transmission.h"

namespace quillon {

using VerifyClock = std::chrono::steady_clock;

// One short message a row sent.
struct SentMessage {
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  bool operator==(const SentMessage&) const = default;
};

// Passes everything on to another fan-out and keeps the messages that went
// out, each once however many outputs took it (a message refused by every
// output is not kept).
class RecordingFanOut : public OutputFanOut {
 public:
  explicit RecordingFanOut(OutputFanOut& inner) : inner_(inner) {}

  const std::vector<SentMessage>& Messages() const { return messages_; }
  // When the last message kept was handed to an output's driver.
  VerifyClock::time_point LastHandOff() const { return lastHandOff_; }
  void Clear();

  int OutputCount() const override { return inner_.OutputCount(); }
  bool Ticked(int index) const override { return inner_.Ticked(index); }
  std::optional<std::string> Send(int index, uint8_t status, uint8_t data1, uint8_t data2) override;
  void LogSent(int index, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) override {
    inner_.LogSent(index, status, data1, data2, name);
  }
  void LogNotSent(int index, std::string_view reason) override { inner_.LogNotSent(index, reason); }
  void Pause(unsigned milliseconds) override { inner_.Pause(milliseconds); }

 private:
  OutputFanOut& inner_;
  std::vector<SentMessage> messages_;
  int lastIndex_ = -1;
  bool currentKept_ = false;
  VerifyClock::time_point lastHandOff_{};
};

// What answers a row: its controller and the value it sent.
struct ExpectedAnswer {
  enum Kind : uint8_t { Controller, Rpn, Nrpn };
  Kind kind = Controller;
  uint8_t status = 0xB0;    // Control Change and channel of the value
  uint8_t controller = 0;   // Controller: its number (the coarse one, n, for a 14-bit pair)
  uint8_t paramMsb = 0;     // Rpn/Nrpn: the parameter selected
  uint8_t paramLsb = 0;
  bool fourteenBit = false; // Rpn/Nrpn: a controller 38 followed the data entry;
                            // Controller: n + 32 followed controller n (0..31, not 6)
  uint32_t value = 0;       // 7 bits, or 14 with fourteenBit
};

// The answer a row's messages call for: the last Control Change (with the
// controller n right before it when it is n + 32: a 14-bit value), or the
// data entry (with its 38) after a complete RPN or NRPN selection on the
// same channel; an RPN null (101 = 127, 100 = 127) that closes the setting
// changes nothing. Nothing when the messages hold no Control Change.
std::optional<ExpectedAnswer> ExpectedAnswerOf(const std::vector<SentMessage>& sent);

// A message from an input: a short message (1 to 3 bytes) or a SysEx
// block, stamped with its arrival on the driver's thread.
struct IncomingEvent {
  int port = 0;
  std::vector<uint8_t> bytes;
  VerifyClock::time_point arrival{};
};

enum class Verdict : uint8_t { Pass, Fail, NoAnswer };
// "pass", "fail", "no answer".
std::string_view VerdictText(Verdict verdict);

struct VerifyOutcome {
  Verdict verdict = Verdict::NoAnswer;
  // What the device said: "Value: <64>", "Echo: <64>",
  // "Error: <1> [ CmdErr ]", "Malformed report: F0 00 ...", two of them
  // joined by " / " for conflicting answers, "late: ..." for a late
  // answer; empty for none.
  std::string answer;
  uint8_t errorFlags = 0;  // of the deciding error report
  int answers = 0;         // answers taken in the window and settle time
};

struct VerifyTiming {
  std::chrono::milliseconds timeout{300};
  std::chrono::microseconds settle{10000};
  std::chrono::milliseconds lateGrace{300};
};

// Matches incoming events to one row at a time. Pure: it is told the time.
class AnswerMatcher {
 public:
  explicit AnswerMatcher(VerifyTiming timing = {}) : timing_(timing) {}

  // Opens the row's window at `sendStarted`; false, opening nothing, when
  // the messages call for no answer (see ExpectedAnswerOf).
  bool Begin(const std::vector<SentMessage>& sent, VerifyClock::time_point sendStarted);
  // Takes an event; events while no row is open, or from before the row's
  // window, are passed over.
  void Feed(const IncomingEvent& event);
  // The row's outcome once it is complete at `now` (every event that
  // arrived before `now` must have been fed); the row is then closed.
  std::optional<VerifyOutcome> Poll(VerifyClock::time_point now);
  // When the open row completes if nothing more arrives.
  VerifyClock::time_point CompletesAt() const;
  bool RowOpen() const { return open_; }
  // The arrival of the open row's first answer within the time-out, once
  // there is one.
  std::optional<VerifyClock::time_point> FirstAnswerAt() const;
  // That answer is an echo of the row's own message (not a report the
  // device made).
  bool FirstAnswerIsEcho() const;
  // The open row's settle time from now on (the run sets it from the
  // device's answer latency once the first answer is in).
  void SetSettle(std::chrono::microseconds settle) { timing_.settle = settle; }

 private:
  struct Answer {
    enum Kind : uint8_t { Value, Echo, Error, Malformed };
    Kind kind;
    uint32_t number;  // value, or flags
    std::string text;
    VerifyClock::time_point arrival;
  };
  struct Selection {
    uint8_t kind = 0;  // 0 none, 1 RPN, 2 NRPN
    uint8_t msb = 0x7F, lsb = 0x7F;
    std::optional<uint8_t> dataEntry;
    std::optional<uint8_t> coarse;  // a 14-bit controller's echo, waiting for its fine part
  };
  std::optional<Answer> Classify(const IncomingEvent& event);
  const Answer* FirstInWindow() const;

  // At most this many answers are kept per row; a flood beyond is counted.
  static constexpr size_t kMaxAnswers = 256;

  VerifyTiming timing_;
  bool open_ = false;
  ExpectedAnswer expected_;
  VerifyClock::time_point start_{};
  std::vector<Answer> answers_;
  int overflow_ = 0;
  bool intermediateSkipped_ = false;
  std::map<int, Selection> selections_;  // per input, on the row's channel
};

}  // namespace quillon
