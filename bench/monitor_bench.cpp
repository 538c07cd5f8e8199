// The monitor under load, through the loopback into the real monitor window
// (offscreen): messages shown per second with none lost, how long the event
// loop stalls meanwhile, a clock flood hidden by the "Show" menu, a flood
// kept while paused and shown on resume (and a backlog of 600,000 put
// straight into the paused pane), the memory a logged line costs,
// and how fast a 64 KB SysEx message shows as hexadecimal.
//
// QUILLON_BENCH_PAUSE_SECONDS sets how long the paused flood lasts
// (default 10 s; 60 for the full hour-of-testing case).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "midi/midi_bytes.h"
#include "midi/midi_ports.h"
#include "monitor/line_store.h"
#include "monitor/monitor_form.h"
#include "support/midi_drivers.h"
#include "support/places.h"
#include "support/program_windows.h"

namespace {

using namespace quillon;

using testing::OpenLoopbackOutput;

// The main window and the monitor, with the loopback input ticked.
struct Rig : testing::OpenWindows {
  Rig() {
    in = form->lbxInputDevices->count() - 1;
    form->lbxInputDevices->item(in)->setCheckState(Qt::Checked);
  }
  int Lines() const { return monitor->Memo1->LineCount(); }

  int in = 0;
};

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// The bytes the heap holds in use (0 where the C library does not tell).
size_t HeapBytesInUse() {
#ifdef __GLIBC__
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

// The bytes the heap holds in use, with the blocks it mapped on their own
// (0 where the C library does not tell).
size_t HeapBytesWithMapped() {
#ifdef __GLIBC__
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

// A probe timer ticking every millisecond: the longest gap between ticks
// and the share of ticks that came within 16 ms of the previous one.
struct StallProbe {
  StallProbe() {
    timer.setInterval(1);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      if (last > 0) gaps.push_back(now - last);
      last = now;
    });
    clock.start();
    timer.start();
  }
  double LongestMs() const { return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()) / 1e6; }
  double OnTimeShare() const {
    if (gaps.empty()) return 1;
    return static_cast<double>(std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g <= 16'000'000; })) /
           static_cast<double>(gaps.size());
  }
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  std::vector<qint64> gaps;
};

// A sender thread offers `rate` short messages per second (0: as fast as it
// can; `rate` a multiple of 100,000 per second at most) for `count`
// messages; the event loop runs until all are shown.
void RunFlood(benchmark::State& state, uint64_t count, double rate) {
  Rig rig;
  auto port = OpenLoopbackOutput();
  const int before = rig.Lines();
  StallProbe probe;
  QElapsedTimer elapsed;
  elapsed.start();
  std::atomic<uint64_t> refused{0};
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    // At a given rate the messages go out in bursts, one each millisecond,
    // and the sender sleeps between them (it must not eat a core of its own).
    for (uint64_t i = 0; i < count; ++i) {
      if (rate > 0 && i % 100 == 0) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(i) / rate));
      }
      if (port->ShortMsg(midi::PackShortMessage(0xB0, 7, static_cast<uint8_t>(i & 0x7F))) != 0) ++refused;
    }
  });
  const qint64 deadline = 120'000;
  int last = rig.Lines();
  qint64 lastChange = elapsed.elapsed();
  while (static_cast<uint64_t>(rig.Lines() - before) < count && elapsed.elapsed() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (rig.Lines() != last) {
      last = rig.Lines();
      lastChange = elapsed.elapsed();
    } else if (elapsed.elapsed() - lastChange > 3000) {
      break;
    }
  }
  const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
  sender.join();
  port->Close();
  const auto shown = static_cast<uint64_t>(rig.Lines() - before);
  // Every line shown is the next one sent (known only when the loopback
  // refused none).
  if (refused.load() == 0) {
    uint64_t outOfOrder = 0;
    const LineStore& lines = rig.monitor->Memo1->store();
    for (uint64_t i = 0; i < shown; ++i) {
      const std::string expected =
          FormatMessageLine(rig.in, 0xB0, 7, static_cast<uint8_t>(i & 0x7F), "Controller");
      if (lines.Line(static_cast<size_t>(before) + i) != expected) ++outOfOrder;
    }
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
  }
  state.counters["shown_per_second"] = static_cast<double>(shown) / seconds;
  state.counters["lost"] = static_cast<double>(count - shown - refused.load());
  state.counters["refused_busy"] = static_cast<double>(refused.load());
  state.counters["longest_stall_ms"] = probe.LongestMs();
  state.counters["probe_on_time_share"] = probe.OnTimeShare();
}

