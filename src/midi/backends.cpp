/*
 * Assembles the MIDI backends compiled into this program and keeps the one driver made from them.
 * One mutex guards the driver and the pointer to its simulated device, which are set together so
 * that the pointer belongs to the driver in use. Callers use what they get after the lock is
 * released, so a replacement must wait until they are finished with it.
 */
#include "midi/backends.h"

#include <mutex>

#include "midi/loopback/loopback_backend.h"
#include "midi/simulator/simulator_backend.h"
#ifdef QUILLON_HAVE_RTMIDI
#include "midi/rtmidi/rtmidi_alsa_backend.h"
#endif
#ifdef QUILLON_HAVE_JACK
#include "midi/jack/jack_backend.h"
#endif
#ifdef _WIN32
#include "midi/winmm/winmm_backend.h"
#endif

namespace quillon::midi {

std::vector<std::unique_ptr<Backend>> DefaultBackends(SimulatedDevice** simulator) {
  std::vector<std::unique_ptr<Backend>> backends;
#ifdef _WIN32
  backends.push_back(MakeWinMmBackend());
#endif
#ifdef QUILLON_HAVE_RTMIDI
  backends.push_back(MakeRtMidiAlsaBackend());
#endif
#ifdef QUILLON_HAVE_JACK
  backends.push_back(MakeJackBackend());
#endif
  backends.push_back(MakeLoopbackBackend());
  auto device = MakeSimulatedDeviceBackend();
  // Must come before the move below, which leaves device null.
  if (simulator != nullptr) *simulator = device.get();
  backends.push_back(std::move(device));
  return backends;
}

namespace {
std::mutex gDriverMutex;
std::unique_ptr<Driver> gDriver;          // guarded by gDriverMutex
SimulatedDevice* gSimulator = nullptr;    // among gDriver's backends; guarded by gDriverMutex

// Called with gDriverMutex held.
Driver& DriverInUse() {
  if (!gDriver) {
    SimulatedDevice* simulator = nullptr;
    gDriver = std::make_unique<Driver>(DefaultBackends(&simulator));
    gSimulator = simulator;
  }
  return *gDriver;
}
}  // namespace

Driver& TheDriver() {
  std::lock_guard lock(gDriverMutex);
  return DriverInUse();
}

SimulatedDevice* TheSimulatedDevice() {
  std::lock_guard lock(gDriverMutex);
  // Called for its effect: on first use it makes the default driver and sets gSimulator.
  DriverInUse();
  return gSimulator;
}

void SetDriver(std::unique_ptr<Driver> driver, SimulatedDevice* simulator) {
  // Declared outside the locked block, so the old driver's destructor runs after the mutex is
  // released.
  std::unique_ptr<Driver> old;
  {
    std::lock_guard lock(gDriverMutex);
    old = std::move(gDriver);
    gDriver = std::move(driver);
    // Without a driver the default one is made on next use, with its own.
    gSimulator = gDriver ? simulator : nullptr;
  }
}

}  // namespace quillon::midi
