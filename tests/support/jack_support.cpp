/*
 * Drives JACK from a test in three ways: shell commands start and stop a server, child processes
 * run JACK's tools, and in-process clients send, record or echo MIDI events. Each client shares
 * its state between JACK's process thread, which must not block, and the test's threads, so events
 * cross over through a lock-free ring, atomics and a mutex that the process thread only tries.
 * Received events go from the ring to a growing list that callers copy and compare with what they
 * sent. The polling helpers turn these asynchronous steps into plain yes or no results. Callbacks
 * and ports are set up before a client is activated, and a client is closed before its ring is
 * freed.
 */
#include "support/jack_support.h"

#include <fcntl.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "midi/device_reports.h"

// The constructor of ChildProcess copies this environment, changes one entry and hands the copy to
// execve.
extern char** environ;

namespace quillon::test {

using namespace std::chrono_literals;

// The process id keeps apart the names of test processes that run at the same time.
std::string Unique(const char* stem) { return std::string(stem) + "-" + std::to_string(static_cast<long>(getpid())); }

// The predicate runs at least once, even with a zero timeout, and once more after the deadline, so
// a thread that slept past it still sees a condition that came true meanwhile. The predicate may
// have effects of its own: FindDevice stores the id from inside it.
bool WaitFor(const std::function<bool()>& pred, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The size must be at least 2 to hold both F0 and F7. The mask keeps the data bytes below 0x80, so
// none reads as a status byte: with seed 5, byte 1 is 12 and byte 18 is 131 & 0x7F = 3.
Bytes SysEx(size_t size, uint8_t seed) {
  Bytes b(size);
  b.front() = 0xF0;
  for (size_t i = 1; i + 1 < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) & 0x7F);
  b.back() = 0xF7;
  return b;
}

// The count and the names are read anew on each poll, since the list may change between polls. A
// device whose caps cannot be read is passed over, and id is written only on success.
bool FindDevice(midi::Backend& backend, bool output, const std::string& jackPort, uint32_t& id) {
  const std::string wanted = "JACK: " + jackPort;
  return WaitFor([&] {
    const uint32_t n = output ? backend.OutGetNumDevs() : backend.InGetNumDevs();
    for (uint32_t i = 0; i < n; ++i) {
      std::string name;
      const midi::MMRESULT r = output ? backend.OutGetDevCaps(i, name) : backend.InGetDevCaps(i, name);
      if (r == midi::MMSYSERR_NOERROR && name == wanted) {
        id = i;
        return true;
      }
    }
    return false;
  });
}

// Looks every 2 ms but asks JACK to connect at most every 20 ms. The result of jack_connect is
// ignored because only jack_port_connected_to decides. A null client fails at once instead of
// waiting out the timeout.
bool ConnectPorts(jack_client_t* client, const std::string& from, const std::string& to) {
  if (client == nullptr) return false;
  auto nextTry = Clock::now();
  return WaitFor([&] {
    const jack_port_t* p = jack_port_by_name(client, from.c_str());
    if (p != nullptr && jack_port_connected_to(p, to.c_str()) > 0) return true;
    if (Clock::now() >= nextTry) {
      nextTry = Clock::now() + 20ms;
      jack_connect(client, from.c_str(), to.c_str());
    }
    return false;
  });
}

// True can also mean that the wait was given up after an overrun, so the caller still has to
// compare what arrived. With 97 of 100 messages there and nothing more coming, it returns true
// about 2 s after the last change if xruns grew since the call, and false after kJackWait if they
// did not.
bool WaitForAllOrOverrun(const std::function<size_t()>& count, size_t expected,
                         const std::function<uint64_t()>& xruns) {
  const uint64_t xrunsBefore = xruns();
  size_t last = count();
  auto lastChange = Clock::now();
  return WaitFor([&] {
    const size_t now = count();
    if (now >= expected) return true;
    if (now != last) {
      last = now;
      lastChange = Clock::now();
    }
    return xruns() > xrunsBefore && Clock::now() - lastChange > 2s;
  });
}

// Walks both lists once and skips sent messages until the next arrived one matches. For sent A B C
// D and got A C, B is skipped, C matches and lost becomes 2. For got A C B, the search for B
// starts after C and runs off the end, so message 2 is reported and lost is left unwritten.
bool ArrivedInOrder(const std::vector<Bytes>& sent, const std::vector<Bytes>& got, uint64_t xruns, size_t perXRun,
                    size_t& lost, std::string& why) {
  size_t j = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    while (j < sent.size() && sent[j] != got[i]) ++j;
    if (j == sent.size()) {
      why = "message " + std::to_string(i) + " of those that arrived was not sent there (out of order, repeated or "
            "changed)";
      return false;
    }
    ++j;
  }
  // Cannot wrap below zero: each arrived message has used up a sent one of its own.
  lost = sent.size() - got.size();
  if (lost == 0) return true;
  std::printf("%zu of %zu messages lost while the JACK server reported %llu xruns\n", lost, sent.size(),
              static_cast<unsigned long long>(xruns));
  if (xruns == 0) {
    why = std::to_string(lost) + " messages lost without an xrun of the server";
    return false;
  }
  // With 2 xruns and perXRun 10, 20 lost messages pass and 21 fail.
  if (lost > xruns * perXRun) {
    why = std::to_string(lost) + " messages lost, more than " + std::to_string(perXRun) + " for each of " +
          std::to_string(xruns) + " xruns";
    return false;
  }
  return true;
}

