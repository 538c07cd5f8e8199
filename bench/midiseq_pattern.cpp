/*
 * Generates a looping note pattern and measures how recorded event streams depart from it or from
 * each other. The arguments for the player and the table of expected successors both come from
 * PatternPitch, so what is played and what is checked stay in step. Streams are compared as the
 * bytes Position makes. The indices PatternBreaks returns then select arrival times in
 * BreaksAwayFromXRuns. The functions share no state beyond the constants.
 */
#include "midiseq_pattern.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace quillon::bench {

// Because 127 is prime, steps of 1, 2 and 3 each visit every pitch once per block. For j = 130 the
// place is 3 and the step 2, giving pitch 6.
uint8_t PatternPitch(uint32_t j) { return static_cast<uint8_t>(((j % kPitches) * (j / kPitches + 1)) % kPitches); }

// Valid results end at 2 * 126 + 1 = 253, so kForeign cannot collide with one. Pitch 127 and
// channels other than the first are foreign.
uint8_t Position(uint8_t status, uint8_t note) {
  if ((status != 0x90 && status != 0x80) || note >= kPitches) return kForeign;
  return static_cast<uint8_t>(2 * note + (status == 0x80 ? 1 : 0));
}

std::vector<std::string> MidiseqArguments() {
  std::vector<std::string> args = {std::to_string(kLoop)};
  for (uint32_t j = 0; j < kNotes; ++j) {
    args.push_back(std::to_string(2 * j));           // start
    args.push_back(std::to_string(PatternPitch(j)));  // note
    args.push_back("1");                             // length
  }
  return args;
}

Comparison Compare(const std::vector<uint8_t>& heard, size_t heardCount, const std::vector<uint8_t>& ours,
                   size_t ourCount, size_t around) {
  Comparison c;
  constexpr size_t kProbe = 64;
  // Checks bounds before reading, so a probe that would run past either stream counts as no match.
  const auto same = [&](size_t i, size_t j, size_t n) {
    return i + n <= ourCount && j + n <= heardCount &&
           std::equal(ours.begin() + static_cast<std::ptrdiff_t>(i), ours.begin() + static_cast<std::ptrdiff_t>(i + n),
                      heard.begin() + static_cast<std::ptrdiff_t>(j));
  };
  if (ourCount < kProbe) return c;
  // The match nearest to `around` (the pattern repeats every loop, so a
  // start off by whole loops changes no count).
  size_t j = SIZE_MAX;
  for (size_t d = 0; d < 48000 && j == SIZE_MAX; ++d) {
    if (same(0, around + d, kProbe)) {
      j = around + d;
    } else if (d <= around && same(0, around - d, kProbe)) {
      // The d <= around test above keeps this unsigned subtraction from wrapping.
      j = around - d;
    }
  }
  if (j == SIZE_MAX) return c;
  const size_t start = j;
  size_t i = 0;
  uint64_t run = 0;  // events in a row counted as differing
  while (i < ourCount && j < heardCount) {
    if (ours[i] == heard[j]) {
      ++i;
      ++j;
      run = 0;
      continue;
    }
    bool resolved = false;
    // The shortest shift wins, with lost tried before extra. If the listener has 5 events we lack,
    // the probe matches at d = 5 and j skips them. Staying below half a loop matters because a
    // longer gap would look like a shorter repeat.
    for (size_t d = 1; d < kLoop / 2 && !resolved; ++d) {
      if (same(i, j + d, kProbe)) {
        c.lost += d;
        j += d;
        resolved = true;
      } else if (same(i + d, j, kProbe)) {
        c.extra += d;
        i += d;
        resolved = true;
      }
    }
    if (!resolved) {
      // Not a plain gap or repeat (under xruns JACK may hand a late client
      // a cycle torn between two): our event is counted as differing.
      c.extra += 1;
      ++c.unresolved;
      ++i;
      if (++run > kLoop * 4) return c;  // lost track
    }
  }
  // False if the listener's events ran out first. Matches advance both indices, so i always equals
  // span - lost + extra here.
  c.aligned = i == ourCount;
  c.start = start;
  c.span = j - start;
  return c;
}

std::vector<size_t> PatternBreaks(const std::vector<uint8_t>& seq, size_t from, size_t count) {
  std::vector<uint8_t> pattern;
  for (uint32_t j = 0; j < kNotes; ++j) {
    pattern.push_back(static_cast<uint8_t>(2 * PatternPitch(j)));
    pattern.push_back(static_cast<uint8_t>(2 * PatternPitch(j) + 1));
  }
  // Three events in a row tell the place in the loop, hence the next one.
  std::unordered_map<uint32_t, uint8_t> next;
  // Two events would not do: 0, 1 occurs in all three blocks, followed by 2, 4 or 6.
  const auto key = [](uint8_t a, uint8_t b, uint8_t c) { return uint32_t{a} << 16 | uint32_t{b} << 8 | c; };
  for (uint32_t k = 0; k < kLoop; ++k) {
    next[key(pattern[k], pattern[(k + 1) % kLoop], pattern[(k + 2) % kLoop])] = pattern[(k + 3) % kLoop];
  }
  std::vector<size_t> breaks;
  for (size_t i = from + 3; i < from + count && i < seq.size(); ++i) {
    const auto it = next.find(key(seq[i - 3], seq[i - 2], seq[i - 1]));
    if (it == next.end() || it->second != seq[i]) breaks.push_back(i);
  }
  return breaks;
}

uint64_t BreaksAwayFromXRuns(const std::vector<size_t>& breaks, const std::vector<uint32_t>& timesMs,
                             const std::vector<uint32_t>& xrunsMs, uint32_t windowMs) {
  uint64_t away = 0;
  for (const size_t i : breaks) {
    if (i >= timesMs.size()) continue;
    const uint32_t t = timesMs[i];
    // Finds the first xrun at or after the window's start, clamped at zero; if that one lies past
    // the window's end, none is inside.
    const auto near = std::lower_bound(xrunsMs.begin(), xrunsMs.end(), t > windowMs ? t - windowMs : 0);
    if (near == xrunsMs.end() || *near > t + windowMs) ++away;
  }
  return away;
}

uint64_t ServerLateReports(const std::string& log, size_t from, const std::string& client) {
  const std::string notFinished = "JackEngine::XRun: client = " + client + " was not finished";
  const std::string finishedLate = "JackEngine::XRun: client " + client + " finished after current callback";
  uint64_t count = 0;
  // Clamping makes an offset past the end count nothing.
  for (size_t at = std::min(from, log.size()); at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    if (line.find(notFinished) != std::string_view::npos || line.find(finishedLate) != std::string_view::npos) {
      ++count;
    }
    at = end + 1;
  }
  return count;
}

}  // namespace quillon::bench
