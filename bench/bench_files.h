#pragma once

// Files the benchmarks generate, and the baseline they are measured
// against: merely reading a file's lines.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

// A path in the temporary folder, named after `stem` and this process,
// whose file is removed when the program ends.
inline std::string TemporaryBenchFile(const std::string& stem) {
  static std::mutex mutex;
  // Never destroyed: the exit handler runs after static objects made
  // later are gone.
  static auto* const paths = new std::vector<std::string>;
  const std::string path =
      (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".csv")).string();
  std::lock_guard lock(mutex);
  if (paths->empty()) {
    std::atexit([] {
      for (const std::string& p : *paths) std::filesystem::remove(p);
    });
  }
  paths->push_back(path);
  return path;
}

// The lines of a file, as a program that merely reads them gets them.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace bench
