// A monitor pane of a million lines (offscreen, part of
// quillon_monitor_bench): a keystroke into it (the key event, the edit, its
// step in the undo history and the repaint of the lines in view), and a
// screen reader's request for the line at an offset.
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <random>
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

// The line at a random offset of a pane of a million lines, as a screen
// reader asks for it through Qt's accessibility (text at an offset, line
// boundary). Arg 0: the monitor's ASCII lines; arg 1: every hundredth line
// holds a non-ASCII character, so that no leaf of the store is all ASCII
// (the slower walk through a leaf's lines).
void BM_AccessibleLineAtOffset(benchmark::State& state) {
  MonitorView view;
  view.resize(280, 322);
  view.show();
  std::vector<std::string> batch;
  int n = 0;
  for (int b = 0; b < 100; ++b) {
    batch.clear();
    for (int k = 0; k < 10'000; ++k, ++n) {
      batch.push_back("[#0] B0 07 " + std::to_string(10 + k % 90) +
                      (state.range(0) == 1 && n % 100 == 0 ? " (Contr\xC3\xB4ler)" : " (Controller)"));
    }
    view.AppendLines(batch);
  }
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
  const int count = text->characterCount();
  std::mt19937 random(1);
  int start = 0, end = 0;
  size_t chars = 0;
  for (auto _ : state) {
    const QString line = text->textAtOffset(static_cast<int>(random() % static_cast<unsigned>(count)),
                                            QAccessible::LineBoundary, &start, &end);
    chars += static_cast<size_t>(line.size());
    benchmark::DoNotOptimize(line);
  }
  state.counters["lines"] = view.LineCount();
  state.counters["chars_per_line"] = static_cast<double>(chars) / static_cast<double>(state.iterations());
  state.counters["store_bytes_per_line"] =
      static_cast<double>(view.store().MemoryBytes()) / static_cast<double>(view.LineCount());
}
BENCHMARK(BM_AccessibleLineAtOffset)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