// A token counts as a byte only if it is two hex digits followed by a space or the end of the
// line, and the first other token ends the event. "12: 90 3c 40 note on" gives 90 3C 40 and stops
// at "note"; a word such as "add" stops it too, as its third character is no space.
std::vector<Bytes> ParseDump(const std::string& text) {
  std::vector<Bytes> events;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The text may be a snapshot of a child that is still printing, so half a line must not become
    // a shortened event.
    if (end == std::string::npos) break;  // a line not yet complete
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    Bytes event;
    size_t i = colon + 1;
    for (;;) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i + 2 > line.size() || !isxdigit(static_cast<unsigned char>(line[i])) ||
          !isxdigit(static_cast<unsigned char>(line[i + 1])) || (i + 2 < line.size() && line[i + 2] != ' ')) {
        break;
      }
      event.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
      i += 2;
    }
    if (!event.empty()) events.push_back(std::move(event));
  }
  return events;
}

namespace {
std::string ServerScript() { return std::string(QUILLON_SOURCE_DIR) + "/tests/midi/jack_server.sh"; }
}  // namespace

// The script gets this process's id as its last argument. The name goes into the command unquoted,
// so it must be a single plain word.
bool StartJackServer(const std::string& name) {
  const std::string command = "bash '" + ServerScript() + "' start " + name + " " +
                              std::to_string(static_cast<long>(getpid()));
  return std::system(command.c_str()) == 0;
}

bool StopJackServer(const std::string& name) {
  const std::string command = "bash '" + ServerScript() + "' stop " + name;
  return std::system(command.c_str()) == 0;
}

// An empty TMPDIR counts as unset. For user id 1000 and the name "a" the default is
// /tmp/quillon-jack-1000/a.log.
std::string JackServerLogPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  return dir + "/quillon-jack-" + std::to_string(static_cast<unsigned long>(getuid())) + "/" + name + ".log";
}

// ---- ChildProcess ----

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  // Everything the child needs is made before fork: it only calls
  // async-signal-safe functions and execve.
  std::string path = argv[0];
  // execve does not search PATH, so the search is done here, before the fork. If nothing matches,
  // path stays the bare name.
  if (path.find('/') == std::string::npos) {
    const char* pathEnv = std::getenv("PATH");
    std::string dirs = pathEnv != nullptr ? pathEnv : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
      const size_t end = dirs.find(':', start);
      // For the last entry end is npos, and substr cuts the oversized count to what is left of the
      // string.
      const std::string candidate = dirs.substr(start, end - start) + "/" + argv[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        break;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::vector<std::string> env;
  // An inherited setting is dropped first, so that the child sees exactly one; 21 is the length of
  // the name with its equals sign.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "JACK_NO_START_SERVER=", 21) != 0) env.emplace_back(*e);
  }
  env.emplace_back("JACK_NO_START_SERVER=1");
  std::vector<char*> cargv, cenv;
  // These arrays point into the strings of argv and env, so neither vector may change from here
  // until the fork. Both arrays end with the null pointer that execve needs.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of other programs started meanwhile, where a stray write
  // end would keep the readers from seeing the end of the output. The copies that dup2 makes on 1
  // and 2 lack the flag and survive execve. On failure pid_ stays -1 and Running() is false.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Linux sends this signal when the thread that forked ends, so the object should be made on a
    // thread that outlives the child's use.
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    // If the parent died before prctl took effect, no signal would ever come; the changed parent
    // id shows that case.
    if (getppid() != parent) _exit(126);
    dup2(out[1], 1);
    dup2(err[1], 2);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execve(path.c_str(), cargv.data(), cenv.data());
    // Reached only when execve failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // The parent must give up its write ends, or the readers would never meet the end of the output
  // and Stop() would hang in join.
  close(out[1]);
  close(err[1]);
  if (pid_ < 0) {
    close(out[0]);
    close(err[0]);
    return;
  }
  // Each reader thread owns its descriptor from here on, and Read closes it.
  outReader_ = std::thread([this, fd = out[0]] { Read(fd, out_); });
  errReader_ = std::thread([this, fd = err[0]] { Read(fd, err_); });
}

