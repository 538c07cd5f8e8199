#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/incoming_log.h"
#include "monitor/monitor_pane.h"
#include "routing/incoming_queue.h"
#include "routing/send_log.h"

class QDialog;
class QLineEdit;

namespace quillon {

class AnchorLayout;

// The monitor window: received messages on the left (Memo1), sent ones on
// the right (Memo2). Closing it only hides it; it keeps its lines and goes
// on collecting them. It drains the queue of received messages it is given
// and shows the send log it receives (on the user-interface thread).
class TForm3 : public QWidget, public SendLog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 594;
  static constexpr int kDesignClientHeight = 361;
  static constexpr int kMinOuterHeight = 400;

  // The work of one turn of the event loop on the incoming messages.
  static constexpr std::chrono::nanoseconds kSliceBudget = std::chrono::milliseconds(8);
  // A chunk: the entries taken from the queue at a time, and their SysEx
  // bytes at most (a larger block comes alone). A slice takes and appends
  // as many chunks at once (up to kMaxChunks) as the rest of its time is
  // expected to allow by the cost of the entries shown before, at least one.
  static constexpr size_t kChunkEntries = 32;
  static constexpr size_t kChunkBytes = 2048;
  static constexpr size_t kMaxChunks = 512;
  // A slice that shows messages kept while a pane was paused may take this
  // many times the budget (24 ms by default: the event loop still turns
  // well within 50 ms).
  static constexpr int kBacklogSliceFactor = 3;

  // Runs the creation sequence and shows the window. `incoming` is the
  // queue of received messages that the window drains.
  explicit TForm3(IncomingQueue& incoming, QWidget* parent = nullptr);
  // Saves the placement.
  ~TForm3() override;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  MonitorView* Memo1 = nullptr;  // receive pane
  MonitorView* Memo2 = nullptr;  // send pane

  // The panes' menus and what they hold besides the text.
  MonitorPane* ReceivePane() const { return receive_; }
  MonitorPane* SendPane() const { return send_; }
  // The pane the window's shortcuts act on: the send pane when it has the
  // focus, else the receive pane.
  MonitorPane* FocusedPane() const;

  // The find dialog (made on the first "Find..."): its text and its
  // "Find Next" button.
  QDialog* FindDialog = nullptr;
  QLineEdit* FindText = nullptr;
  // Selects the next occurrence of the find text in the pane (plain text,
  // case-insensitive, wrapping around); false when there is none.
  bool FindNextIn(MonitorPane* pane);

  // The send log: each entry goes to the send pane.
  void Sent(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) override;
  void NotSent(int port, std::string_view reason) override { LogNotSent(port, reason); }
  void Lines(const std::vector<std::string>& lines) override { AppendLines(Memo2, lines); }

  // One send-log line: "[#0] B0 07 64 (Controller)".
  void LogSent(int port, uint8_t status, uint8_t data1, uint8_t data2, const QString& name);
  // In place of the sent line when the output refused the message:
  // "### Not sent to [#0]: <reason>".
  void LogNotSent(int port, std::string_view reason);
  // A "### " line of the program's own in the send pane.
  void LogNote(std::string_view text);
  // Appends lines to a pane in one update and scrolls it to its last line
  // (kept while the pane is paused, like every line of the pane).
  static void AppendLines(MonitorView* pane, const std::vector<std::string>& lines);
  static void AppendLines(MonitorView* pane, const QStringList& lines);

  // Asks the window, from any thread, to append what the queue holds.
  void WakeFromAnyThread();
  // Appends the lines of what the queue holds (user-interface thread), one
  // chunk after another until the slice budget is spent. Answers true when
  // entries are left: the next slice then waits for a zero timer, so that
  // input, painting and the other timers get their turn first (a timer, not
  // a posted event: while posted events keep coming, Qt's loop holds back
  // every timer).
  bool DrainIncoming();
  // The time one slice may take (kSliceBudget unless changed; 0: one chunk).
  void SetSliceBudget(std::chrono::nanoseconds budget) { sliceBudget_ = budget; }

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void FormCreate();
  void FormDestroy();
  void KeepMinimumOuterHeight();
  void MakeShortcuts();
  void ShowFind(MonitorPane* pane);
  void UpdateCaption();
  MonitorClock::time_point ArrivalTime(std::chrono::steady_clock::time_point arrived) const;

  IncomingQueue& incoming_;
  std::chrono::nanoseconds sliceBudget_ = kSliceBudget;
  double nsPerEntry_ = 10000;  // what showing an entry cost lately
  QTimer* nextSlice_ = nullptr;
  std::atomic<uint64_t> posted_{0};
  AnchorLayout* layout_ = nullptr;
  MonitorPane* receive_ = nullptr;
  MonitorPane* send_ = nullptr;
  MonitorPane* findPane_ = nullptr;
  QString findText_;
  QTimer* caption_ = nullptr;
  // The system clock's reading less the steady clock's, taken once: turns
  // the driver's arrival times into times of day.
  std::chrono::system_clock::duration systemMinusSteady_{};
};

}  // namespace quillon
