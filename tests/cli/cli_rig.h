#pragma once

// The program `quillon` run by the tests as a script runs it: a child
// process with no display, HOME and XDG_CONFIG_HOME in a temporary folder,
// its standard output and error collected, every wait bounded.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillon::test {

using RunClock = std::chrono::steady_clock;

// Reached only when something is wrong (a hang); a busy machine may be slow.
inline constexpr RunClock::duration kProgramCeiling = std::chrono::seconds(90);

// How a program ended.
struct Ending {
  bool exited = false;  // else killed by `signal`
  int code = 0;
  int signal = 0;
  bool Is(int exitCode) const { return exited && code == exitCode; }
  std::string Describe() const;
};

// A child process with an environment of the caller's making; ended with
// SIGKILL (and reaped) when the object goes while it still runs, and never
// outlives the test.
class ProgramRun {
 public:
  ProgramRun(std::vector<std::string> argv, const std::vector<std::string>& environment,
             const std::filesystem::path& workFolder);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  std::string Out();
  std::string Err();

  // Waits until the program ended, at most `ceiling` (then nothing, and the
  // program runs on).
  std::optional<Ending> Wait(RunClock::duration ceiling = kProgramCeiling);
  // Waits until `pred` holds for the standard output so far, or the
  // program ended, or the time is up; answers whether it held.
  bool WaitForOut(const std::function<bool(const std::string&)>& pred, RunClock::duration ceiling = kProgramCeiling);
  // Whether the program has a handler of its own for `signal` installed
  // (Linux: SigCgt of /proc/PID/status).
  bool Catches(int signal) const;
  void Signal(int signal);

 private:
  void Read(int fd, std::string& target);

  pid_t pid_ = -1;
  std::optional<Ending> ending_;
  std::mutex mutex_;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

// A temporary folder with an empty home, an empty configuration folder and
// a folder for the files of a test (tables, reports); removed with the
// object.
class Places {
 public:
  Places();
  ~Places();
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;

  const std::filesystem::path& Home() const { return home_; }
  const std::filesystem::path& Config() const { return config_; }
  std::filesystem::path File(const std::string& name) const { return files_ / name; }
  std::string Write(const std::string& name, const std::string& bytes) const;
  static std::string Read(const std::filesystem::path& file);

  // The caller's environment with no display (DISPLAY, WAYLAND_DISPLAY and
  // QT_QPA_PLATFORM unset), HOME and XDG_CONFIG_HOME here, and
  // JACK_NO_START_SERVER=1.
  std::vector<std::string> Environment() const;
  // Everything there is under the home and the configuration folder (a
  // settings file would be there).
  std::vector<std::string> Written() const;

 private:
  std::filesystem::path root_, home_, config_, files_;
};

// `quillon ARGS...` in the files folder of `places`, with its environment.
std::unique_ptr<ProgramRun> StartQuillon(const Places& places, const std::vector<std::string>& args);

// A whole run: the ending (nothing when it did not end within the
// ceiling), standard output and error.
struct Finished {
  std::optional<Ending> ending;
  std::string out, err;
  bool Is(int code) const { return ending && ending->Is(code); }
  // For assertion messages.
  std::string Describe() const;
};
Finished RunQuillon(const Places& places, const std::vector<std::string>& args,
                    RunClock::duration ceiling = kProgramCeiling);

// The lines of a text (without their line ends).
std::vector<std::string> Lines(const std::string& text);

// The two lists --list-ports prints.
struct PortLists {
  std::vector<std::string> outputs, inputs;
  // The index of that name in the list; -1 when it is not there.
  static int IndexOf(const std::vector<std::string>& list, const std::string& name);
};
PortLists ListPorts(const Places& places);

}  // namespace quillon::test