std::string ChildProcess::Out() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ChildProcess::Err() {
  std::lock_guard lock(mutex_);
  return err_;
}

// Waits up to 500 times 10 ms, about 5 s, before SIGKILL. The readers are joined last because they
// end once the write ends of the pipes are closed. A second call finds pid_ at -1 and nothing to
// join.
void ChildProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void ChildProcess::Read(int fd, std::string& target) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The lock is taken only for the append, so Out() and Err() are not held up while read blocks.
    std::lock_guard lock(mutex_);
    target.append(buf, static_cast<size_t>(n));
  }
  close(fd);
}

// ---- TestJackClient ----

TestJackClient::TestJackClient(const std::string& name, bool withInput, bool withOutput) : name_(name) {
  // The 16 MiB ring is made before the client because Process may write to it as soon as the
  // client is active. Locking it in memory spares the process thread page faults.
  ring_ = jack_ringbuffer_create(size_t{16} << 20);
  jack_ringbuffer_mlock(ring_);
  client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
  if (client_ == nullptr) return;
  if (withInput) in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (withOutput) out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client_, &TestJackClient::Process, this);
  jack_set_xrun_callback(client_, &TestJackClient::XRun, this);
  if (jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

TestJackClient::~TestJackClient() {
  Close();
  jack_ringbuffer_free(ring_);
}

// May be called more than once. The ring and the received events stay, so Received() still works
// afterwards.
void TestJackClient::Close() {
  if (client_ != nullptr) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  client_ = nullptr;
}

void TestJackClient::Queue(Bytes event) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(event));
}

// Empty means that the events were put into JACK's output buffer, not that they reached their
// receiver.
bool TestJackClient::QueueEmpty() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

// The writer adds the length and the bytes in two steps, so the length is only peeked at until the
// whole record is there: a 3-byte event needs 4 + 3 = 7 bytes. Taking the length early would lose
// the record's start. The mutex also keeps to the single reader that the ring allows.
void TestJackClient::Drain() {
  uint32_t size = 0;
  while (jack_ringbuffer_read_space(ring_) >= sizeof size) {
    jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&size), sizeof size);
    if (jack_ringbuffer_read_space(ring_) < sizeof size + size) break;
    jack_ringbuffer_read_advance(ring_, sizeof size);
    Bytes event(size);
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event.data()), size);
    received_.push_back(std::move(event));
  }
}

// Returns everything since the client was made; nothing is removed, so callers can keep an index
// into it.
std::vector<Bytes> TestJackClient::Received() {
  std::lock_guard lock(mutex_);
  Drain();
  return received_;
}

size_t TestJackClient::ReceivedCount() {
  std::lock_guard lock(mutex_);
  Drain();
  return received_.size();
}

// SetFlood(10, 4) asks for ten short messages in each cycle and a SysEx in every fourth; zeros end
// the flood.
void TestJackClient::SetFlood(int shortPerCycle, int sysexEveryCycles) {
  floodShort_.store(shortPerCycle);
  floodSysExEvery_.store(sysexEveryCycles);
}

// JACK's notification thread.
int TestJackClient::XRun(void* arg) {
  static_cast<TestJackClient*>(arg)->xruns_.fetch_add(1);
  return 0;
}

