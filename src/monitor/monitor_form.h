#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/incoming_log.h"

namespace quillon {

class AnchorLayout;

// The monitor window: received messages on the left (Memo1), sent ones on
// the right (Memo2). Closing it only hides it; it keeps its lines and goes
// on collecting them.
class TForm3 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 594;
  static constexpr int kDesignClientHeight = 361;
  static constexpr int kMinOuterHeight = 400;

  // Runs the creation sequence and shows the window. `incoming` is the
  // queue of received lines that the window drains.
  explicit TForm3(LineBatchQueue& incoming, QWidget* parent = nullptr);
  // Saves the placement.
  ~TForm3() override;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;  // receive pane
  QPlainTextEdit* Memo2 = nullptr;  // send pane

  // One send-log line: "[#0] B0 07 64 (Controller)".
  void LogSent(int port, uint8_t status, uint8_t data1, uint8_t data2, const QString& name);
  // In place of the sent line when the output refused the message:
  // "### Not sent to [#0]: <reason>".
  void LogNotSent(int port, std::string_view reason);
  // Appends lines to a pane in one update and scrolls it to its last line.
  static void AppendLines(QPlainTextEdit* pane, const std::vector<std::string>& lines);
  static void AppendLines(QPlainTextEdit* pane, const QStringList& lines);

  // Asks the window, from any thread, to append what the queue holds.
  void WakeFromAnyThread();
  // Appends what the queue holds now (user-interface thread).
  void DrainIncoming();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void FormCreate();
  void FormDestroy();
  void KeepMinimumOuterHeight();

  LineBatchQueue& incoming_;
  std::atomic<uint64_t> posted_{0};
  AnchorLayout* layout_ = nullptr;
};

}  // namespace quillon
