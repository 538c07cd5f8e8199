/*
 * Runs `quillon` as a child process and gathers what it prints, so that tests judge it from
 * outside. RunQuillon and ListPorts go through StartQuillon, which hands a ProgramRun the
 * environment and work folder of a Places. Two reader threads fill the output strings under one
 * mutex while the test thread polls with waitpid. Once the child is reaped, the readers are
 * joined, so the output read after a successful Wait is complete. The stored ending also marks the
 * pid as spent, and nothing signals it or waits for it after that.
 */
#include "cli/cli_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace quillon::test {

using namespace std::chrono_literals;

std::string Ending::Describe() const {
  return exited ? "exit status " + std::to_string(code) : "killed by signal " + std::to_string(signal);
}

// ---- ProgramRun ----

ProgramRun::ProgramRun(std::vector<std::string> argv, const std::vector<std::string>& environment,
                       const std::filesystem::path& workFolder) {
  // Everything the child needs is made before fork: it calls only
  // async-signal-safe functions and execve.
  std::vector<std::string> env = environment;
  // execve wants arrays of writable char pointers closed by a null. They point into `argv` and
  // `env`, so neither may change from here to the fork.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const std::string dir = workFolder.string();

  int out[2], err[2];
  // A failed pipe or fork leaves `pid_` at -1: Started() is false and Wait returns nothing at
  // once.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    // If the parent died before prctl took effect, no death signal would come, so the parent's pid
    // is compared with the one taken before the fork.
    if (getppid() != parent) _exit(126);
    // The test program may block signals (gtest does not, but a runner
    // could); the program starts with none blocked, as from a shell.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 clears close-on-exec on the copies, so the program keeps 1 and 2 while the pipe's own
    // descriptors close at execve.
    dup2(out[1], 1);
    dup2(err[1], 2);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir(dir.c_str()) != 0) _exit(125);
    execve(cargv[0], cargv.data(), cenv.data());
    // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied
    // from the test process.
    _exit(127);
  }
  // The parent must drop its write ends, or the readers would never see end of file and joining
  // them would hang.
  close(out[1]);
  close(err[1]);
  if (pid_ < 0) {
    close(out[0]);
    close(err[0]);
    return;
  }
  outReader_ = std::thread([this, fd = out[0]] { Read(fd, out_); });
  errReader_ = std::thread([this, fd = err[0]] { Read(fd, err_); });
}