// JACK's process thread: never waits for the test's thread (a test
// thread preempted while holding a lock would make this client miss its
// cycles, and JACK drop what they carried).
int TestJackClient::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<TestJackClient*>(arg);
  if (self->in_ != nullptr) {
    void* buf = jack_port_get_buffer(self->in_, frames);
    const uint32_t n = jack_midi_get_event_count(buf);
    for (uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t ev;
      if (jack_midi_event_get(&ev, buf, i) != 0) continue;
      const auto size = static_cast<uint32_t>(ev.size);
      // Room for the whole record is checked first, so the ring never holds a length without its
      // bytes.
      if (jack_ringbuffer_write_space(self->ring_) < sizeof size + size) {
        self->overflow_.fetch_add(1);
        continue;
      }
      jack_ringbuffer_write(self->ring_, reinterpret_cast<const char*>(&size), sizeof size);
      jack_ringbuffer_write(self->ring_, reinterpret_cast<const char*>(ev.buffer), size);
    }
  }
  if (self->out_ != nullptr) {
    void* buf = jack_port_get_buffer(self->out_, frames);
    // JACK wants the output buffer cleared in each cycle before events are reserved, and the size
    // read next is then that of an empty buffer.
    jack_midi_clear_buffer(buf);
    self->maxEventSize_.store(jack_midi_max_event_size(buf));
    // If a test thread holds the lock, the queue simply waits for a later cycle.
    if (self->mutex_.try_lock()) {
      while (!self->queue_.empty()) {
        const Bytes& e = self->queue_.front();
        jack_midi_data_t* p = jack_midi_event_reserve(buf, 0, e.size());
        // With no room left the event stays at the front and goes first next time, which keeps the
        // order. An event must therefore be no larger than MaxEventSize().
        if (p == nullptr) break;
        std::memcpy(p, e.data(), e.size());
        self->queue_.pop_front();
      }
      self->mutex_.unlock();
    }
    const int perCycle = self->floodShort_.load();
    for (int i = 0; i < perCycle; ++i) {
      jack_midi_data_t* p = jack_midi_event_reserve(buf, 0, 3);
      if (p == nullptr) break;
      // Index 0 gives 90 00 40, index 1 gives 80 01 40, and the second byte starts again from 0 at
      // index 128.
      p[0] = static_cast<uint8_t>(i % 2 == 0 ? 0x90 : 0x80);
      p[1] = static_cast<uint8_t>(i & 0x7F);
      p[2] = 0x40;
      self->floodEvents_.fetch_add(1);
    }
    const int every = self->floodSysExEvery_.load();
    // The cycle count moves only while the SysEx flood is on, and only this thread uses it, so it
    // needs no atomic.
    if (every > 0 && ++self->cycle_ % every == 0) {
      jack_midi_data_t* p = jack_midi_event_reserve(buf, 0, 64);
      if (p != nullptr) {
        p[0] = 0xF0;
        for (int i = 1; i < 63; ++i) p[i] = static_cast<uint8_t>(i);
        p[63] = 0xF7;
        self->floodEvents_.fetch_add(1);
      }
    }
  }
  return 0;
}

// ---- JackDevicePlayer ----

JackDevicePlayer::JackDevicePlayer(TestJackClient& client, int refusedChannel, int ignoredController)
    : client_(client), refused_(refusedChannel), ignored_(ignoredController) {
  // Started last, when the members that Run uses are ready. The client must outlive this player.
  thread_ = std::thread([this] { Run(); });
}

JackDevicePlayer::~JackDevicePlayer() {
  stop_ = true;
  thread_.join();
}

// Received() returns the whole history, so seen marks what is already answered. Events that came
// before the player started are answered too.
void JackDevicePlayer::Run() {
  size_t seen = 0;
  while (!stop_) {
    const std::vector<Bytes> got = client_.Received();
    for (; seen < got.size(); ++seen) Answer(got[seen]);
    std::this_thread::sleep_for(1ms);
  }
}

// The order of the checks matters: an ignored controller stays silent even on the refused channel,
// while controllers 98 to 101 get an error there. With refused channel 2, B2 07 64 brings an error
// report and B0 07 64 a value report of 0x64. Silent cases do not count as answered.
void JackDevicePlayer::Answer(const Bytes& m) {
  if (m.size() != 3 || (m[0] & 0xF0) != 0xB0) return;
  if (m[1] == ignored_) return;
  if ((m[0] & 0x0F) == refused_) {
    client_.Queue(midi::ErrorReport(midi::kCmdErr));
  } else if (m[1] >= 98 && m[1] <= 101) {
    return;
  } else {
    client_.Queue(midi::ValueReport(m[2]));
  }
  answered_.fetch_add(1);
}

// ---- JackPassThrough ----

JackPassThrough::JackPassThrough(const std::string& name) : name_(name) {
  client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
  if (client_ == nullptr) return;
  in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client_, &JackPassThrough::Process, this);
  jack_set_xrun_callback(client_, &JackPassThrough::XRun, this);
  // Process uses both ports without a check, so the client is activated only when both exist.
  if (in_ == nullptr || out_ == nullptr || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

JackPassThrough::~JackPassThrough() {
  if (client_ != nullptr) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

// JACK's notification thread.
int JackPassThrough::XRun(void* arg) {
  static_cast<JackPassThrough*>(arg)->xruns_.fetch_add(1);
  return 0;
}

// JACK's process thread: copies, never waits.
int JackPassThrough::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<JackPassThrough*>(arg);
  void* in = jack_port_get_buffer(self->in_, frames);
  void* out = jack_port_get_buffer(self->out_, frames);
  jack_midi_clear_buffer(out);
  self->maxEventSize_.store(jack_midi_max_event_size(out));
  const uint32_t n = jack_midi_get_event_count(in);
  for (uint32_t i = 0; i < n; ++i) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, in, i) != 0) continue;
    // Input events come in time order, so writing them with their own times keeps the order JACK
    // requires. A refused event is counted and the loop goes on, so a smaller one may still fit.
    if (jack_midi_event_write(out, ev.time, ev.buffer, ev.size) == 0) {
      self->passed_.fetch_add(1);
    } else {
      self->dropped_.fetch_add(1);
    }
  }
  return 0;
}

}  // namespace quillon::test
