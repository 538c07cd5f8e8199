// The test bench of the main window: Verify Table / Verify Row (send each
// row, wait for the device's answer, list the verdicts), Sweep Value (the
// active row's value up and down at a set rate) and Learn from Input (the
// next controller moved on a device sets the active row).
//
// Nothing here waits on the user-interface thread: each action is a small
// state machine driven by timers and by the wake-ups of fBenchIncoming,
// which the driver's thread fills with a copy of every incoming message
// while Verify or Learn listens (the monitor gets every message as before).

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/main_form.h"
#include "midi/backends.h"
#include "midi/midi_bytes.h"
#include "midi/simulator/simulator_backend.h"
#include "platform/errors.h"
#include "table/convert.h"
#include "table/param_table.h"
#include "table/verify.h"
#include "testbench/bench_core.h"
#include "testbench/sweep_dialog.h"
#include "testbench/verify_window.h"
#include "ui/app_settings.h"

namespace quillon {

namespace {

constexpr int kDefaultVerifyTimeoutMs = 300;
constexpr int kMaxVerifyTimeoutMs = 60000;
constexpr int kMaxTestDeviceDelayMs = 10000;
// Entries taken from the queue per slice, so that a flood of answers leaves
// room for painting and input between slices.
constexpr size_t kEntriesPerSlice = 4096;

int MillisecondsUntil(VerifyClock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - VerifyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

IncomingEvent ToEvent(const IncomingEntry& e) {
  IncomingEvent event;
  event.port = e.port;
  event.arrival = e.arrived;
  if (e.sysex) {
    event.bytes = e.bytes;
  } else {
    event.bytes = {e.status, e.data1, e.data2};
    event.bytes.resize(std::max<size_t>(1, midi::ShortMessageLength(e.status)));
  }
  return event;
}

}  // namespace

class TForm1::BenchActions : public QObject {
 public:
  explicit BenchActions(TForm1& form) : QObject(&form), f_(form) {
    verifyTimer_.setSingleShot(true);
    verifyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&verifyTimer_, &QTimer::timeout, this, [this] { CheckVerify(); });
    sweepTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sweepTimer_, &QTimer::timeout, this, [this] { Guard([this] { SweepTick(); }); });
    learnTimeout_.setSingleShot(true);
    connect(&learnTimeout_, &QTimer::timeout, this, [this] {
      EndLearn(QStringLiteral("No controller arrived within %1 s: Learn from Input ended.")
                   .arg(static_cast<double>(f_.LearnTimeout.count()) / 1000.0));
    });
    learnWait_.setSingleShot(true);
    connect(&learnWait_, &QTimer::timeout, this, [this] { LearnExpire(); });
  }
  ~BenchActions() override {
    if (learning_) qApp->removeEventFilter(this);
  }

  VerifyWindow* Window() const { return window_.get(); }
  SweepDialog* Dialog() const { return dialog_; }
  bool Verifying() const { return verifying_; }
  bool Sweeping() const { return sweeping_; }
  bool Learning() const { return learning_; }

  // ---- Verify ----

