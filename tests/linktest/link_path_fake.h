#pragma once

// A path of the tests' own for the Link Test: what is sent comes back at
// once (30 us later by its stamp), with the faults asked for. Message
// counts are from 1 over every short message the output took, the echo
// probes included.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linktest/link_path.h"
#include "linktest/link_test_run.h"

namespace quillon::linktest::test {

struct PathFaults {
  size_t dropEvery = 0;       // every Nth short message never comes back
  size_t swapAt = 0;          // message N comes back after message N + 1
  size_t cutSysExAfter = 0;   // a longer SysEx brings only its first N bytes
  std::optional<size_t> corruptByte{};  // that byte of a SysEx comes back changed
  size_t sysexLimit = 0;      // longer SysEx is refused before sending (too long)
  size_t busyEvery = 0;       // every Nth try of a short message is refused as busy
  size_t goneAt = 0;          // the output is gone from short message N on
  // The output tells when it sent each short message on, this long after
  // the hand-off (as a JACK port sends in its next cycle), and the message
  // comes back 30 us after that; 0: it tells nothing. It cannot tell about
  // short message `forgetSentAt` (0: none).
  std::chrono::microseconds sentAfter{0};
  size_t forgetSentAt = 0;
};

class FakePath final : public LinkPath {
 public:
  explicit FakePath(PathFaults faults = {}) : faults_(faults) {}

  LinkSend SendShort(uint8_t status, uint8_t data1, uint8_t data2) override {
    LinkSend sent;
    sent.handOff = Clock::now();
    ++tries_;
    if (faults_.goneAt > 0 && taken_ + 1 >= faults_.goneAt) {
      sent.code = midi::MMSYSERR_INVALHANDLE;
      sent.reason = "The output is not open.";
      return sent;
    }
    if (faults_.busyEvery > 0 && tries_ % faults_.busyEvery == 0) {
      sent.code = midi::MIDIERR_NOTREADY;
      sent.reason = "busy";
      return sent;
    }
    ++taken_;
    if (faults_.sentAfter.count() > 0) {
      sent.number = taken_;
      sentAt_[taken_] = sent.handOff + faults_.sentAfter;
    }
    if (faults_.dropEvery > 0 && taken_ % faults_.dropEvery == 0) return sent;
    IncomingEntry e = ShortEntry(0, status, data1, data2);
    e.arrived = e.takenIn = sent.handOff + faults_.sentAfter + std::chrono::microseconds(30);
    if (taken_ == faults_.swapAt) {
      held_ = std::move(e);
      return sent;
    }
    arrived_.push_back(std::move(e));
    if (held_) {
      arrived_.push_back(std::move(*held_));
      held_.reset();
    }
    return sent;
  }

  LinkSend SendSysEx(const std::vector<uint8_t>& message) override {
    LinkSend sent;
    sent.handOff = Clock::now();
    if (faults_.sysexLimit > 0 && message.size() > faults_.sysexLimit) {
      sent.code = midi::QMIDIERR_TOOLONG;
      sent.reason = "SysEx of " + std::to_string(message.size()) + " bytes, the test path carries at most " +
                    std::to_string(faults_.sysexLimit);
      return sent;
    }
    std::vector<uint8_t> bytes = message;
    if (faults_.corruptByte && *faults_.corruptByte < bytes.size()) bytes[*faults_.corruptByte] ^= 0x01;
    if (faults_.cutSysExAfter > 0 && bytes.size() > faults_.cutSysExAfter) bytes.resize(faults_.cutSysExAfter);
    // In blocks of an input's receive buffer.
    for (size_t i = 0; i < bytes.size(); i += 2048) {
      IncomingEntry e;
      e.sysex = true;
      e.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), i + 2048)));
      e.arrived = e.takenIn = sent.handOff + std::chrono::microseconds(50 * (i / 2048 + 1));
      arrived_.push_back(std::move(e));
    }
    return sent;
  }

  std::optional<Clock::time_point> SentAt(uint64_t number) override {
    const auto at = sentAt_.find(number);
    if (at == sentAt_.end() || number == faults_.forgetSentAt) return std::nullopt;
    return at->second;
  }

  bool TakeArrived(std::vector<IncomingEntry>& out) override {
    for (IncomingEntry& e : arrived_) out.push_back(std::move(e));
    arrived_.clear();
    return true;
  }

 private:
  PathFaults faults_;
  size_t tries_ = 0;
  size_t taken_ = 0;
  std::optional<IncomingEntry> held_;
  std::deque<IncomingEntry> arrived_;
  std::map<uint64_t, Clock::time_point> sentAt_;
};

// A run driven to its end as a window's timer would, without sleeping
// longer than a millisecond; the ceiling is reached only when the run hangs.
inline LinkTestResult Drive(LinkTestRun& run, std::chrono::seconds ceiling = std::chrono::seconds(120)) {
  const Clock::time_point end = Clock::now() + ceiling;
  while (!run.Finished() && Clock::now() < end) {
    const Clock::time_point next = run.Advance(Clock::now());
    const Clock::time_point now = Clock::now();
    if (next > now) std::this_thread::sleep_until(std::min(next, now + std::chrono::milliseconds(1)));
  }
  return run.Result();
}

}  // namespace quillon::linktest::test
