/*
 * Holds the steps that commands share: loading a table, opening ports by name through a router of
 * their own, and sleeping until a driver's thread has something. Errors from the layers below
 * become FileFault or PortFault, which callers map to exit statuses.
 */
#include "cli/session.h"

#include <algorithm>

#include "cli/port_choice.h"
#include "midi/midi_ports.h"
#include "platform/errors.h"
#include "table/table_file.h"

namespace quillon::cli {

// Row 0 is left out. With 21 grid rows, the range 12-30 gives 12 to 20, and 25-30 gives an empty
// list, not an error.
std::vector<int> LoadedTable::Rows(const std::optional<RowRange>& range) const {
  std::vector<int> rows;
  const int first = range ? range->first : 1;
  const int last = range ? std::min(range->last, grid.RowCount() - 1) : grid.RowCount() - 1;
  for (int r = first; r <= last; ++r) rows.push_back(r);
  return rows;
}

LoadedTable LoadTable(const std::string& path) {
  LoadedTable t;
  try {
    t.grid = ReadTableFile(path);
  } catch (const Error& e) {
    throw FileFault(e.what());
  }
  RebuildRecords(t.grid, t.items);
  return t;
}

CommandPorts::CommandPorts() { router_.Enumerate(); }

CommandPorts::~CommandPorts() {
  // The router closes its ports before the port objects beneath it are freed.
  router_.Close();
  FreeMidiPorts();
}

int CommandPorts::OpenOutput(const std::string& wanted) {
  const int index = ChoosePort(wanted, router_.OutputNames(), "output");
  // The router answers an empty text on success, otherwise the reason.
  const std::string why = router_.SetOutputTicked(index, true);
  if (!why.empty()) {
    throw PortFault("could not open the MIDI output [#" + std::to_string(index) + "] " + OutputName(index) + ": " +
                    why);
  }
  return index;
}

int CommandPorts::OpenInput(const std::string& wanted) {
  const int index = ChoosePort(wanted, router_.InputNames(), "input");
  const std::string why = router_.SetInputTicked(index, true);
  if (!why.empty()) {
    throw PortFault("could not open the MIDI input [#" + std::to_string(index) + "] " + InputName(index) + ": " +
                    why);
  }
  return index;
}

// An index out of range, -1 included, throws std::out_of_range.
std::string CommandPorts::OutputName(int index) const { return router_.OutputNames().at(static_cast<size_t>(index)); }

std::string CommandPorts::InputName(int index) const { return router_.InputNames().at(static_cast<size_t>(index)); }

int BaseChannelOf(const Arguments& args) {
  return static_cast<int>(args.Number("channel", 1, 16).value_or(1)) - 1;
}

std::function<void()> WakeSignal::Fn() {
  // The function holds a bare pointer to this object, so it must be taken back from the router
  // before the object goes.
  return [this] {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    woke_.notify_one();
  };
}

// A wake-up that came before the call ends the wait at once, so none is lost. Several merge into
// one, so the caller has to take everything that is queued.
void WakeSignal::WaitUntil(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  woke_.wait_until(lock, until, [this] { return woken_; });
  woken_ = false;
}

}  // namespace quillon::cli
