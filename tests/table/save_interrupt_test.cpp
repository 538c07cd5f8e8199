// A save killed at any moment. POSIX only: the saving process is forked and
// killed with SIGKILL.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "table/table_file.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes(fs::file_size(p), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A child process saves two big tables over the same file in turn, without
// end, and is killed at a random moment; 200 times. Each time the file on
// disk is one of the two tables, byte for byte, and nothing but temporary
// files of the killed process ("<file>.~save<pid>-<n>") lies beside it.
TEST(SaveInterrupted, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  const fs::path dir = fs::temp_directory_path() / ("quillon-save-kill-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct RemoveAtEnd {
    fs::path dir;
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } removeAtEnd{dir};
  const std::string path = (dir / "t.csv").string();

  constexpr int kRows = 10000;
  TableGrid tables[2] = {TableGrid(kRows), TableGrid(kRows)};
  for (int r = 0; r < kRows; ++r) {
    tables[0].RowCells(r) = {"CC", std::to_string(r % 128), "Old parameter " + std::to_string(r), "0", "Track", "127"};
    tables[1].RowCells(r) = {"NRPN", "$" + std::to_string(1000 + r),
                             "New, longer name of parameter " + std::to_string(r), "64", "Bits", "255", "help"};
  }
  const std::string texts[2] = {FormatTable(tables[0]), FormatTable(tables[1])};
  // The kills fall anywhere in the first two saves: within 20 ms, or twice
  // the time a save takes here (much longer in an unoptimised build).
  const auto start = std::chrono::steady_clock::now();
  SaveTable(tables[1], path);
  SaveTable(tables[0], path);
  const auto saveTime = std::chrono::steady_clock::now() - start;  // two saves
  const auto window = static_cast<uint32_t>(
      std::max<int64_t>(20000, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count()));
  ASSERT_EQ(ReadBytes(path), texts[0]);

  std::mt19937 rng(4711);
  int seen[2] = {0, 0};
  for (int round = 0; round < 200; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      for (unsigned k = 1;; ++k) {
        try {
          SaveTable(tables[k % 2], path);
        } catch (...) {
          ::_exit(3);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (window + 1)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the saving process ended by itself (status " << status << ")";

    const std::string onDisk = ReadBytes(path);
    const bool isOld = onDisk == texts[0];
    ASSERT_TRUE(isOld || onDisk == texts[1])
        << "round " << round << ": the file holds " << onDisk.size() << " bytes, neither table (" << texts[0].size()
        << " or " << texts[1].size() << " bytes)";
    ++seen[isOld ? 0 : 1];

    const std::string tempPrefix = "t.csv.~save" + std::to_string(child) + "-";
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name == "t.csv") continue;
      const std::string count = name.substr(std::min(name.size(), tempPrefix.size()));
      ASSERT_TRUE(name.rfind(tempPrefix, 0) == 0 && !count.empty() &&
                  count.find_first_not_of("0123456789") == std::string::npos)
          << "round " << round << ": unexpected file " << name;
      leftovers.push_back(entry.path());
    }
    for (const fs::path& p : leftovers) fs::remove(p);
  }
  std::cout << "kills within " << window << " us left the first table " << seen[0] << " times, the second " << seen[1]
            << " times\n";
}

}  // namespace
}  // namespace quillon

#else  // _WIN32

#include <gtest/gtest.h>

TEST(SaveInterrupted, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  GTEST_SKIP() << "forks and kills the saving process (POSIX only); on Windows the save's MoveFileExW replace is "
                  "tested in WindowsFiles.*";
}

#endif  // _WIN32