ProgramRun::~ProgramRun() {
  // Kill before joining: the readers stop only at end of file. With `ending_` set the child is
  // already reaped, and its pid may belong to another process.
  if (pid_ > 0 && !ending_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

std::string ProgramRun::Out() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ProgramRun::Err() {
  std::lock_guard lock(mutex_);
  return err_;
}

std::optional<Ending> ProgramRun::Wait(RunClock::duration ceiling) {
  // A child can be reaped only once, so later calls get the stored ending.
  if (ending_ || pid_ <= 0) return ending_;
  const auto deadline = RunClock::now() + ceiling;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      Ending e;
      e.exited = WIFEXITED(status);
      e.code = e.exited ? WEXITSTATUS(status) : 0;
      e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      ending_ = e;
      // The pipes close with the program: everything it wrote is read.
      if (outReader_.joinable()) outReader_.join();
      if (errReader_.joinable()) errReader_.join();
      return ending_;
    }
    // The time is checked after the poll, so Wait(0s) still looks once.
    if (RunClock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

bool ProgramRun::WaitForOut(const std::function<bool(const std::string&)>& pred, RunClock::duration ceiling) {
  const auto deadline = RunClock::now() + ceiling;
  for (;;) {
    // `pred` gets the whole output so far, not just the newest part. It is asked again after the
    // end because the last text may arrive between the two checks.
    if (pred(Out())) return true;
    // Once it ended, all it wrote has been read.
    if (Wait(0s)) return pred(Out());
    if (RunClock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

bool ProgramRun::Catches(int signal) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // Bit signal - 1 stands for a signal: SIGTERM, 15, is bit 14, mask 0x4000. stoull skips the
    // blank after the colon.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1) != 0;
  }
  return false;
}

void ProgramRun::Signal(int signal) {
  if (pid_ > 0 && !ending_) kill(pid_, signal);
}

void ProgramRun::Read(int fd, std::string& target) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Locked for the append only, so a blocked read never holds up Out() or Err().
    std::lock_guard lock(mutex_);
    target.append(buf, static_cast<size_t>(n));
  }
  close(fd);
}

// ---- Places ----

Places::Places() {
  // The random part keeps folders apart even when a pid comes round again.
  root_ = std::filesystem::temp_directory_path() /
          ("quillon-cli-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
  home_ = root_ / "home";
  config_ = root_ / "config";
  files_ = root_ / "files";
  for (const auto& d : {home_, config_, files_}) std::filesystem::create_directories(d);
}

Places::~Places() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string Places::Write(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path file = File(name);
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a program is given the path. Binary mode keeps "\r\n" as it is.
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}

std::string Places::Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Places::Environment() const {
  // The "=" makes the whole name match: "HOME=" does not drop "HOMEPAGE=x". The names set again
  // below are dropped first, so none appears twice.
  static const char* const kDropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME=",
                                         "XDG_CONFIG_HOME=", "JACK_NO_START_SERVER="};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool dropped = false;
    for (const char* d : kDropped) dropped = dropped || std::strncmp(*e, d, std::strlen(d)) == 0;
    if (!dropped) env.emplace_back(*e);
  }
  env.push_back("HOME=" + home_.string());
  env.push_back("XDG_CONFIG_HOME=" + config_.string());
  env.emplace_back("JACK_NO_START_SERVER=1");
  return env;
}

std::vector<std::string> Places::Written() const {
  std::vector<std::string> found;
  for (const auto& d : {home_, config_}) {
    // Folders count as entries too, so even an empty folder left behind is found.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(d)) found.push_back(entry.path().string());
  }
  return found;
}

// ---- Running quillon ----

std::unique_ptr<ProgramRun> StartQuillon(const Places& places, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUILLON_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<ProgramRun>(argv, places.Environment(), places.File(""));
}

std::string Finished::Describe() const {
  return (ending ? ending->Describe() : std::string("still running at the ceiling")) + "\n--- stdout:\n" + out +
         "--- stderr:\n" + err;
}

Finished RunQuillon(const Places& places, const std::vector<std::string>& args, RunClock::duration ceiling) {
  auto run = StartQuillon(places, args);
  Finished f;
  // After a timeout the output is what came so far, and the child is killed when `run` goes out of
  // scope.
  f.ending = run->Wait(ceiling);
  f.out = run->Out();
  f.err = run->Err();
  return f;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line end adds no empty line: "a\nb\n" gives two lines, "" gives none. A "\r" stays in
  // the line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int PortLists::IndexOf(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == name) return static_cast<int>(i);
  }
  return -1;
}

PortLists ListPorts(const Places& places) {
  PortLists lists;
  const Finished f = RunQuillon(places, {"--list-ports"});
  std::vector<std::string>* list = nullptr;
  for (const std::string& line : Lines(f.out)) {
    if (line == "MIDI outputs:") {
      list = &lists.outputs;
    } else if (line == "MIDI inputs:") {
      list = &lists.inputs;
    } else if (list != nullptr) {
      // "<index> <name>", the indexes counting up from 0.
      const size_t space = line.find(' ');
      // The index must equal the number of names kept so far: with one name in the list, "1 Synth
      // A" adds "Synth A", while "2 Synth A" is skipped. Only the first space splits, so names may
      // hold spaces.
      if (space == std::string::npos || line.substr(0, space) != std::to_string(list->size())) continue;
      list->push_back(line.substr(space + 1));
    }
  }
  return lists;
}

}  // namespace quillon::test
