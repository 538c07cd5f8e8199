#include "verify/bench_actions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <algorithm>
#include <mutex>

#include "midi/backends.h"
#include "midi/simulator/simulated_device.h"
#include "platform/errors.h"
#include "routing/port_router.h"
#include "table/convert.h"
#include "ui/app_settings.h"
#include "ui/error_report.h"
#include "verify/bench_host.h"
#include "verify/sweep_dialog.h"
#include "verify/verify_window.h"

namespace quillon {

namespace {

// Entries taken from the tap per slice, so that a flood of answers leaves
// room for painting and input between slices.
constexpr size_t kEntriesPerSlice = 4096;

int MillisecondsUntil(VerifyClock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - VerifyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

}  // namespace

BenchActions::BenchActions(BenchHost& host, QObject* parent) : QObject(parent), host_(host) {
  rate_ = SweepDialog::kDefaultStepsPerSecond;
  verifyTimer_.setSingleShot(true);
  verifyTimer_.setTimerType(Qt::PreciseTimer);
  connect(&verifyTimer_, &QTimer::timeout, this, [this] { CheckVerify(); });
  sweepTimer_.setTimerType(Qt::PreciseTimer);
  connect(&sweepTimer_, &QTimer::timeout, this, [this] { Guard([this] { SweepTick(); }); });
  learnTimeout_.setSingleShot(true);
  connect(&learnTimeout_, &QTimer::timeout, this, [this] {
    EndLearn(QStringLiteral("No controller arrived within %1 s: Learn from Input ended.")
                 .arg(static_cast<double>(LearnTimeout.count()) / 1000.0));
  });
  learnWait_.setSingleShot(true);
  learnWait_.setTimerType(Qt::PreciseTimer);
  connect(&learnWait_, &QTimer::timeout, this, [this] { LearnExpire(); });
}

BenchActions::~BenchActions() {
  Listen(false);
  if (learning_) qApp->removeEventFilter(this);
}

template <typename Fn>
void BenchActions::Guard(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    ReportError(QString::fromUtf8(e.what()), host_.HostWindow());
  }
}

void BenchActions::ApplySimulatedDeviceSetting() {
  const std::optional<int> delay = AppSettings().ReadInt(QStringLiteral("TestDeviceDelayMs"));
  if (!delay || *delay < 0 || *delay > kMaxSimulatedDeviceDelayMs) return;
  if (midi::SimulatedDevice* device = midi::TheSimulatedDevice()) {
    device->SetAnswerDelay(std::chrono::milliseconds(*delay));
  }
}

// ---- Verify ----

void BenchActions::VerifyTable() {
  std::vector<int> rows;
  const SgItems& items = host_.Items();
  for (int row = 1; row < host_.Grid().RowCount() && static_cast<size_t>(row) < items.size(); ++row) {
    if (items[static_cast<size_t>(row)].edit_type != et_ignore) rows.push_back(row);
  }
  StartVerify(std::move(rows), QStringLiteral("The table has no row to verify: every row is Ignore."));
}

void BenchActions::VerifyRow() {
  const int row = host_.ActiveRow();
  const SgItems& items = host_.Items();
  std::vector<int> rows;
  if (row >= 1 && row < host_.Grid().RowCount() && static_cast<size_t>(row) < items.size() &&
      items[static_cast<size_t>(row)].edit_type != et_ignore) {
    rows.push_back(row);
  }
  StartVerify(std::move(rows), row >= 1 ? QStringLiteral("Row %1 is an Ignore row: it sends nothing to verify.").arg(row)
                                        : QStringLiteral("Select a parameter row to verify."));
}

void BenchActions::StartVerify(std::vector<int> rows, const QString& emptyText) {
  RefuseWhileBusy();
  host_.CommitCellEditor();
  RequireTickedPorts(QStringLiteral("Verify Table"));
  if (rows.empty()) throw Error(emptyText.toStdString());
  VerifyTiming timing;
  timing.timeout = std::chrono::milliseconds(VerifyTimeoutMs());
  timing.lateGrace = timing.timeout;
  const int count = static_cast<int>(rows.size());
  run_.emplace(std::move(rows), timing);
  if (!window_) window_ = std::make_unique<VerifyWindow>();
  window_->Begin();
  window_->show();
  window_->raise();
  progress_ = new QProgressDialog(QStringLiteral("Verifying the table..."), QStringLiteral("Cancel"), 0, count,
                                  host_.HostWindow());
  progress_->setObjectName(QStringLiteral("VerifyProgress"));
  progress_->setWindowTitle(QStringLiteral("Verify Table"));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setMinimumDuration(1000);
  progress_->setValue(0);
  progressShown_.invalidate();
  connect(progress_, &QProgressDialog::canceled, this, [this] { FinishVerify(true); });
  verifying_ = true;
  Listen(true);
  VerifyNext();
}

void BenchActions::CancelVerify() {
  if (verifying_) FinishVerify(true);
}

// Sends what may go out now: one row, or several that are done at once,
// each from the event loop so that painting and input come between.
void BenchActions::VerifyNext() {
  if (!verifying_) return;
  if (run_->CanSend()) {
    const std::optional<VerifyRowResult> done =
        run_->SendNext(host_.Grid(), host_.Items(), host_.Router(), host_.Sending());
    host_.RequestRepaint();
    if (done) {
      Record(*done);
      QTimer::singleShot(0, this, [this] { VerifyNext(); });
      return;
    }
  }
  if (run_->Finished()) {
    FinishVerify(false);
  } else if (run_->RowOpen()) {
    WaitForCompletion();
  }
}

// A timer counts whole milliseconds, and a row's quiet time may be half of
// one: the last stretch before the row completes is waited out by turns of
// the event loop, so that a row takes no longer than its time.
void BenchActions::WaitForCompletion() {
  const auto left = run_->CompletesAt() - VerifyClock::now();
  if (left < std::chrono::milliseconds(2)) {
    verifyTimer_.start(0);
  } else {
    verifyTimer_.start(MillisecondsUntil(run_->CompletesAt() - std::chrono::milliseconds(1)));
  }
}

// The answers that arrived, the rows complete by now, and then whatever
// may go out next.
void BenchActions::CheckVerify() {
  if (!verifying_) return;
  // Behind a flood faster than the drain, the open row is judged at the
  // arrival of the last entry taken, so that Verify goes on (what is left
  // arrived before the next row is sent, and its matcher takes nothing from
  // before its start).
  const VerifyClock::time_point fed = Drain([this](const IncomingEntry& e) { run_->Feed(ToIncomingEvent(e)); });
  if (std::optional<VerifyRowResult> result = run_->Poll(fed)) Record(*result);
  VerifyNext();
}

void BenchActions::Record(const VerifyRowResult& result) {
  window_->Add(result);
  // A modal progress dialog turns the event loop on every new value: a few
  // times a second is enough to show it.
  if (progress_ && (!progressShown_.isValid() || progressShown_.elapsed() >= 100)) {
    progressShown_.start();
    progress_->setValue(static_cast<int>(run_->RowsDone()));
  }
}

void BenchActions::FinishVerify(bool cancelled) {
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
  host_.VerifyEnded(window_->Results());
  host_.ShowStatus(window_->windowTitle(), 10000);
}

// ---- Incoming messages ----

void BenchActions::Incoming() {
  if (verifying_) {
    CheckVerify();
  } else if (learning_) {
    LearnIncoming();
  } else if (listening_) {
    // Nobody listens any more: what is left is dropped.
    Listen(false);
  }
}

// The tap is the bench's while it listens (the Link Test takes it at other
// times), and so is the tap's wake-up.
void BenchActions::Listen(bool on) {
  if (!on && !listening_) return;
  listening_ = on;
  PortRouter& router = host_.Router();
  if (on) {
    // Driver's thread: one queued call per drain of the tap.
    router.SetTapWake([this] { QMetaObject::invokeMethod(this, [this] { Incoming(); }, Qt::QueuedConnection); });
  }
  router.Listen(on);
  if (!on) router.SetTapWake({});
}

// Takes what the driver's thread queued, up to a slice, into `feed`, and
// answers the time through which every arrival has been fed. The clock is
// read first, under the lock the driver's thread queues under, so every
// message that arrived before that reading is in the tap: when all of them
// were taken, the reading is the answer; otherwise the rest is taken in a
// later slice and the answer is the arrival of the last entry taken.
template <typename Feed>
VerifyClock::time_point BenchActions::Drain(Feed&& feed) {
  PortRouter& router = host_.Router();
  VerifyClock::time_point now;
  {
    std::lock_guard lock(router.OrderLock());
    now = VerifyClock::now();
  }
  std::vector<IncomingEntry> batch;
  size_t taken = 0;
  while (taken < kEntriesPerSlice) {
    batch.clear();
    if (!router.Tap().Take(kEntriesPerSlice - taken, size_t{1} << 20, batch)) return now;
    for (const IncomingEntry& e : batch) feed(e);
    taken += batch.size();
  }
  // More waits, and its wake-up stays pending: come back for it.
  QTimer::singleShot(0, this, [this] { Incoming(); });
  // Entries are queued in arrival order: what is left arrived after the
  // last one taken.
  return std::min(now, batch.back().arrived);
}

void BenchActions::RefuseWhileBusy() const {
  if (verifying_) throw Error("Verify Table is running: wait for it to end or cancel it.");
  if (sweeping_) throw Error("A sweep is running: stop it first.");
  if (learning_) throw Error("Learn from Input is waiting for a controller: move one, or press Esc.");
  if (host_.Router().Listening() && !listening_) {
    throw Error("The Link Test is listening at the inputs: stop it first.");
  }
}

void BenchActions::RequireTickedInput(const QString& action) const {
  if (host_.Router().AnyInputTicked()) return;
  throw Error(action.toStdString() + " needs a ticked MIDI input: the device's messages arrive there.");
}

void BenchActions::RequireTickedPorts(const QString& action) const {
  if (!host_.Router().AnyOutputTicked()) {
    throw Error(action.toStdString() + " needs a ticked MIDI output to send the rows to.");
  }
  RequireTickedInput(action);
}

int BenchActions::VerifyTimeoutMs() {
  const std::optional<int> stored = AppSettings().ReadInt(QStringLiteral("VerifyTimeoutMs"));
  if (!stored || *stored < 1 || *stored > kMaxVerifyTimeoutMs) return kDefaultVerifyTimeoutMs;
  return *stored;
}

// ---- Sweep ----

void BenchActions::ShowSweep() {
  if (!dialog_) {
    dialog_ = new SweepDialog(host_.HostWindow());
    connect(dialog_, &SweepDialog::StartRequested, this, [this](int rate) { Guard([&] { StartSweep(rate); }); });
    connect(dialog_, &SweepDialog::StopRequested, this, [this] { Guard([this] { StopSweep(); }); });
  }
  if (!sweeping_) {
    const int row = host_.ActiveRow();
    dialog_->Row->setText(row >= 1 && row < host_.Grid().RowCount()
                              ? QStringLiteral("Row %1: %2").arg(row).arg(host_.RowName(row))
                              : QString());
  }
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

void BenchActions::StartSweep(int stepsPerSecond) {
  if (sweeping_) return;
  RefuseWhileBusy();
  const int row = host_.ActiveRow();
  if (row < 1 || row >= host_.Grid().RowCount() || static_cast<size_t>(row) >= host_.Items().size()) {
    throw Error("Select a parameter row to sweep.");
  }
  host_.CommitCellEditor();
  const t_sg_item& rec = host_.Items()[static_cast<size_t>(row)];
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
    dialog_->Row->setText(QStringLiteral("Row %1: %2").arg(row).arg(host_.RowName(row)));
  }
  sweepClock_.start();
  sweepTimer_.start(std::max(1, 1000 / rate_));
  SweepStep();
}

void BenchActions::StopSweep() {
  if (!sweeping_) return;
  sweepTimer_.stop();
  sweeping_ = false;
  if (dialog_) dialog_->SetRunning(false);
  // The value from before the sweep goes out again.
  SendSweepValue(sweepBefore_);
}

void BenchActions::SweepTick() {
  if (!sweeping_) return;
  // The steps due by now; a late timer catches up by a few steps at most.
  const int64_t due = sweepClock_.elapsed() * rate_ / 1000 + 1;
  for (int n = 0; sweeping_ && stepsDone_ < due && n < 16; ++n) SweepStep();
  if (stepsDone_ < due - 16) stepsDone_ = due - 16;
}

void BenchActions::SweepStep() {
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

// The value through the track bar's road, sent even when the row holds it
// already; the track bar follows.
void BenchActions::SendSweepValue(int32_t value) {
  const int row = sweepRow_;
  if (row < 1 || row >= host_.Grid().RowCount() || static_cast<size_t>(row) >= host_.Items().size()) return;
  if (host_.Items()[static_cast<size_t>(row)].value == value) {
    host_.SendRow(row);
  } else {
    host_.SetRowValue(row, value);
  }
  host_.ShowEditorValue(row, value);
}

// ---- Learn ----

void BenchActions::StartLearn() {
  RefuseWhileBusy();
  const int row = host_.ActiveRow();
  if (row < 1 || row >= host_.Grid().RowCount() || static_cast<size_t>(row) >= host_.Items().size()) {
    throw Error("Select the row that the control should set.");
  }
  RequireTickedInput(QStringLiteral("Learn from Input"));
  host_.CommitCellEditor();
  learnRow_ = row;
  learner_.emplace();
  learning_ = true;
  qApp->installEventFilter(this);
  Listen(true);
  learnTimeout_.start(LearnTimeout);
  host_.ShowStatus(QStringLiteral("Move a control on the device... (Esc cancels)"), 0);
}

bool BenchActions::eventFilter(QObject* watched, QEvent* event) {
  if (learning_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    EndLearn(QStringLiteral("Learn from Input cancelled."));
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void BenchActions::LearnIncoming() {
  std::optional<LearnedControl> learned;
  const auto systemNow = MonitorClock::now();
  const auto steadyNow = VerifyClock::now();
  Drain([&](const IncomingEntry& e) {
    if (learned || e.sysex) return;
    if ((e.status & 0xF0) == 0xB0) learnTimeout_.start(LearnTimeout);
    const auto when = systemNow - std::chrono::duration_cast<MonitorClock::duration>(steadyNow - e.arrived);
    learned = learner_->Feed(e.port, e.status, e.data1, e.data2, when);
  });
  if (!learning_) return;
  if (learned) {
    ApplyLearned(*learned);
    return;
  }
  ArmLearnWait();
}

// The wait for a fine part ends at the learner's next deadline. A timer
// may fire a little before it (Qt lets timers run early), so an expiry
// that finds the deadline still ahead waits again instead of leaving the
// learner waiting until the long time-out.
void BenchActions::ArmLearnWait() {
  if (const auto deadline = learner_->NextDeadline()) {
    learnWait_.start(static_cast<int>(std::max<long long>(
        0, std::chrono::ceil<std::chrono::milliseconds>(*deadline - MonitorClock::now()).count())));
  }
}

void BenchActions::LearnExpire() {
  if (!learning_) return;
  if (std::optional<LearnedControl> learned = learner_->Expire(MonitorClock::now())) {
    ApplyLearned(*learned);
    return;
  }
  ArmLearnWait();
}

void BenchActions::EndLearn(const QString& message) {
  if (!learning_) return;
  learning_ = false;
  learnTimeout_.stop();
  learnWait_.stop();
  qApp->removeEventFilter(this);
  Listen(false);
  if (!message.isEmpty()) host_.ShowStatus(message, 10000);
}

void BenchActions::ApplyLearned(const LearnedControl& c) {
  EndLearn(QString());
  const int row = learnRow_;
  if (row < 1 || row >= host_.Grid().RowCount() || static_cast<size_t>(row) >= host_.Items().size()) return;
  const LearnedRow learned = DescribeLearned(c, host_.BaseChannel());
  std::vector<std::pair<int, QString>> cells = {
      {col_send_type, QString::fromLatin1(kSendTypeTexts[learned.type].data())},
      {col_param_nr, QString::fromStdString(learned.number)},
      {col_value, QString::number(c.value)},
  };
  // A row whose maximum is of 7 bits takes the whole 14-bit range, so that
  // its track bar does not cut the learned value down.
  if (c.fourteenBit && StrToIntDef(host_.Grid().Cell(col_max, row), 127) <= 127) {
    cells.emplace_back(col_max, QString::number(kMax14BitValue));
  }
  host_.SetRowCells(row, cells);
  host_.ShowStatus(QString::fromStdString(learned.message), 10000);
  // Transmitted at once, as after any edit.
  host_.SendRow(row);
  host_.PlaceEditors();
}

}  // namespace quillon
