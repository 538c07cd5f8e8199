#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/driver.h"
#include "midi/testdevice/test_device.h"

namespace quillon::midi {

inline constexpr const char* kTestDeviceName = "Quillon Test Device";

// The test device's settings.
struct TestDeviceConfig {
  // How long after a message arrives its answer leaves the device.
  std::chrono::microseconds delay{1000};
  // The channels it listens on (bit n: channel n).
  uint16_t channelMask = kAllChannels;
};

// Bounds of the device's queues. A sender that outruns the device gets
// "busy" (MIDIERR_NOTREADY) once kMaxReceived messages wait to be read;
// answers beyond kMaxPendingAnswers waiting for their time are dropped and
// counted (DroppedAnswers).
inline constexpr size_t kTestDeviceMaxReceived = 1 << 16;
inline constexpr size_t kTestDeviceMaxPendingAnswers = 1024;

class TestDeviceCore;

// The built-in simulated device: one output and one input, both named
// "Quillon Test Device". What is sent to the output is answered (see
// TestDeviceResponder) on the device's own thread after the configured
// delay; the answers arrive at the input as a driver delivers them, SysEx
// in the input's queued buffers. Sending never waits for the device.
class TestDeviceBackend : public Backend {
 public:
  explicit TestDeviceBackend(TestDeviceConfig config = {});
  ~TestDeviceBackend() override;

  // Applies to the messages the device reads from then on.
  void SetConfig(const TestDeviceConfig& config);
  TestDeviceConfig Config() const;
  // Answers dropped because kTestDeviceMaxPendingAnswers were waiting.
  uint64_t DroppedAnswers() const;

  const char* ShortName() const override { return "testdevice"; }
  uint32_t OutGetNumDevs() override { return 1; }
  uint32_t InGetNumDevs() override { return 1; }
  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override;
  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override;
  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) override;
  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) override;

 private:
  std::shared_ptr<TestDeviceCore> core_;
};

std::unique_ptr<TestDeviceBackend> MakeTestDeviceBackend(TestDeviceConfig config = {});

}  // namespace quillon::midi
