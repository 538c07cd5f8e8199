#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/driver.h"
#include "midi/simulator/device_responder.h"
#include "midi/simulator/simulated_device.h"

namespace quillon::midi {

inline constexpr const char* kSimulatedDeviceName = "Quillon Test Device";

// The simulated device's settings.
struct SimulatedDeviceConfig {
  // How long after a message arrives its answer leaves the device.
  std::chrono::microseconds delay{1000};
  // The channels it listens on (bit n: channel n).
  uint16_t channelMask = kAllChannels;
};

// Bounds of the device's queues. A sender that outruns the device gets
// "busy" (MIDIERR_NOTREADY) once kMaxReceived messages wait to be read;
// answers beyond kMaxPendingAnswers waiting for their time are dropped and
// counted (AnswersDropped).
inline constexpr size_t kSimulatedDeviceMaxReceived = 1 << 16;
inline constexpr size_t kSimulatedDeviceMaxPendingAnswers = 1024;

class SimulatedDeviceCore;

// The built-in simulated device: one output and one input, both named
// "Quillon Test Device". What is sent to the output is answered (see
// SimulatedDeviceResponder) on the device's own thread after the configured
// delay; the answers arrive at the input as a driver delivers them, SysEx
// in the input's queued buffers. Sending never waits for the device.
class SimulatedDeviceBackend final : public Backend, public SimulatedDevice {
 public:
  explicit SimulatedDeviceBackend(SimulatedDeviceConfig config = {});
  ~SimulatedDeviceBackend() override;

  // Applies to the messages the device reads from then on.
  void SetConfig(const SimulatedDeviceConfig& config);
  SimulatedDeviceConfig Config() const;
  // Answers dropped because kSimulatedDeviceMaxPendingAnswers were waiting.
  uint64_t DroppedAnswers() const { return AnswersDropped(); }

  std::chrono::microseconds AnswerDelay() const override;
  void SetAnswerDelay(std::chrono::microseconds delay) override;
  uint16_t ChannelMask() const override;
  void SetChannelMask(uint16_t mask) override;
  uint64_t MessagesReceived() const override;
  uint64_t AnswersSent() const override;
  uint64_t AnswersDropped() const override;

  const char* ShortName() const override { return "simulator"; }
  uint32_t OutGetNumDevs() override { return 1; }
  uint32_t InGetNumDevs() override { return 1; }
  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override;
  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override;
  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) override;
  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) override;

 private:
  std::shared_ptr<SimulatedDeviceCore> core_;
};

std::unique_ptr<SimulatedDeviceBackend> MakeSimulatedDeviceBackend(SimulatedDeviceConfig config = {});

}  // namespace quillon::midi
