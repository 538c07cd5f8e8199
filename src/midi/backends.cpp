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

std::vector<std::unique_ptr<Backend>> DefaultBackends() {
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
  backends.push_back(MakeSimulatedDeviceBackend());
  return backends;
}

namespace {
std::mutex gDriverMutex;
std::unique_ptr<Driver> gDriver;
}  // namespace

Driver& TheDriver() {
  std::lock_guard lock(gDriverMutex);
  if (!gDriver) gDriver = std::make_unique<Driver>(DefaultBackends());
  return *gDriver;
}

void SetDriver(std::unique_ptr<Driver> driver) {
  std::unique_ptr<Driver> old;
  {
    std::lock_guard lock(gDriverMutex);
    old = std::move(gDriver);
    gDriver = std::move(driver);
  }
}

}  // namespace quillon::midi