void BM_MonitorFloodFullSpeed(benchmark::State& state) {
  for (auto _ : state) RunFlood(state, 500'000, 0);
}
BENCHMARK(BM_MonitorFloodFullSpeed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorFlood100kPerSecond(benchmark::State& state) {
  for (auto _ : state) RunFlood(state, 500'000, 100'000);
}
BENCHMARK(BM_MonitorFlood100kPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sends `count` short messages at `rate` per second (a multiple of 100 per
// second), in bursts of 100, while the event loop runs; answers how many
// the loopback refused.
uint64_t SendAtRate(midi::OutPort& port, uint64_t count, double rate, uint8_t status, uint8_t data1) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> refused{0};
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i) {
      if (i % 100 == 0) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(i) / rate));
      }
      if (port.ShortMsg(midi::PackShortMessage(status, data1, static_cast<uint8_t>(i & 0x7F))) != 0) ++refused;
    }
    done.store(true);
  });
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  sender.join();
  return refused.load();
}

// 100,000 clock messages per second for 3 s with "Clock and Real-Time"
// unchecked: no line is added, and the event loop keeps turning.
void BM_MonitorClockFloodHidden(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    rig.monitor->ReceivePane()->showActions.back()->setChecked(false);
    auto port = OpenLoopbackOutput();
    const int before = rig.Lines();
    StallProbe probe;
    const uint64_t refused = SendAtRate(*port, 300'000, 100'000, 0xF8, 0);
    // What is still queued is taken in the event loop's turns.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    port->Close();
    state.counters["lines_added"] = rig.Lines() - before;
    state.counters["longest_stall_ms"] = probe.LongestMs();
    state.counters["refused_busy"] = static_cast<double>(refused);
  }
}
BENCHMARK(BM_MonitorClockFloodHidden)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The receive pane paused under 10,000 controller messages per second: the
// memory each waiting message takes, and how long the pane takes to show
// them all after Pause is unchecked.
void BM_MonitorPausedFlood(benchmark::State& state) {
  const char* env = std::getenv("QUILLON_BENCH_PAUSE_SECONDS");
  const double seconds = env != nullptr && std::atof(env) > 0 ? std::atof(env) : 10;
  for (auto _ : state) {
    Rig rig;
    MonitorPane* pane = rig.monitor->ReceivePane();
    pane->pauseAction->setChecked(true);
    auto port = OpenLoopbackOutput();
    const int before = rig.Lines();
    const auto count = static_cast<uint64_t>(seconds * 10'000);
    // The heap's growth over the second half: what the waiting messages
    // take, without what the first ones brought once (buffers, the caption).
    const auto settle = [&](uint64_t expected) {
      QElapsedTimer t;
      t.start();
      while (pane->waiting() < expected && t.elapsed() < 5000) QCoreApplication::processEvents();
    };
    uint64_t refused = SendAtRate(*port, count / 2, 10'000, 0xB0, 7);
    settle(count / 2 - refused);
    const size_t memoryBefore = HeapBytesInUse();
    const size_t waitingBefore = pane->waiting();
    refused += SendAtRate(*port, count - count / 2, 10'000, 0xB0, 7);
    settle(count - refused);
    const size_t memoryAfter = HeapBytesInUse();
    state.counters["waiting"] = static_cast<double>(pane->waiting());
    state.counters["lines_while_paused"] = rig.Lines() - before;
    state.counters["record_bytes"] = static_cast<double>(sizeof(PaneRecord));
    state.counters["heap_bytes_per_waiting"] =
        static_cast<double>(memoryAfter > memoryBefore ? memoryAfter - memoryBefore : 0) /
        static_cast<double>(std::max<size_t>(1, pane->waiting() - waitingBefore));
    StallProbe probe;
    QElapsedTimer resume;
    resume.start();
    pane->pauseAction->setChecked(false);
    while (static_cast<uint64_t>(rig.Lines() - before) < count - refused && resume.elapsed() < 60'000) {
      QCoreApplication::processEvents();
    }
    state.counters["resume_ms"] = static_cast<double>(resume.nsecsElapsed()) / 1e6;
    state.counters["resume_longest_stall_ms"] = probe.LongestMs();
    state.counters["lost"] = static_cast<double>(count - refused - static_cast<uint64_t>(rig.Lines() - before));
    state.counters["seconds_paused"] = seconds;
    port->Close();
  }
}
BENCHMARK(BM_MonitorPausedFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 600,000 controller messages wait in the paused receive pane (put there
// directly, without the minute of sending): how long the pane takes to show
// them all once Pause is unchecked, and the event loop's longest stall
// meanwhile. For comparison, measured in the same run: the time Qt's text
// document alone takes to take in the same lines, 8,000 at a time, with no
// view attached (the least a pane built on it would take), and the time the
// pane's own line store takes to take them at once.
void BM_MonitorResumeBacklog(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    MonitorPane* pane = rig.monitor->ReceivePane();
    pane->pauseAction->setChecked(true);
    const int before = rig.Lines();
    const uint64_t count = 600'000;
    std::vector<std::string> none;
    for (uint64_t i = 0; i < count; ++i) {
      pane->AddReceived(ShortEntry(rig.in, 0xB0, 7, static_cast<uint8_t>(i & 0x7F)), MonitorClock::now(), none);
    }
    StallProbe probe;
    QElapsedTimer resume;
    resume.start();
    pane->pauseAction->setChecked(false);
    while (static_cast<uint64_t>(rig.Lines() - before) < count && resume.elapsed() < 60'000) {
      QCoreApplication::processEvents();
    }
    state.counters["resume_ms"] = static_cast<double>(resume.nsecsElapsed()) / 1e6;
    state.counters["longest_stall_ms"] = probe.LongestMs();
    state.counters["lost"] = static_cast<double>(count - static_cast<uint64_t>(rig.Lines() - before));

    QStringList pieces;
    for (uint64_t i = 0; i < count; i += 8000) {
      QString text;
      for (uint64_t k = i; k < i + 8000; ++k) {
        text += QLatin1Char('\n');
        text += QString::fromStdString(FormatMessageLine(rig.in, 0xB0, 7, static_cast<uint8_t>(k & 0x7F), "Controller"));
      }
      pieces.append(text);
    }
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    QElapsedTimer bare;
    bare.start();
    for (const QString& text : pieces) {
      QTextCursor cursor(&document);
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(text);
    }
    state.counters["document_alone_ms"] = static_cast<double>(bare.nsecsElapsed()) / 1e6;
    // The pane's own store taking the same lines: the floor under resume_ms.
    std::vector<std::string> all;
    all.reserve(static_cast<size_t>(count));
    for (uint64_t k = 0; k < count; ++k) {
      all.push_back(FormatMessageLine(rig.in, 0xB0, 7, static_cast<uint8_t>(k & 0x7F), "Controller"));
    }
    LineStore store;
    QElapsedTimer stored;
    stored.start();
    store.Append(all);
    state.counters["store_alone_ms"] = static_cast<double>(stored.nsecsElapsed()) / 1e6;
  }
}
BENCHMARK(BM_MonitorResumeBacklog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorMemoryPerLine(benchmark::State& state) {
  for (auto _ : state) {
    IncomingQueue queue;
    TForm3 monitor(queue);
    // A full pane: exactly its cap of lines (the welcome goes first).
    monitor.ReceivePane()->Clear();
    QCoreApplication::processEvents();
    const size_t before = ResidentBytes();
    const size_t heapBefore = HeapBytesWithMapped();
    std::vector<std::string> batch;
    for (int b = 0; b < 1000; ++b) {
      batch.clear();
      for (int k = 0; k < 1000; ++k) batch.push_back("[#0] B0 07 " + std::to_string(10 + k % 90) + " (Controller)");
      TForm3::AppendLines(monitor.Memo1, batch);
    }
    QCoreApplication::processEvents();
    const size_t after = ResidentBytes();
    const size_t heapAfter = HeapBytesWithMapped();
    state.counters["lines_kept"] = monitor.Memo1->LineCount();
    state.counters["bytes_per_line"] = static_cast<double>(after - before) / 1e6;
    // The resident size misses memory that earlier runs freed and the pane
    // took again; the heap's own count does not.
    state.counters["heap_bytes_per_line"] =
        static_cast<double>(heapAfter > heapBefore ? heapAfter - heapBefore : 0) / 1e6;
    // One more batch past the cap: the oldest block of lines goes.
    QElapsedTimer t;
    t.start();
    TForm3::AppendLines(monitor.Memo1, batch);
    state.counters["cap_removal_ms"] = static_cast<double>(t.nsecsElapsed()) / 1e6;
    state.counters["lines_after_cap"] = monitor.Memo1->LineCount();
  }
}
BENCHMARK(BM_MonitorMemoryPerLine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Monitor64kSysExShown(benchmark::State& state) {
  Rig rig;
  auto port = OpenLoopbackOutput();
  std::vector<char> bytes(65536, 0x11);
  bytes.front() = static_cast<char>(0xF0);
  bytes.back() = static_cast<char>(0xF7);
  double worst = 0;
  for (auto _ : state) {
    midi::MidiHdr hdr;
    hdr.lpData = bytes.data();
    hdr.dwBufferLength = static_cast<uint32_t>(bytes.size());
    const int before = rig.Lines();
    QElapsedTimer t;
    t.start();
    port->PrepareHeader(&hdr);
    port->LongMsg(&hdr);
    // 32 blocks of 2048 bytes, each a head and a hexadecimal line.
    while (rig.Lines() - before < 64 && t.elapsed() < 10'000) QCoreApplication::processEvents();
    worst = std::max(worst, static_cast<double>(t.nsecsElapsed()) / 1e6);
    port->UnprepareHeader(&hdr);
  }
  port->Close();
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_Monitor64kSysExShown)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A repaint of a 100,000-row grid scrolled to its middle.
void BM_GridRepaint100kRows(benchmark::State& state) {
  TForm1 form;
  TableGrid grid(100'001);
  grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
  for (int r = 1; r <= 100'000; ++r) {
    grid.RowCells(r) = {"CC", std::to_string(r % 128), "Parameter " + std::to_string(r), std::to_string(r % 128),
                        r % 2 ? "Track" : "Numeric", "127", "help"};
  }
  form.StringGrid1->Model()->ReplaceGrid(std::move(grid));
  form.RebuildItems();
  form.StringGrid1->scrollTo(form.StringGrid1->Model()->index(50'000, 3), QAbstractItemView::PositionAtCenter);
  QCoreApplication::processEvents();
  QImage image(form.StringGrid1->viewport()->size(), QImage::Format_ARGB32);
  for (auto _ : state) {
    form.StringGrid1->viewport()->render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_GridRepaint100kRows)->Unit(benchmark::kMillisecond);

// The grid and the help label over a table whose name and help cells hold
// 20 MB each: a repaint of the grid with the help label set anew.
void BM_GridRepaintHugeCells(benchmark::State& state) {
  TForm1 form;
  TableGrid grid(3);
  grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
  grid.RowCells(1) = {"CC", "7", "Huge " + std::string(20'000'000, 'n'), "64", "Track", "127",
                      "Huge " + std::string(20'000'000, 'h')};
  grid.RowCells(2) = {"CC", "10", "Pan", "64", "Track", "127", "Stereo position"};
  form.StringGrid1->Model()->ReplaceGrid(std::move(grid));
  form.RebuildItems();
  QCoreApplication::processEvents();
  QImage image(form.StringGrid1->viewport()->size(), QImage::Format_ARGB32);
  for (auto _ : state) {
    form.StringGrid1TopLeftChanged();
    form.StringGrid1->viewport()->render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_GridRepaintHugeCells)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The windows' settings (placement, the panes' menus) go to a temporary
  // place, so that every run starts alike and no user's settings change.
  QTemporaryDir settings;
  testing::UseTemporarySettings(settings);
  testing::UseLoopbackOnly();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing::EndDriver();
  return 0;
}
