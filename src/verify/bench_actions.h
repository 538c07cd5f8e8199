#pragma once

// The test bench as the window runs it: Verify Table / Verify Row (each row
// sent, the device's answer awaited, the verdicts listed in the "Verify
// Table" window), Sweep Value (the active row's value up and down at a set
// rate) and Learn from Input (the next controller moved on a device sets
// the active row).
//
// Nothing here waits on the user-interface thread: each action is a small
// state machine driven by timers and by the wake-ups of the router's tap,
// which the driver's thread fills with a copy of every incoming message
// while Verify or Learn listens (the monitor gets every message as before).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "verify/bench_core.h"
#include "verify/verify_run.h"

class QProgressDialog;

namespace quillon {

class BenchHost;
class SweepDialog;
class VerifyWindow;

class BenchActions : public QObject {
 public:
  static constexpr int kDefaultVerifyTimeoutMs = 300;
  static constexpr int kMaxVerifyTimeoutMs = 60000;
  static constexpr int kMaxSimulatedDeviceDelayMs = 10000;

  explicit BenchActions(BenchHost& host, QObject* parent = nullptr);
  ~BenchActions() override;

  // Verify Table: every row but the Ignore rows. Verify Row: the active
  // row. Both refuse (throwing an Error with the reason) while another
  // action runs, without a ticked output and input, or without a row.
  void VerifyTable();
  void VerifyRow();
  void CancelVerify();
  // Shows the "Sweep Value" dialog; its Start and Stop run the sweep.
  void ShowSweep();
  void StartSweep(int stepsPerSecond);
  void StopSweep();
  // Waits for the next controller moved on a device (Esc cancels).
  void StartLearn();

  VerifyWindow* Window() const { return window_.get(); }
  SweepDialog* Dialog() const { return dialog_; }
  bool Verifying() const { return verifying_; }
  bool Sweeping() const { return sweeping_; }
  bool Learning() const { return learning_; }
  // How long Learn from Input waits for a controller.
  std::chrono::milliseconds LearnTimeout{10000};

  // The answer delay of the setting "TestDeviceDelayMs" for the simulated
  // device of the driver in use, when the setting holds one.
  static void ApplySimulatedDeviceSetting();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <typename Fn>
  void Guard(Fn&& fn);
  void StartVerify(std::vector<int> rows, const QString& emptyText);
  void Incoming();
  void RefuseWhileBusy() const;
  void RequireTickedInput(const QString& action) const;
  void RequireTickedPorts(const QString& action) const;
  static int VerifyTimeoutMs();
  void Listen(bool on);
  // The bench listens on the router's tap (Verify, Learn).
  bool listening_ = false;
  template <typename Feed>
  VerifyClock::time_point Drain(Feed&& feed);

  void VerifyNext();
  void CheckVerify();
  void Record(const VerifyRowResult& result);
  void WaitForCompletion();
  void FinishVerify(bool cancelled);

  void SweepTick();
  void SweepStep();
  void SendSweepValue(int32_t value);

  void LearnIncoming();
  void ArmLearnWait();
  void LearnExpire();
  void EndLearn(const QString& message);
  void ApplyLearned(const LearnedControl& c);

  BenchHost& host_;
  std::unique_ptr<VerifyWindow> window_;
  SweepDialog* dialog_ = nullptr;

  bool verifying_ = false;
  std::optional<VerifyRun> run_;
  QTimer verifyTimer_;
  QProgressDialog* progress_ = nullptr;
  QElapsedTimer progressShown_;

  bool sweeping_ = false;
  int sweepRow_ = 0;
  int32_t sweepBefore_ = 0;
  std::optional<SweepSequence> sequence_;
  int rate_ = 0;
  int64_t stepsDone_ = 0;
  QElapsedTimer sweepClock_;
  QTimer sweepTimer_;

  bool learning_ = false;
  int learnRow_ = 0;
  std::optional<ControlLearner> learner_;
  QTimer learnTimeout_;
  QTimer learnWait_;
};

}  // namespace quillon