  void StartVerify(std::vector<int> rows, const QString& emptyText) {
    RefuseWhileBusy();
    f_.CommitCellEditor();
    RequireTickedPorts(QStringLiteral("Verify Table"));
    if (rows.empty()) throw Error(emptyText.toStdString());
    VerifyTiming timing;
    timing.timeout = std::chrono::milliseconds(VerifyTimeoutMs());
    timing.lateGrace = timing.timeout;
    matcher_.emplace(timing);
    rows_ = std::move(rows);
    next_ = 0;
    if (!window_) window_ = std::make_unique<VerifyWindow>();
    window_->Begin();
    window_->show();
    window_->raise();
    progress_ = new QProgressDialog(QStringLiteral("Verifying the table..."), QStringLiteral("Cancel"), 0,
                                    static_cast<int>(rows_.size()), &f_);
    progress_->setObjectName(QStringLiteral("VerifyProgress"));
    progress_->setWindowTitle(QStringLiteral("Verify Table"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(1000);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, [this] { FinishVerify(true); });
    verifying_ = true;
    Listen(true);
    VerifyNext();
  }

  void CancelVerify() {
    if (verifying_) FinishVerify(true);
  }

  // ---- Sweep ----

  void ShowSweep() {
    if (!dialog_) {
      dialog_ = new SweepDialog(&f_);
      connect(dialog_, &SweepDialog::StartRequested, this, [this](int rate) { Guard([&] { StartSweep(rate); }); });
      connect(dialog_, &SweepDialog::StopRequested, this, [this] { Guard([this] { StopSweep(); }); });
    }
    if (!sweeping_) {
      const int row = f_.ActiveRow;
      dialog_->Row->setText(
          row >= 1 && row < f_.StringGrid1->RowCount()
              ? QStringLiteral("Row %1: %2").arg(row).arg(f_.StringGrid1->Model()->ShownText(col_name, row))
              : QString());
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
  }

  void StartSweep(int stepsPerSecond) {
    if (sweeping_) return;
    RefuseWhileBusy();
    const int row = f_.ActiveRow;
    if (row < 1 || row >= f_.StringGrid1->RowCount() || static_cast<size_t>(row) >= f_.sg_items.size()) {
      throw Error("Select a parameter row to sweep.");
    }
    f_.CommitCellEditor();
    const t_sg_item& rec = f_.sg_items[static_cast<size_t>(row)];
    if (rec.edit_type == et_ignore) {
      throw Error("Row " + std::to_string(row) + " is an Ignore row: it sends nothing to sweep.");
    }
    sweepRow_ = row;
    sweepBefore_ = rec.value;
    sequence_.emplace(rec.max);
    rate_ = std::clamp(stepsPerSecond, 1, 1000);
    stepsDone_ = 0;
    sweeping_ = true;
    if (dialog_) {
      dialog_->SetRunning(true);
      dialog_->Row->setText(
          QStringLiteral("Row %1: %2").arg(row).arg(f_.StringGrid1->Model()->ShownText(col_name, row)));
    }
    sweepClock_.start();
    sweepTimer_.start(std::max(1, 1000 / rate_));
    SweepStep();
  }

  void StopSweep() {
    if (!sweeping_) return;
    sweepTimer_.stop();
    sweeping_ = false;
    if (dialog_) dialog_->SetRunning(false);
    // The value from before the sweep goes out again.
    SendSweepValue(sweepBefore_);
  }

  // ---- Learn ----

  void StartLearn() {
    RefuseWhileBusy();
    const int row = f_.ActiveRow;
    if (row < 1 || row >= f_.StringGrid1->RowCount() || static_cast<size_t>(row) >= f_.sg_items.size()) {
      throw Error("Select the row that the control should set.");
    }
    RequireTickedInput(QStringLiteral("Learn from Input"));
    f_.CommitCellEditor();
    learnRow_ = row;
    learner_.emplace();
    learning_ = true;
    qApp->installEventFilter(this);
    Listen(true);
    learnTimeout_.start(f_.LearnTimeout);
    f_.StatusBar->showMessage(QStringLiteral("Move a control on the device... (Esc cancels)"));
  }

  // ---- Incoming messages ----

  void Incoming() {
    if (verifying_) {
      CheckVerify();
    } else if (learning_) {
      LearnIncoming();
    } else {
      // Nobody listens any more: what is left is dropped.
      Discard();
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (learning_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      EndLearn(QStringLiteral("Learn from Input cancelled."));
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  template <typename Fn>
  void Guard(Fn&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      ReportError(QString::fromUtf8(e.what()), &f_);
    }
  }

  void RefuseWhileBusy() const {
    if (verifying_) throw Error("Verify Table is running: wait for it to end or cancel it.");
    if (sweeping_) throw Error("A sweep is running: stop it first.");
    if (learning_) throw Error("Learn from Input is waiting for a controller: move one, or press Esc.");
  }

  void RequireTickedInput(const QString& action) const {
    for (int i = 0; i < f_.lbxInputDevices->count(); ++i) {
      if (f_.lbxInputDevices->item(i)->checkState() == Qt::Checked) return;
    }
    throw Error(action.toStdString() + " needs a ticked MIDI input: the device's messages arrive there.");
  }

  void RequireTickedPorts(const QString& action) const {
    bool output = false;
    for (int i = 0; i < f_.lbxOutputDevices->count(); ++i) output = output || f_.OutputTicked(i);
    if (!output) throw Error(action.toStdString() + " needs a ticked MIDI output to send the rows to.");
    RequireTickedInput(action);
  }

  static int VerifyTimeoutMs() {
    const std::optional<int> stored = AppSettings().ReadInt(QStringLiteral("VerifyTimeoutMs"));
    if (!stored || *stored < 1 || *stored > kMaxVerifyTimeoutMs) return kDefaultVerifyTimeoutMs;
    return *stored;
  }

  void Listen(bool on) {
    if (!on) f_.fBenchListening.store(false, std::memory_order_release);
    Discard();
    if (on) f_.fBenchListening.store(true, std::memory_order_release);
  }

  void Discard() {
    std::vector<IncomingEntry> dropped;
    while (f_.fBenchIncoming.Take(kEntriesPerSlice, size_t{1} << 20, dropped)) dropped.clear();
  }

  // Takes what the driver's thread queued, up to a slice, into `feed`.
  // `now` is taken first, under the lock the driver's thread queues under,
  // so every message that arrived before `now` is in the queue. True when
  // all of those were taken; otherwise the rest is taken in a later slice.
  template <typename Feed>
  bool Drain(VerifyClock::time_point& now, Feed&& feed) {
    {
      std::lock_guard lock(f_.CriticalSection());
      now = VerifyClock::now();
    }
    std::vector<IncomingEntry> batch;
    size_t taken = 0;
    while (taken < kEntriesPerSlice) {
      batch.clear();
      if (!f_.fBenchIncoming.Take(kEntriesPerSlice - taken, size_t{1} << 20, batch)) return true;
      for (const IncomingEntry& e : batch) feed(e);
      taken += batch.size();
    }
    // More waits, and its wake-up stays pending: come back for it.
    QTimer::singleShot(0, this, [this] { Incoming(); });
    // Entries are queued in arrival order.
    return batch.back().arrived >= now;
  }

  void VerifyNext() {
    if (!verifying_) return;
    if (next_ >= rows_.size()) {
      FinishVerify(false);
      return;
    }
    const int row = rows_[next_++];
    const TableGrid& grid = f_.StringGrid1->Model()->Grid();
    if (row >= grid.RowCount() || static_cast<size_t>(row) >= f_.sg_items.size()) {
      QTimer::singleShot(0, this, [this] { VerifyNext(); });
      return;
    }
    current_ = VerifyRowResult{row, std::string(grid.Cell(col_name, row)), std::string(grid.Cell(col_param_nr, row)),
                               0, std::string(), Verdict::Fail};
    RecordingFanOut recorder(f_.Outputs());
    const VerifyClock::time_point start = VerifyClock::now();
    try {
      // As SendRow: the row's messages to every ticked output, logged.
      quillon::SendRow(grid, f_.sg_items, row, recorder, f_.BaseChannel());
    } catch (const Error& e) {
      current_.answer = std::string("Not sent: ") + e.what();
      RecordAndGoOn();
      return;
    }
    f_.RepaintPending = true;
    const std::optional<ExpectedAnswer> expected = ExpectedAnswerOf(recorder.Messages());
    if (!expected || !matcher_->Begin(recorder.Messages(), start)) {
      current_.answer = "Not sent";
      RecordAndGoOn();
      return;
    }
    current_.valueSent = static_cast<int32_t>(expected->value);
    verifyTimer_.start(MillisecondsUntil(matcher_->CompletesAt()));
  }

  void CheckVerify() {
    if (!verifying_) return;
    VerifyClock::time_point now;
    const bool complete = Drain(now, [this](const IncomingEntry& e) { matcher_->Feed(ToEvent(e)); });
    if (!complete || !matcher_->RowOpen()) return;
    if (std::optional<VerifyOutcome> outcome = matcher_->Poll(now)) {
      verifyTimer_.stop();
      current_.answer = outcome->answer;
      current_.verdict = outcome->verdict;
      RecordAndGoOn();
    } else {
      verifyTimer_.start(MillisecondsUntil(matcher_->CompletesAt()));
    }
  }

  void RecordAndGoOn() {
    window_->Add(current_);
    if (progress_) progress_->setValue(static_cast<int>(next_));
    // The next row from the event loop: painting and input come between.
    QTimer::singleShot(0, this, [this] { VerifyNext(); });
  }

  void FinishVerify(bool cancelled) {
    if (!verifying_) return;
    verifying_ = false;
    verifyTimer_.stop();
    Listen(false);
    if (progress_) {
      disconnect(progress_, nullptr, this, nullptr);
      progress_->reset();
      progress_->hide();
      progress_->deleteLater();
      progress_ = nullptr;
    }
    window_->Finish(cancelled);
    f_.StatusBar->showMessage(window_->windowTitle(), 10000);
  }

  // ---- Sweep steps ----

  void SweepTick() {
    if (!sweeping_) return;
    // The steps due by now; a late timer catches up by a few steps at most.
    const int64_t due = sweepClock_.elapsed() * rate_ / 1000 + 1;
    for (int n = 0; sweeping_ && stepsDone_ < due && n < 16; ++n) SweepStep();
    if (stepsDone_ < due - 16) stepsDone_ = due - 16;
  }

  void SweepStep() {
    ++stepsDone_;
    try {
      SendSweepValue(sequence_->Next());
    } catch (...) {
      sweepTimer_.stop();
      sweeping_ = false;
      if (dialog_) dialog_->SetRunning(false);
      throw;
    }
  }

  // The value through the track bar's path, sent even when the row holds it
  // already; the track bar follows.
  void SendSweepValue(int32_t value) {
    const int row = sweepRow_;
    if (row < 1 || row >= f_.StringGrid1->RowCount() || static_cast<size_t>(row) >= f_.sg_items.size()) return;
    if (f_.sg_items[static_cast<size_t>(row)].value == value) {
      f_.SendRow(row);
    } else {
      f_.SetRowValue(row, value);
    }
    if (row == f_.ActiveRow && f_.TrackBar1->isVisible()) {
      const QSignalBlocker quiet(f_.TrackBar1);
      f_.TrackBar1->setValue(value);
    }
  }

  // ---- Learn steps ----

  void LearnIncoming() {
    VerifyClock::time_point now;
    std::optional<LearnedControl> learned;
    const auto systemNow = MonitorClock::now();
    const auto steadyNow = VerifyClock::now();
    Drain(now, [&](const IncomingEntry& e) {
      if (learned || e.sysex) return;
      if ((e.status & 0xF0) == 0xB0) learnTimeout_.start(f_.LearnTimeout);
      const auto when = systemNow - std::chrono::duration_cast<MonitorClock::duration>(steadyNow - e.arrived);
      learned = learner_->Feed(e.port, e.status, e.data1, e.data2, when);
    });
    if (!learning_) return;
    if (learned) {
      ApplyLearned(*learned);
      return;
    }
    if (const auto deadline = learner_->NextDeadline()) {
      learnWait_.start(static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(*deadline - MonitorClock::now()).count())));
    }
  }

  void LearnExpire() {
    if (!learning_) return;
    if (std::optional<LearnedControl> learned = learner_->Expire(MonitorClock::now())) ApplyLearned(*learned);
  }

  void EndLearn(const QString& message) {
    if (!learning_) return;
    learning_ = false;
    learnTimeout_.stop();
    learnWait_.stop();
    qApp->removeEventFilter(this);
    Listen(false);
    if (!message.isEmpty()) f_.StatusBar->showMessage(message, 10000);
  }

  void ApplyLearned(const LearnedControl& c) {
    EndLearn(QString());
    const int row = learnRow_;
    if (row < 1 || row >= f_.StringGrid1->RowCount() || static_cast<size_t>(row) >= f_.sg_items.size()) return;
    const LearnedRow learned = DescribeLearned(c, f_.BaseChannel());
    const QString number = QString::fromStdString(learned.number);
    StringGridModel& model = *f_.StringGrid1->Model();
    model.SetCellText(col_send_type, row, QString::fromLatin1(kSendTypeTexts[learned.type].data()));
    model.SetCellText(col_param_nr, row, number);
    model.SetCellText(col_value, row, QString::number(c.value));
    // A row whose maximum is of 7 bits takes the whole 14-bit range, so
    // that its track bar does not cut the learned value down.
    if (c.fourteenBit && StrToIntDef(model.Grid().Cell(col_max, row), 127) <= 127) {
      model.SetCellText(col_max, row, QString::number(kMax14BitValue));
    }
    ParseRow(model.Grid(), row, f_.sg_items);
    f_.RepaintPending = true;
    f_.StatusBar->showMessage(QString::fromStdString(learned.message), 10000);
    // Transmitted at once, as after any edit.
    f_.SendRow(row);
    f_.StringGrid1TopLeftChanged();
  }

  TForm1& f_;
  std::unique_ptr<VerifyWindow> window_;
  SweepDialog* dialog_ = nullptr;

  bool verifying_ = false;
  std::vector<int> rows_;
  size_t next_ = 0;
  std::optional<AnswerMatcher> matcher_;
  VerifyRowResult current_;
  QTimer verifyTimer_;
  QProgressDialog* progress_ = nullptr;

  bool sweeping_ = false;
  int sweepRow_ = 0;
  int32_t sweepBefore_ = 0;
  std::optional<SweepSequence> sequence_;
  int rate_ = SweepDialog::kDefaultStepsPerSecond;
  int64_t stepsDone_ = 0;
  QElapsedTimer sweepClock_;
  QTimer sweepTimer_;

  bool learning_ = false;
  int learnRow_ = 0;
  std::optional<ControlLearner> learner_;
  QTimer learnTimeout_;
  QTimer learnWait_;
};

void TForm1::CreateBenchCommands(QMenu* tools) {
  fBench = new BenchActions(*this);
  VerifyTable1 = tools->addAction(QStringLiteral("Verify Table..."), this,
                                  [this] { Guarded([this] { VerifyTableClick(); }); });
  VerifyTable1->setObjectName(QStringLiteral("VerifyTable1"));
  VerifyTable1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  VerifyTable1->setStatusTip(QStringLiteral("Sends every row and checks the device's answer"));

  PopupMenuSG->addSeparator();
  auto add = [this](const char* name, const QString& text, void (TForm1::*handler)()) {
    QAction* a = PopupMenuSG->addAction(text, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  VerifyRow1 = add("VerifyRow1", QStringLiteral("Verify Row"), &TForm1::VerifyRowClick);
  SweepValue1 = add("SweepValue1", QStringLiteral("Sweep Value..."), &TForm1::SweepValueClick);
  LearnFromInput1 = add("LearnFromInput1", QStringLiteral("Learn from Input"), &TForm1::LearnFromInputClick);
  LearnFromInput1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  LearnFromInput1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  StringGrid1->addAction(LearnFromInput1);

  // The simulated device answers after the delay of the settings (its default
  // otherwise).
  const std::optional<int> delay = AppSettings().ReadInt(QStringLiteral("TestDeviceDelayMs"));
  if (delay && *delay >= 0 && *delay <= kMaxTestDeviceDelayMs) {
    for (const auto& backend : midi::TheDriver().Backends()) {
      if (auto* device = dynamic_cast<midi::SimulatedDeviceBackend*>(backend.get())) {
        midi::SimulatedDeviceConfig config = device->Config();
        config.delay = std::chrono::milliseconds(*delay);
        device->SetConfig(config);
      }
    }
  }
}

void TForm1::VerifyTableClick() {
  std::vector<int> rows;
  for (int row = 1; row < StringGrid1->RowCount() && static_cast<size_t>(row) < sg_items.size(); ++row) {
    if (sg_items[static_cast<size_t>(row)].edit_type != et_ignore) rows.push_back(row);
  }
  fBench->StartVerify(std::move(rows), QStringLiteral("The table has no row to verify: every row is Ignore."));
}

void TForm1::VerifyRowClick() {
  const int row = ActiveRow;
  std::vector<int> rows;
  if (row >= 1 && row < StringGrid1->RowCount() && static_cast<size_t>(row) < sg_items.size() &&
      sg_items[static_cast<size_t>(row)].edit_type != et_ignore) {
    rows.push_back(row);
  }
  fBench->StartVerify(std::move(rows), row >= 1 ? QStringLiteral("Row %1 is an Ignore row: it sends nothing to verify.").arg(row)
                                                : QStringLiteral("Select a parameter row to verify."));
}

void TForm1::SweepValueClick() { fBench->ShowSweep(); }

void TForm1::LearnFromInputClick() { fBench->StartLearn(); }

void TForm1::BenchIncomingReady() {
  if (fBench) fBench->Incoming();
}

VerifyWindow* TForm1::VerifyResults() const { return fBench ? fBench->Window() : nullptr; }
SweepDialog* TForm1::SweepWindow() const { return fBench ? fBench->Dialog() : nullptr; }
bool TForm1::Verifying() const { return fBench && fBench->Verifying(); }
bool TForm1::Sweeping() const { return fBench && fBench->Sweeping(); }
bool TForm1::Learning() const { return fBench && fBench->Learning(); }

}  // namespace quillon
