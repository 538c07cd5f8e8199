#pragma once

// What a Link Test measured, phase by phase, and its verdict. The window
// reads it while the run goes on (each list grows as its steps end), the
// command's lines and the reports are made of it.
//
// Message positions are numbers from 1 within their batch (the 100th
// message of a burst is 100), 0 where there is none; SysEx byte offsets
// count from 0 (the F0 is byte 0).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::linktest {

// The echo probes at the start: a few numbered messages, which a path that
// echoes returns; a device that answers returns other messages instead.
struct EchoResult {
  bool checked = false;  // the probes' wait is over
  size_t probes = 0;
  size_t echoed = 0;     // probes that came back
  size_t other = 0;      // messages that arrived meanwhile and are none of the probes
  // The probes did not come back while other messages did: the path
  // answers instead of echoing.
  bool Answers() const { return checked && echoed < probes && other > 0; }
  // Nothing at all came back.
  bool Silent() const { return checked && echoed == 0 && other == 0; }
};

struct BurstResult {
  uint32_t offeredPerS = 0;  // the rate offered; 0: as fast as the output took them
  double sentPerS = 0;       // at the output: first to last hand-off
  double achievedPerS = 0;   // at the receiver: first to last arrival
  size_t sent = 0, received = 0, lost = 0, duplicated = 0, reordered = 0;
  size_t busy = 0;   // sends the output refused as busy, and which went again
  size_t other = 0;  // messages that arrived meanwhile and are none of the burst's
  size_t firstLost = 0, firstDuplicated = 0;
  size_t firstReordered = 0, reorderedAfter = 0;  // message firstReordered came after reorderedAfter
  bool Fault() const { return lost + duplicated + reordered > 0; }
};

struct SysExStep {
  size_t size = 0;
  bool whole = false;
  size_t receivedBytes = 0;
  std::optional<size_t> firstDifference;  // none when whole
  // From the hand-off to the arrival of the last block (to the end of the
  // wait when the message did not end).
  std::chrono::microseconds took{0};
};

struct LatencyStats {
  size_t samples = 0;
  int64_t minUs = 0, medianUs = 0, p95Us = 0, p99Us = 0, maxUs = 0;
  double stddevUs = 0;  // the jitter
};
// Percentiles by nearest rank; all zero for no sample.
LatencyStats SummarizeLatency(std::vector<int64_t> samplesUs);

struct LatencyResult {
  size_t sent = 0, lost = 0, duplicated = 0, reordered = 0;
  size_t firstLost = 0, firstDuplicated = 0, firstReordered = 0, reorderedAfter = 0;
  std::chrono::microseconds spacing{0};
  // Each message that came back: its latency (arrival less the time it
  // left), in the order they were sent.
  std::vector<int64_t> samplesUs;
  LatencyStats stats;
  // Where the latencies are timed from: true when the output told when it
  // sent each sample on (a JACK port: the process cycle that carried it),
  // for every sample that came back; else the hand-off to the driver.
  bool fromOutput = false;
  // When fromOutput: the same samples timed from the hand-off, which adds
  // the wait for the output's cycle.
  std::vector<int64_t> handOffSamplesUs;
  LatencyStats handOffStats;
  bool Fault() const { return lost + duplicated + reordered > 0; }
};

enum class LinkVerdict { Ok, Fault };

struct LinkTestResult {
  EchoResult echo;
  std::vector<BurstResult> bursts;
  std::vector<SysExStep> sysex;
  // The largest SysEx carried whole (0: none), and the smallest the output
  // refused before sending as too long, with its words (0: none refused).
  size_t sysexLargest = 0;
  size_t sysexRefusedSize = 0;
  std::string sysexRefusal;
  std::optional<LatencyResult> latency;
  // The run ended before its end: the output refused a message (not busy,
  // not too long: a port gone) or stayed busy too long.
  std::string failure;
  // Stopped by Stop() before the end.
  bool stopped = false;
  // Every phase done (or ended early by a fault).
  bool finished = false;

  LinkVerdict Verdict() const;
  // Lost, duplicated and reordered short messages over the bursts and the
  // latency samples.
  size_t Lost() const;
  size_t Duplicated() const;
  size_t Reordered() const;
};

}  // namespace quillon::linktest
