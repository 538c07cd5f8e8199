// Device maps at scale: importing a map of 10,000 parameters into a table
// and its records, compared with merely reading the same file's lines.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "table/device_map.h"
#include "table/param_table.h"

namespace {

constexpr int kParameters = 10000;

// A generated map written once per run: every column, quoted descriptions
// with commas, doubled quotes and line breaks, usage texts, controllers,
// 14-bit controllers and NRPNs, some parameters with both addresses.
const std::string& MapPath() {
  static const std::string path = [] {
    const std::string p = bench::TemporaryBenchFile("quillon-map-bench");
    std::ofstream out(p, std::ios::binary);
    out << "\xEF\xBB\xBF"
           "manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,cc_min_value,"
           "cc_max_value,cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,"
           "orientation,notes,usage\r\n";
    for (int i = 0; i < kParameters; ++i) {
      const std::string n = std::to_string(i);
      out << "Acme,Bench Synth,Section " << i / 100 << ",Parameter " << n << ",\"Sets the \"\"amount\"\" of part " << n
          << ", from none to all" << (i % 10 == 0 ? "\r\nsecond line" : "") << "\",";
      switch (i % 4) {
        case 0:  // a controller
          out << i % 120 << ",,0,127,64,,,,,,0-based,,";
          break;
        case 1:  // a 14-bit controller
          out << i % 32 << "," << i % 32 + 32 << ",0,16383,8192,,,,,,,,";
          break;
        case 2:  // a 14-bit NRPN
          out << ",,,,," << i / 128 % 128 << "," << i % 128 << ",0,16383,0,,,";
          break;
        default:  // both, with two states
          out << i % 120 << ",,0,127,0," << i / 128 % 128 << "," << i % 128 << ",0,1,0,,,\"0-63: Off; 64-127: On\"";
          break;
      }
      out << "\r\n";
    }
    return p;
  }();
  return path;
}

using bench::ReadLines;

// As the program imports: the table, and its records made on the way.
quillon::TableGrid Import(const std::string& path, quillon::SgItems& items) {
  quillon::DeviceMapImport map = quillon::ReadDeviceMap(path);
  items = std::move(map.items);
  return std::move(map.grid);
}

void BM_DeviceMapReadLinesOnly(benchmark::State& state) {
  const std::string& path = MapPath();
  for (auto _ : state) benchmark::DoNotOptimize(ReadLines(path));
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_DeviceMapReadLinesOnly)->Unit(benchmark::kMillisecond);

void BM_ImportDeviceMap(benchmark::State& state) {
  const std::string& path = MapPath();
  quillon::SgItems items;
  for (auto _ : state) benchmark::DoNotOptimize(Import(path, items));
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_ImportDeviceMap)->Unit(benchmark::kMillisecond);

// Both in the same iterations, as for table files: the target is a ratio of
// at most 3. What each side built is freed outside the timed spans.
void BM_ImportVersusReadLinesRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& path = MapPath();
  quillon::SgItems items;
  double readSeconds = 0;
  double importSeconds = 0;
  int rows = 0;
  // Page faults are counted beside the times: on the virtual machines
  // where these figures are taken one costs 10 to 16 microseconds, so a run
  // where the allocator gave memory back to the system shows it here.
  long readFaults = 0, importFaults = 0;
  auto faults = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
  };
  for (auto _ : state) {
    const long f0 = faults();
    auto t0 = Clock::now();
    auto lines = std::make_unique<std::vector<std::string>>(ReadLines(path));
    auto t1 = Clock::now();
    const long f1 = faults();
    benchmark::DoNotOptimize(lines->data());
    lines.reset();
    const long f2 = faults();
    auto t2 = Clock::now();
    auto grid = std::make_unique<quillon::TableGrid>(Import(path, items));
    auto t3 = Clock::now();
    const long f3 = faults();
    readFaults += f1 - f0;
    importFaults += f3 - f2;
    rows = grid->RowCount() - 1;
    benchmark::DoNotOptimize(grid->Rows().data());
    grid.reset();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    importSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["read_lines_ms"] = 1000 * readSeconds / static_cast<double>(state.iterations());
  state.counters["import_ms"] = 1000 * importSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = importSeconds / readSeconds;
  state.counters["rows"] = rows;
  state.counters["read_faults"] = static_cast<double>(readFaults) / static_cast<double>(state.iterations());
  state.counters["import_faults"] = static_cast<double>(importFaults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ImportVersusReadLinesRatio)->Unit(benchmark::kMillisecond);

}  // namespace
