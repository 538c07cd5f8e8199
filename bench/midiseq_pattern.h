#pragma once

// The event pattern BM_JackMidiseq48k has jack_midiseq play, and what the
// benchmark reads from the streams it heard: where a stream leaves the
// pattern, how ours lines up with the independent listener's, and which
// clients the JACK server found late.
//
// jack_midiseq NAME LOOP [START NOTE LENGTH]... plays, in a loop of LOOP
// samples, each note on at START and off at START + LENGTH. Here every note
// lasts one sample and the next starts right after it: note j on at sample
// 2j, off at 2j + 1, 381 notes in a loop of 762 samples, so an event on
// every sample, 48,000 per second. The notes run through 3 blocks of 127
// pitches, block s stepping by s (0, s, 2s, ... mod 127): no two neighbours
// repeat within the loop, so any stretch of events shows where in the loop
// it is, and every gap or repeat shorter than half the loop (381 events,
// more than a cycle of 256) is seen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::bench {

inline constexpr uint32_t kPitches = 127;
inline constexpr uint32_t kBlocks = 3;
inline constexpr uint32_t kNotes = kPitches * kBlocks;
inline constexpr uint32_t kLoop = 2 * kNotes;  // samples (and events) per loop
inline constexpr uint8_t kForeign = 0xFF;

// The pitch of note j.
uint8_t PatternPitch(uint32_t j);

// An event as a byte: 2 * pitch + (note off), or kForeign.
uint8_t Position(uint8_t status, uint8_t note);

// jack_midiseq's arguments after its name: the loop, then each note.
std::vector<std::string> MidiseqArguments();

// Our events against what the listener heard: found where ours begin in
// theirs (near `around`, the listener's count when we started), then walked
// side by side; a difference is resolved as events we lack (lost) or have
// in addition (extra), or else counted event by event as extra.
struct Comparison {
  bool aligned = false;
  size_t start = 0;   // where ours begin in the listener's events
  uint64_t span = 0;  // listener events over the stretch we covered
  uint64_t lost = 0;
  uint64_t extra = 0;
  uint64_t unresolved = 0;
};
Comparison Compare(const std::vector<uint8_t>& heard, size_t heardCount, const std::vector<uint8_t>& ours,
                   size_t ourCount, size_t around);

// Where a stream leaves the pattern: the index of every event that does not
// follow the three before it as the loop does. One gap or repeat breaks
// the three events after it.
std::vector<size_t> PatternBreaks(const std::vector<uint8_t>& seq, size_t from, size_t count);

// Of those breaks, the ones with no xrun within `windowMs` of the event's
// arrival; `timesMs` holds each event's arrival and `xrunsMs` the xruns
// (sorted), on one clock.
uint64_t BreaksAwayFromXRuns(const std::vector<size_t>& breaks, const std::vector<uint32_t>& timesMs,
                             const std::vector<uint32_t>& xrunsMs, uint32_t windowMs);

// How often the JACK server (jackd 2) reported a client late in its
// output: "JackEngine::XRun: client = NAME was not finished" (the callback
// had not returned by the next cycle) or "client NAME finished after
// current callback". Counts the lines of `log` from offset `from` on.
uint64_t ServerLateReports(const std::string& log, size_t from, const std::string& client);

}  // namespace quillon::bench
