// Verify Table as the main window runs it (offscreen): a 1,000-row table
// against the built-in simulated device answering after 1 ms; rows verified per
// second. Each row waits for its answer and then the settle time, which
// bounds the rate.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "app/main_form.h"
#include "midi/simulator/simulator_backend.h"
#include "support/midi_drivers.h"
#include "support/places.h"
#include "support/program_windows.h"
#include "verify/verify_window.h"

namespace {

using namespace quillon;

constexpr int kRows = 1000;
constexpr int kDevice = 0;

void BM_VerifyTableAgainstSimulatedDevice(benchmark::State& state) {
  testing::OpenWindows windows;
  TForm1& form = *windows.form;
  TableGrid grid(kRows + 1);
  // Plain controllers: not the data entry (6, 38) nor the RPN / NRPN
  // selection and increments (96..101), which the device takes as parts of
  // a parameter setting.
  std::vector<int> controllers;
  for (int c = 0; c < 120; ++c) {
    if (c != 6 && c != 38 && (c < 96 || c > 101)) controllers.push_back(c);
  }
  for (int r = 1; r <= kRows; ++r) {
    const std::string number = std::to_string(controllers[static_cast<size_t>(r) % controllers.size()]);
    const std::string value = std::to_string(r % 128);
    grid.RowCells(r) = {"CC", number, "Row " + std::to_string(r), value, "Track", "127"};
  }
  form.StringGrid1->Model()->ReplaceGrid(std::move(grid));
  form.RebuildItems();
  form.lbxOutputDevices->item(kDevice)->setCheckState(Qt::Checked);
  form.lbxInputDevices->item(kDevice)->setCheckState(Qt::Checked);
  int passed = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    form.VerifyTableClick();
    while (form.Verifying()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    passed = 0;
    for (const auto& r : form.VerifyResults()->Results()) passed += r.verdict == Verdict::Pass ? 1 : 0;
  }
  state.counters["rows"] = kRows;
  state.counters["passed"] = passed;
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyTableAgainstSimulatedDevice)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Settings of its own: the user's are never read or written.
  QTemporaryDir settings;
  testing::UseTemporarySettings(settings);
  testing::UseSimulatedDeviceOnly({std::chrono::milliseconds(1), midi::kAllChannels});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing::EndDriver();
  return 0;
}
