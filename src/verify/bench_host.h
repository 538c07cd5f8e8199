#pragma once

// What the test bench needs of the window whose table it works on: the
// table and its records, the active row, the editors' road of a value to
// the wire, and the router whose ports it sends to and listens on. The
// main window implements it; the bench never sees the window itself.

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "table/param_table.h"
#include "table/table_grid.h"
#include "table/transmission.h"
#include "verify/verify_csv.h"

class QWidget;

namespace quillon {

class PortRouter;

class BenchHost {
 public:
  virtual ~BenchHost() = default;

  // The window the bench's dialogs and messages belong to.
  virtual QWidget* HostWindow() = 0;
  virtual PortRouter& Router() = 0;

  virtual const TableGrid& Grid() const = 0;
  virtual SgItems& Items() = 0;
  // The row's name as the grid shows it.
  virtual QString RowName(int row) const = 0;
  virtual int ActiveRow() const = 0;
  // The base channel 0..15, and how rows go out (with it).
  virtual int BaseChannel() const = 0;
  virtual RowSending Sending() const = 0;
  // Takes a cell being edited into the grid, as before any command.
  virtual void CommitCellEditor() = 0;

  // A value through the value editors' road: cell, record, and the row's
  // messages to every ticked output (nothing when the row holds it).
  virtual void SetRowValue(int row, int32_t value) = 0;
  // The row's messages to every ticked output.
  virtual void SendRow(int row) = 0;
  // The active row's track bar shows `value` without sending it.
  virtual void ShowEditorValue(int row, int32_t value) = 0;
  // Replaces cells of a row (column, text) and parses the row again.
  virtual void SetRowCells(int row, const std::vector<std::pair<int, QString>>& cells) = 0;
  // Places the active row's editors anew.
  virtual void PlaceEditors() = 0;
  // The grid is painted again at the next tick.
  virtual void RequestRepaint() = 0;
  virtual void ShowStatus(const QString& text, int milliseconds) = 0;
  // A verify run ended (or was cancelled) with these results.
  virtual void VerifyEnded(const std::vector<VerifyRowResult>& results) = 0;
};

}  // namespace quillon
