// `quillon verify` as a script runs it: the program started as a process of
// its own against the built-in simulated device (answering after 1 ms) with
// a 1,000-row table; rows verified per second, and the time from starting
// the process to its first row line.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000;
using Clock = std::chrono::steady_clock;

// Plain controllers: not the data entry (6, 38) nor the RPN / NRPN
// selection and increments (96..101).
std::filesystem::path WriteTable() {
  std::vector<int> controllers;
  for (int c = 0; c < 120; ++c) {
    if (c != 6 && c != 38 && (c < 96 || c > 101)) controllers.push_back(c);
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quillon-command-bench-" + std::to_string(::getpid()) + ".csv");
  std::ofstream out(path, std::ios::binary);
  out << "Type,Number,Name,Value,Edit,Max,Help,\r\n";
  for (int r = 1; r <= kRows; ++r) {
    out << "CC," << controllers[static_cast<size_t>(r) % controllers.size()] << ",Row " << r << "," << r % 128
        << ",Track,127,,\r\n";
  }
  return path;
}

void BM_HeadlessVerify(benchmark::State& state) {
  const std::filesystem::path table = WriteTable();
  // No display and no settings: the command needs neither.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" QUILLON_EXECUTABLE "' verify '" + table.string() +
                              "' --output 'Quillon Test Device' --input 'Quillon Test Device' 2>/dev/null";
  double startToFirstMs = 0, rowsPerSecond = 0;
  int passed = 0;
  for (auto _ : state) {
    const Clock::time_point started = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("the program could not be started");
      break;
    }
    Clock::time_point first{}, last{};
    int lines = 0;
    passed = 0;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      const std::string line(buffer);
      if (line.rfind("row ", 0) != 0) continue;
      last = Clock::now();
      if (lines++ == 0) first = last;
      if (line.find(": passed") != std::string::npos) ++passed;
    }
    const int status = pclose(pipe);
    const Clock::time_point ended = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines != kRows) {
      state.SkipWithError("the run did not pass every row");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(ended - started).count());
    startToFirstMs = std::chrono::duration<double, std::milli>(first - started).count();
    rowsPerSecond = (kRows - 1) / std::chrono::duration<double>(last - first).count();
  }
  std::filesystem::remove(table);
  state.counters["rows"] = kRows;
  state.counters["passed"] = passed;
  state.counters["rows_per_s"] = rowsPerSecond;
  state.counters["start_to_first_row_ms"] = startToFirstMs;
}
BENCHMARK(BM_HeadlessVerify)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
