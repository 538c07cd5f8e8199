#pragma once

// What the commands share: reading the table they work on, and the ports
// they open through a router of their own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "routing/port_router.h"
#include "table/param_table.h"
#include "table/table_grid.h"

namespace quillon::cli {

// A port that does not open, or is gone; exit status 3.
class PortFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be read or written, or a table refused; exit status 4.
class FileFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedTable {
  TableGrid grid;
  SgItems items;
  // The grid rows 1.. within `range` (all rows without one).
  std::vector<int> Rows(const std::optional<RowRange>& range) const;
};

// Reads a table file as Open does in the window; FileFault with the
// window's message when it cannot be read or is refused.
LoadedTable LoadTable(const std::string& path);

// A router over the port layer, its ports enumerated; the ports it opened
// are closed, and the port objects freed, when it goes.
class CommandPorts {
 public:
  CommandPorts();
  ~CommandPorts();
  CommandPorts(const CommandPorts&) = delete;
  CommandPorts& operator=(const CommandPorts&) = delete;

  // Chooses the port (cli/port_choice.h) and opens it; PortChoiceError or
  // PortFault (with the driver's words).
  int OpenOutput(const std::string& wanted);
  int OpenInput(const std::string& wanted);
  std::string OutputName(int index) const;
  std::string InputName(int index) const;

  PortRouter& Router() { return router_; }

 private:
  PortRouter router_;
};

// A wake-up from the drivers' threads that a command's loop waits on:
// Fn() goes to the router as a queue's or the tap's wake-up.
class WakeSignal {
 public:
  // Called on a driver's thread.
  std::function<void()> Fn();
  // Waits until woken or `until`, and takes the wake-up (main thread).
  void WaitUntil(std::chrono::steady_clock::time_point until);

 private:
  std::mutex mutex_;
  std::condition_variable woke_;
  bool woken_ = false;
};

// The base channel 0..15 of --channel N (1..16, default 1).
int BaseChannelOf(const Arguments& args);

}  // namespace quillon::cli
