#pragma once

// What a user of the simulated device reaches it by: its settings and its
// counts, apart from the driver interface through which its ports are
// opened. The driver in use names its simulated device (see
// TheSimulatedDevice in midi/backends.h), so nothing has to look for it
// among the driver's backends.

#include <chrono>
#include <cstdint>

namespace quillon::midi {

class SimulatedDevice {
 public:
  // How long after a message arrives its answer leaves the device; applies
  // to the messages the device reads from then on.
  virtual std::chrono::microseconds AnswerDelay() const = 0;
  virtual void SetAnswerDelay(std::chrono::microseconds delay) = 0;
  // The channels it listens on (bit n: channel n).
  virtual uint16_t ChannelMask() const = 0;
  virtual void SetChannelMask(uint16_t mask) = 0;

  // Messages its output took (a message refused as "busy" is not counted).
  virtual uint64_t MessagesReceived() const = 0;
  // Answers that left the device at their time (an answer that finds no
  // started input with a buffer is lost after that, as on a cable).
  virtual uint64_t AnswersSent() const = 0;
  // Answers dropped because too many were waiting for their time.
  virtual uint64_t AnswersDropped() const = 0;

 protected:
  ~SimulatedDevice() = default;
};

}  // namespace quillon::midi
