// A keystroke into a monitor pane of a million lines (offscreen, part of
// quillon_monitor_bench): the key event, the edit, its step in the undo
// history and the repaint of the lines in view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <string>
#include <vector>

#include "monitor/monitor_view.h"

namespace {

using namespace quillon;

// A character typed at the fourth column of the line given, then deleted
// by the next iteration's Backspace: one keystroke per iteration. At line 0
// the view shows the start; at the last line it follows the end.
void BM_MonitorViewKeystroke(benchmark::State& state) {
  MonitorView view;
  view.resize(280, 322);
  view.show();
  std::vector<std::string> batch;
  for (int b = 0; b < 100; ++b) {
    batch.clear();
    for (int k = 0; k < 10'000; ++k) batch.push_back("[#0] B0 07 " + std::to_string(10 + k % 90) + " (Controller)");
    view.AppendLines(batch);
  }
  const int line = static_cast<int>(state.range(0));
  if (line == 0) view.EnsureVisible(0);
  view.setFocus();
  view.Select({line, 4}, {line, 4});
  QCoreApplication::processEvents();
  bool typed = false;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_X, Qt::NoModifier,
                    typed ? QString() : QStringLiteral("x"));
    QApplication::sendEvent(&view, &press);
    view.viewport()->repaint();
    typed = !typed;
  }
  state.counters["lines"] = view.LineCount();
  state.counters["first_in_view"] = view.FirstLineInView();
}
BENCHMARK(BM_MonitorViewKeystroke)->Arg(0)->Arg(999'999)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
