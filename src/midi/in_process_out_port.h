#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/driver.h"

namespace quillon::midi {

// A message as an in-process device receives it: a short message (only the
// bytes its status calls for) or a SysEx message's bytes, stamped with the
// time it was sent.
struct InProcessMessage {
  uint32_t shortMessage = 0;
  std::vector<uint8_t> sysex;
  bool isSysEx = false;
  std::chrono::steady_clock::time_point arrival;
};

// Where an in-process output's messages go: the device behind it.
class InProcessOutSink {
 public:
  // Takes a message sent to the output; MIDIERR_NOTREADY when the device
  // has no room for it. Never waits for the device.
  virtual MMRESULT Take(InProcessMessage&& message) = 0;
  // Called when the output closes, before the device forgets it: its answer
  // is the close's result (the loopback waits here until what was sent has
  // left its wire).
  virtual MMRESULT Drain() { return MMSYSERR_NOERROR; }
  // The device forgets its open output, so that it can be opened again.
  virtual void ReleaseOut() = 0;

 protected:
  ~InProcessOutSink() = default;
};

// The largest SysEx message an in-process device takes, and how its
// refusal words it: "SysEx of <size> bytes, <words> at most <maxBytes>".
struct SysExLimit {
  size_t maxBytes;
  const char* words;  // "the loopback carries"
};

// An output of a device that lives inside this program (the loopback, the
// simulated device). The bytes are copied into the message handed to the
// sink, so a long message is done as soon as it is taken. A closed port
// refuses to send (MMSYSERR_INVALHANDLE). Used from one thread at a time.
class InProcessOutPort final : public OutPort {
 public:
  InProcessOutPort(std::shared_ptr<InProcessOutSink> sink, SysExLimit limit)
      : sink_(std::move(sink)), limit_(limit) {}
  ~InProcessOutPort() override { Close(); }

  MMRESULT ShortMsg(uint32_t message) override;
  MMRESULT PrepareHeader(MidiHdr* hdr) override;
  MMRESULT UnprepareHeader(MidiHdr* hdr) override;
  MMRESULT LongMsg(MidiHdr* hdr) override;
  // Long messages are taken at once: none is pending.
  MMRESULT Reset() override { return MMSYSERR_NOERROR; }
  MMRESULT Close() override;
  std::string LastErrorText() const override { return lastError_; }

 private:
  std::shared_ptr<InProcessOutSink> sink_;
  SysExLimit limit_;
  bool open_ = true;
  std::string lastError_;  // why the last send was refused, when the code does not say it all
};

}  // namespace quillon::midi
