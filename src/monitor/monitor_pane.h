#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/incoming_log.h"
#include "monitor/line_limit.h"
#include "monitor/message_filter.h"
#include "monitor/monitor_view.h"
#include "monitor/parameter_decoder.h"
#include "monitor/received_sysex.h"
#include "monitor/syx_file.h"
#include "monitor/timestamp.h"

namespace quillon {

// A message waiting for a paused pane, kept as bytes: its lines are formed
// when the pane shows it.
struct PaneRecord {
  enum class Kind : uint8_t { kShort, kSysEx, kText };
  Kind kind = Kind::kShort;
  uint8_t status = 0, data1 = 0, data2 = 0;
  uint16_t name = 0;   // a sent message's name, an index into the pane's names
  bool received = false;
  int32_t port = 0;
  MonitorClock::time_point when{};
  std::vector<uint8_t> bytes;  // a SysEx block, or a text line (UTF-8)
};

// One monitor pane's behaviour: its context menu and the state it sets
// (pause, time stamps, decoding, the kinds shown), the messages waiting
// while it is paused, the cap on its lines.
class MonitorPane : public QObject {
  Q_OBJECT

 public:
  // `settingsPrefix` names its settings ("MonitorReceive", "MonitorSend").
  MonitorPane(MonitorView* pane, QString settingsPrefix, bool receivePane, QObject* parent);

  MonitorView* pane() const { return pane_; }
  QMenu* menu() const { return menu_; }

  QAction* undoAction = nullptr;
  QAction* redoAction = nullptr;
  QAction* cutAction = nullptr;
  QAction* copyAction = nullptr;
  QAction* pasteAction = nullptr;
  QAction* selectAllAction = nullptr;
  QAction* findAction = nullptr;
  QAction* findNextAction = nullptr;
  QAction* clearAction = nullptr;
  QAction* saveAsAction = nullptr;
  QAction* saveSysExAction = nullptr;  // receive pane only
  QAction* pauseAction = nullptr;
  QAction* timestampsAction = nullptr;
  QAction* decodeAction = nullptr;
  QMenu* showMenu = nullptr;
  std::vector<QAction*> showActions;  // in the order of kAllMessageKinds

  bool paused() const { return pauseAction->isChecked(); }
  // Messages that wait to be shown (while paused, and after it until the
  // window has shown them).
  size_t waiting() const { return waiting_.size(); }
  bool HasWaiting() const { return !waiting_.empty(); }

  // Shows a message now, or keeps it while the pane is paused or older
  // ones wait.
  void Add(PaneRecord&& record);
  // A received entry: shown at once unless the pane is paused or older ones
  // wait; `lines` collects the lines to append.
  void AddReceived(IncomingEntry&& entry, MonitorClock::time_point when, std::vector<std::string>& lines);
  void AddSent(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name);
  void AddTextLines(const std::vector<std::string>& lines);

  // The lines of up to `max` waiting messages (when not paused); answers
  // how many it took.
  size_t TakeWaitingLines(size_t max, std::vector<std::string>& lines);

  // Appends lines to the pane and keeps it within its line cap.
  void Append(const std::vector<std::string>& lines);
  void Append(const QStringList& lines);

  // Every line of the pane and of what waits, as it would be shown.
  std::vector<std::string> AllLines();

  void SetMaxLines(size_t maxLines) { limit_ = PaneLineLimit(maxLines); }
  // The SysEx received since the start or the last Clear, kept within
  // `maxBytes` (0: no limit) for "Save Received SysEx...".
  void SetSysExMaxBytes(size_t maxBytes) { sysex_.SetMaxBytes(maxBytes); }
  const std::vector<SysExMessage>& receivedSysEx() const { return sysex_.messages(); }

  void Clear();
  void SaveAs();
  void SaveReceivedSysEx();
  void SaveSettings() const;

 signals:
  void pauseChanged();
  void findRequested(MonitorPane* pane);
  void findNextRequested(MonitorPane* pane);

 private:
  void BuildMenu();
  void LoadSettings();
  void Render(const PaneRecord& r, ParameterDecoder& decoder, TimestampFormatter& stamps,
              std::vector<std::string>& lines) const;
  void RenderShort(int port, uint8_t status, uint8_t d1, uint8_t d2, std::string_view name, bool received,
                   MonitorClock::time_point when, ParameterDecoder& decoder, TimestampFormatter& stamps,
                   std::vector<std::string>& lines) const;
  void Stamp(std::vector<std::string>& lines, size_t from, MonitorClock::time_point when,
             TimestampFormatter& stamps) const;
  uint16_t NameIndex(std::string_view name);

  MonitorView* pane_;
  QString prefix_;
  bool receive_;
  QMenu* menu_ = nullptr;
  MessageKindSet shown_;
  ParameterDecoder decoder_;
  mutable TimestampFormatter stamps_;
  PaneLineLimit limit_;
  std::deque<PaneRecord> waiting_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, uint16_t> nameIndex_;
  ReceivedSysExStore sysex_;
  bool loading_ = false;
};

}  // namespace quillon
