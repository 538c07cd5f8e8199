// Table files at scale: loading a 100,000-row table into the grid and its
// records, compared with merely reading the same file's lines, and saving.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "table/param_table.h"
#include "table/table_file.h"

namespace {

namespace fs = std::filesystem;
using quillon::TableGrid;

constexpr int kRows = 100000;

// A generated table written once per run: every send and edit type, quoted
// names and help texts, hexadecimal and decimal numbers.
const std::string& TablePath() {
  static const std::string path = [] {
    const std::string p = bench::TemporaryBenchFile("quillon-bench");
    TableGrid grid(kRows + 1);
    grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    for (int r = 1; r <= kRows; ++r) {
      grid.RowCells(r) = {
          quillon::kSendTypeTexts[static_cast<size_t>(r % 6)],
          r % 2 ? std::string("$").append(std::to_string(1000 + r % 9000)) : std::to_string(r % 16384),
          "Parameter number " + std::to_string(r),
          std::to_string(r % 128),
          quillon::kEditTypeTexts[static_cast<size_t>(r % 6)],
          "127",
          "Help text of parameter " + std::to_string(r) + ", with a comma",
      };
    }
    quillon::SaveTable(grid, p);
    return p;
  }();
  return path;
}

using bench::ReadLines;

TableGrid LoadAndRebuild(const std::string& path, quillon::SgItems& items) {
  TableGrid grid = quillon::ReadTableFile(path);
  quillon::RebuildRecords(grid, items);
  return grid;
}

void BM_ReadLinesOnly(benchmark::State& state) {
  const std::string& path = TablePath();
  for (auto _ : state) benchmark::DoNotOptimize(ReadLines(path));
  state.SetItemsProcessed(state.iterations() * (kRows + 1));
}
BENCHMARK(BM_ReadLinesOnly)->Unit(benchmark::kMillisecond);

void BM_LoadAndRebuildItems(benchmark::State& state) {
  const std::string& path = TablePath();
  quillon::SgItems items;
  for (auto _ : state) benchmark::DoNotOptimize(LoadAndRebuild(path, items));
  state.SetItemsProcessed(state.iterations() * (kRows + 1));
}
BENCHMARK(BM_LoadAndRebuildItems)->Unit(benchmark::kMillisecond);

// Both in the same iterations, so that the figure compares like with like;
// the target is a ratio of at most 3. What each side built is freed outside
// the timed spans and before the other side runs, so that both start from
// the same state of the heap: the figure compares the work of getting the
// text into memory, not of giving memory back.
void BM_LoadVersusReadLinesRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& path = TablePath();
  quillon::SgItems items;
  double readSeconds = 0;
  double loadSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto lines = std::make_unique<std::vector<std::string>>(ReadLines(path));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(lines->data());
    lines.reset();
    auto t2 = Clock::now();
    auto grid = std::make_unique<TableGrid>(LoadAndRebuild(path, items));
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(grid->Rows().data());
    grid.reset();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["read_lines_ms"] = 1000 * readSeconds / static_cast<double>(state.iterations());
  state.counters["load_rebuild_ms"] = 1000 * loadSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = loadSeconds / readSeconds;
}
BENCHMARK(BM_LoadVersusReadLinesRatio)->Unit(benchmark::kMillisecond);

void BM_SaveTable(benchmark::State& state) {
  const TableGrid grid = quillon::ReadTableFile(TablePath());
  const std::string out = TablePath() + ".saved";
  for (auto _ : state) quillon::SaveTable(grid, out);
  state.SetItemsProcessed(state.iterations() * (kRows + 1));
  fs::remove(out);
}
BENCHMARK(BM_SaveTable)->Unit(benchmark::kMillisecond);

}  // namespace
