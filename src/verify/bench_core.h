#pragma once

// The plain logic of the test bench: the summary of a verify run, the
// values of a sweep, and recognising the controller a user moved (Learn).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "monitor/parameter_decoder.h"
#include "table/param_table.h"
#include "verify/verify_csv.h"

namespace quillon {

// "Verify Table: 118 passed, 3 failed, 8 without answer".
std::string VerifySummaryText(const std::vector<VerifyRowResult>& results);

// The values of a sweep: 0 up to `maximum` and back down, over and over
// (0,1,..,max,max-1,..,1,0,1,..). A maximum of 0 or below gives 0 each step.
class SweepSequence {
 public:
  explicit SweepSequence(int32_t maximum) : maximum_(maximum < 0 ? 0 : maximum) {}
  int32_t Next();

 private:
  int32_t maximum_;
  int32_t value_ = 0;
  bool up_ = true;
  bool started_ = false;
};

// A controller message the user sent by moving a control.
struct LearnedControl {
  enum Kind : uint8_t { Controller, Rpn, Nrpn };
  Kind kind = Controller;
  int port = 0;
  int channel = 0;  // 0..15
  int number = 0;   // controller 0..127 (n of a 14-bit pair), or the parameter MSB * 128 + LSB
  int value = 0;    // 7 bits, or 14 when fourteenBit
  bool fourteenBit = false;
};

// What a learned control makes of the active row: its send type, its
// number text (a controller's number, or "$MMLL" for an RPN / NRPN) and the
// status-bar message that says so. A Control Change takes CC, or CC+1 to
// CC+3 when its channel lies 1 to 3 above the base channel; another channel
// is named in the message and taken as CC (a 14-bit controller, which has
// no channel offset, as CC14). Channels are 0..15.
struct LearnedRow {
  t_send_type type = st_cc;
  std::string number;
  std::string message;
};
LearnedRow DescribeLearned(const LearnedControl& control, int baseChannel);

// Finds the first complete controller message in a stream of incoming short
// messages: a Control Change, a 14-bit controller (controller n, 0..31 but
// not data entry 6, with n + 32 as the next message on its port and
// channel), or a whole RPN / NRPN setting (selection by 101/100 or 99/98,
// data entry 6 and an optional 38, as the monitor decodes them). Whether a
// fine part follows can only be known by waiting: a data entry waits
// ParameterDecoder::kLsbWait for its 38, a controller 0..31 as long for its
// n + 32; any other message, or the end of the wait, gives it as 7 bits.
// The selection controllers are never taken as a Control Change
// themselves, nor is a data entry after a selection.
class ControlLearner {
 public:
  std::optional<LearnedControl> Feed(int port, uint8_t status, uint8_t data1, uint8_t data2,
                                     MonitorClock::time_point when);
  // A data entry whose wait for its 38 has ended by `now`.
  std::optional<LearnedControl> Expire(MonitorClock::time_point now);
  std::optional<MonitorClock::time_point> NextDeadline() const;

 private:
  struct Selection {
    int kind = -1;  // 0 RPN, 1 NRPN
    int msb = -1;
    int lsb = -1;
    bool Complete() const { return kind >= 0 && msb >= 0 && lsb >= 0 && !(kind == 0 && msb == 127 && lsb == 127); }
  };
  static LearnedControl FromDecoded(const DecodedParameter& p);
  std::optional<LearnedControl> Step(int port, uint8_t status, uint8_t data1, uint8_t data2,
                                     MonitorClock::time_point when);
  ParameterDecoder decoder_{ParameterDecoder::Mode::kWaitForLsb};
  // A controller 0..31 waiting for its fine part, since `coarseSince_`.
  std::optional<LearnedControl> coarse_;
  MonitorClock::time_point coarseSince_{};
  std::map<int, Selection> selections_;  // by port * 16 + channel
};

}  // namespace quillon
