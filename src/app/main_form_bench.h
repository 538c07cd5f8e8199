/*
 * Adapts the main window to the interface the bench works through. Nearly all calls go straight on
 * to the form or its grid model, and the adapter holds nothing but a reference, so the form must
 * outlive it. SetRowCells changes the table's text and has the row parsed again, while
 * ShowEditorValue only moves the track bar.
 */
#pragma once

// The main window as the test bench sees it.

#include <QSignalBlocker>

#include "app/main_form.h"
#include "verify/bench_host.h"

namespace quillon {

class MainFormBenchHost : public BenchHost {
 public:
  explicit MainFormBenchHost(TForm1& form) : f_(form) {}

  QWidget* HostWindow() override { return &f_; }
  PortRouter& Router() override { return f_.Router(); }
  const TableGrid& Grid() const override { return f_.StringGrid1->Model()->Grid(); }
  SgItems& Items() override { return f_.sg_items; }
  QString RowName(int row) const override { return f_.StringGrid1->Model()->ShownText(col_name, row); }
  int ActiveRow() const override { return f_.ActiveRow; }
  int BaseChannel() const override { return f_.BaseChannel(); }
  RowSending Sending() const override { return f_.Sending(); }
  void CommitCellEditor() override { f_.CommitCellEditor(); }
  void SetRowValue(int row, int32_t value) override { f_.SetRowValue(row, value); }
  void SendRow(int row) override { f_.SendRow(row); }
  void ShowEditorValue(int row, int32_t value) override {
    if (row != f_.ActiveRow || !f_.TrackBar1->isVisible()) return;
    // Unblocked, valueChanged would run TrackBar1Change, which sets the row's value and then
    // waits.
    const QSignalBlocker quiet(f_.TrackBar1);
    f_.TrackBar1->setValue(value);
  }
  void SetRowCells(int row, const std::vector<std::pair<int, QString>>& cells) override {
    StringGridModel& model = *f_.StringGrid1->Model();
    for (const auto& [col, text] : cells) model.SetCellText(col, row, text);
    // The parse follows the loop so that it sees the row with all its new cells.
    ParseRow(model.Grid(), row, f_.sg_items);
    f_.RepaintPending = true;
  }
  void PlaceEditors() override { f_.StringGrid1TopLeftChanged(); }
  void RequestRepaint() override { f_.RepaintPending = true; }
  void ShowStatus(const QString& text, int milliseconds) override { f_.StatusBar->showMessage(text, milliseconds); }
  void VerifyEnded(const std::vector<VerifyRowResult>& results) override { f_.VerifyEnded(results); }

 private:
  TForm1& f_;
};

}  // namespace quillon
