#pragma once

// The MIDI drivers the widget tests and the window benchmarks put in place
// of the program's own backends. No port may be open when one is set;
// EndDriver frees the port objects first. Free of Qt Test.

#include <memory>
#include <utility>
#include <vector>

#include "midi/backends.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/midi_ports.h"
#include "midi/simulator/simulator_backend.h"
#include "support/recording_backend.h"

namespace quillon::testing {

// The given backends, in listing order, as the only MIDI API.
inline void UseBackends(std::vector<std::unique_ptr<midi::Backend>> backends,
                        midi::SimulatedDevice* simulator = nullptr) {
  FreeMidiPorts();
  midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)), simulator);
}

// The loopback as the only MIDI API.
inline void UseLoopbackOnly() {
  std::vector<std::unique_ptr<midi::Backend>> backends;
  backends.push_back(midi::MakeLoopbackBackend());
  UseBackends(std::move(backends));
}

// The loopback (port 0) and the simulated device (port 1), as outputs and
// inputs; the device is returned to be configured.
inline midi::SimulatedDeviceBackend* UseLoopbackAndDevice(midi::SimulatedDeviceConfig config = {}) {
  std::vector<std::unique_ptr<midi::Backend>> backends;
  backends.push_back(midi::MakeLoopbackBackend());
  auto device = midi::MakeSimulatedDeviceBackend(config);
  midi::SimulatedDeviceBackend* shown = device.get();
  backends.push_back(std::move(device));
  UseBackends(std::move(backends), shown);
  return shown;
}

// The simulated device (port 0) as the only MIDI API.
inline midi::SimulatedDeviceBackend* UseSimulatedDeviceOnly(midi::SimulatedDeviceConfig config = {}) {
  std::vector<std::unique_ptr<midi::Backend>> backends;
  auto device = midi::MakeSimulatedDeviceBackend(config);
  midi::SimulatedDeviceBackend* shown = device.get();
  backends.push_back(std::move(device));
  UseBackends(std::move(backends), shown);
  return shown;
}

// Three outputs that record into `sent` (and no input) as the only MIDI
// API; `sent` must outlive the driver.
inline void UseRecordingOutputs(SentLog& sent) {
  std::vector<std::unique_ptr<midi::Backend>> backends;
  backends.push_back(std::make_unique<RecordingBackend>(sent));
  UseBackends(std::move(backends));
}

// The driver's last output (the loopback's, under UseLoopbackOnly) opened
// as another program would open it, beside the port layer: what it sends
// arrives at the loopback's input.
inline std::unique_ptr<midi::OutPort> OpenLoopbackOutput() {
  midi::Driver& driver = midi::TheDriver();
  const uint32_t n = driver.OutGetNumDevs();
  std::unique_ptr<midi::OutPort> port;
  driver.OutOpen(n - 1, port);
  return port;
}

// Frees the port objects and drops the driver: the next use of the port
// layer makes the program's own one from its backends.
inline void EndDriver() {
  FreeMidiPorts();
  midi::SetDriver(nullptr);
}

}  // namespace quillon::testing
