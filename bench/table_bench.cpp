// Table files at scale: loading a 100,000-row table into the grid and its
// records, compared with merely reading the same file's lines, and saving.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    const fs::path p = fs::temp_directory_path() / ("quillon-bench-" + std::to_string(::getpid()) + ".csv");
    TableGrid grid(kRows + 1);
    grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    for (int r = 1; r <= kRows; ++r) {
      auto& row = grid.RowCells(r);
      row[0] = std::string(quillon::kSendTypeTexts[static_cast<size_t>(r % 6)]);
      row[1] = r % 2 ? "$" + std::to_string(1000 + r % 9000) : std::to_string(r % 16384);
      row[2] = "Parameter number " + std::to_string(r);
      row[3] = std::to_string(r % 128);
      row[4] = std::string(quillon::kEditTypeTexts[static_cast<size_t>(r % 6)]);
      row[5] = "127";
      row[6] = "Help text of parameter " + std::to_string(r) + ", with a comma";
    }
    quillon::SaveTable(grid, p.string());
    std::atexit([] { fs::remove(TablePath()); });
    return p.string();
  }();
  return path;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void LoadAndRebuild(const std::string& path, quillon::SgItems& items) {
  TableGrid grid = quillon::ReadTableFile(path);
  quillon::RebuildRecords(grid, items);
  benchmark::DoNotOptimize(grid);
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
  for (auto _ : state) LoadAndRebuild(path, items);
  state.SetItemsProcessed(state.iterations() * (kRows + 1));
}
BENCHMARK(BM_LoadAndRebuildItems)->Unit(benchmark::kMillisecond);

// Both in the same iterations, so that the figure compares like with like;
// the target is a ratio of at most 3.
void BM_LoadVersusReadLinesRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& path = TablePath();
  quillon::SgItems items;
  double readSeconds = 0;
  double loadSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(ReadLines(path));
    auto t1 = Clock::now();
    LoadAndRebuild(path, items);
    auto t2 = Clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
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
