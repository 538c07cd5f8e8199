#pragma once

// What the JACK tests and the JACK benchmark share: waits with a generous
// ceiling, child processes (JACK's own tools) that die with the test, a
// JACK client of the test's own and a pass-through one, the parsing of
// jack_midi_dump's output, and the tests' JACK server (tests/midi/jack_server.sh).

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/driver.h"

namespace quillon::test {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// The ceiling of every wait for JACK: reached only when something is
// wrong, so it may be long; a busy machine slows the server down.
inline constexpr Clock::duration kJackWait = std::chrono::seconds(60);

// "<stem>-<pid>".
std::string Unique(const char* stem);

// Polls pred until it holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, Clock::duration timeout = kJackWait);

// A SysEx message of `size` bytes (F0 ... F7) with data from `seed`.
Bytes SysEx(size_t size, uint8_t seed);

// The device of that JACK port in the backend's list ("JACK: <port>");
// waits for it to appear.
bool FindDevice(midi::Backend& backend, bool output, const std::string& jackPort, uint32_t& id);

// Connects two ports through `client` (again and again while JACK refuses,
// e.g. while the source's client is not active yet) and waits until the
// connection stands.
bool ConnectPorts(jack_client_t* client, const std::string& from, const std::string& to);

// Waits until count() reaches `expected`; when the server reported xruns
// (xruns() grew) it stops waiting once nothing more arrived for 2 s: a
// cycle torn by an overrun of the server is lost in JACK itself.
bool WaitForAllOrOverrun(const std::function<size_t()>& count, size_t expected,
                         const std::function<uint64_t()>& xruns);

// What arrived must be what was sent, in order, none repeated or changed.
// A message may be missing only when the server reported xruns meanwhile,
// at most `perXRun` for each; `lost` says how many are, and the loss is
// printed.
bool ArrivedInOrder(const std::vector<Bytes>& sent, const std::vector<Bytes>& got, uint64_t xruns, size_t perXRun,
                    size_t& lost, std::string& why);

// The events jack_midi_dump printed ("<time>: 90 3c 40 <description>").
std::vector<Bytes> ParseDump(const std::string& text);

// Starts (or stops) a JACK server of that name with the settings of
// tests/midi/jack_server.sh; the server ends with the calling process.
bool StartJackServer(const std::string& name);
bool StopJackServer(const std::string& name);
// Where that server's output goes (jack_server.sh: the server's own
// messages, xruns with the clients that were late among them).
std::string JackServerLogPath(const std::string& name);

// A child process (a JACK tool) that dies with the test; what it prints is
// collected. The child gets JACK_NO_START_SERVER=1.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  std::string Out();
  std::string Err();
  // SIGINT (JACK's tools end on it), then SIGKILL; waits for the end.
  void Stop();

 private:
  void Read(int fd, std::string& target);

  int pid_ = -1;
  std::mutex mutex_;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

// A JACK client of the test's own: an input that records every event, an
// output that sends what is queued and can flood, and the server's xruns.
class TestJackClient {
 public:
  TestJackClient(const std::string& name, bool withInput, bool withOutput);
  ~TestJackClient();
  TestJackClient(const TestJackClient&) = delete;
  TestJackClient& operator=(const TestJackClient&) = delete;

  void Close();
  bool Ok() const { return client_ != nullptr; }
  std::string InName() const { return name_ + ":in"; }
  std::string OutName() const { return name_ + ":out"; }
  jack_client_t* Client() const { return client_; }

  void Queue(Bytes event);
  bool QueueEmpty();
  std::vector<Bytes> Received();
  size_t ReceivedCount();
  // Events the input could not record for want of room (never expected).
  uint64_t Overflow() const { return overflow_.load(); }
  void SetFlood(int shortPerCycle, int sysexEveryCycles);
  uint64_t FloodEvents() const { return floodEvents_.load(); }
  // jack_midi_max_event_size of the output's empty buffer (0 without an
  // output, or before its first cycle).
  size_t MaxEventSize() const { return maxEventSize_.load(); }
  uint64_t XRuns() const { return xruns_.load(); }

  bool Connect(const std::string& from, const std::string& to) { return ConnectPorts(client_, from, to); }

 private:
  static int Process(jack_nframes_t frames, void* arg);
  static int XRun(void* arg);
  void Drain();  // mutex_ held

  std::string name_;
  jack_client_t* client_ = nullptr;
  jack_port_t* in_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::mutex mutex_;  // the process thread only tries it, never waits for it
  std::deque<Bytes> queue_;
  // The input records into a lock-free ring (a length, then the bytes);
  // the test's thread moves them into received_.
  jack_ringbuffer_t* ring_ = nullptr;
  std::atomic<uint64_t> overflow_{0};
  std::vector<Bytes> received_;
  std::atomic<int> floodShort_{0};
  std::atomic<int> floodSysExEvery_{0};
  std::atomic<uint64_t> floodEvents_{0};
  std::atomic<size_t> maxEventSize_{0};
  std::atomic<uint64_t> xruns_{0};
  uint64_t cycle_ = 0;
};

// Plays the sound module on a TestJackClient: reads what the client
// received and queues the device's answer to each controller, a value
// report with the controller's value, except for the four RPN/NRPN
// selection controllers, which a device takes silently. A controller on
// `refusedChannel` (0..15; -1 none) gets an error report with CmdErr;
// `ignoredController` (-1 none) gets no answer at all, as from a device
// that lost the message.
class JackDevicePlayer {
 public:
  JackDevicePlayer(TestJackClient& client, int refusedChannel, int ignoredController = -1);
  ~JackDevicePlayer();
  JackDevicePlayer(const JackDevicePlayer&) = delete;
  JackDevicePlayer& operator=(const JackDevicePlayer&) = delete;

  // The controllers answered so far.
  size_t Answered() const { return answered_.load(); }

 private:
  void Run();
  void Answer(const Bytes& m);

  TestJackClient& client_;
  const int refused_;
  const int ignored_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> answered_{0};
  std::thread thread_;
};

// A JACK client of the test's own that passes every event from its input
// to its output in the same cycle, at the same time in the cycle, as a
// MIDI thru does: a path that echoes, for the Link Test.
class JackPassThrough {
 public:
  explicit JackPassThrough(const std::string& name);
  ~JackPassThrough();
  JackPassThrough(const JackPassThrough&) = delete;
  JackPassThrough& operator=(const JackPassThrough&) = delete;

  bool Ok() const { return client_ != nullptr; }
  std::string InName() const { return name_ + ":in"; }
  std::string OutName() const { return name_ + ":out"; }
  // Events passed on, and those the output's buffer had no room for.
  uint64_t Passed() const { return passed_.load(); }
  uint64_t Dropped() const { return dropped_.load(); }
  // jack_midi_max_event_size of the output's empty buffer (0 before its
  // first cycle).
  size_t MaxEventSize() const { return maxEventSize_.load(); }
  uint64_t XRuns() const { return xruns_.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg);
  static int XRun(void* arg);

  std::string name_;
  jack_client_t* client_ = nullptr;
  jack_port_t* in_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::atomic<uint64_t> passed_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<size_t> maxEventSize_{0};
  std::atomic<uint64_t> xruns_{0};
};

}  // namespace quillon::test
