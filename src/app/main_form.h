#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ui/anchors.h"
#include "ui/error_report.h"
#include "platform/errors.h"
#include "midi/midi_ports.h"
#include "routing/port_router.h"
#include "ui/file_dialog.h"
#include "editors/panel_label.h"
#include "tools/key_button.h"
#include "table/param_table.h"
#include "table/string_grid.h"
#include "table/transmission.h"
#include "verify/verify_csv.h"

namespace quillon {

class TForm2;
class TForm3;
class BenchActions;
class MainFormBenchHost;
class SweepDialog;
class VerifyWindow;
class LinkTestHost;
class LinkTestWindow;

// The main window: the parameter table, the port lists, the tool controls,
// the menus and the status bar. It owns the table's records and the
// program's settings of its own.
class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 902;
  static constexpr int kClientHeight = 721;  // below the menu bar
  static constexpr int kDesignLeft = 229;
  static constexpr int kDesignTop = 180;
  static constexpr int kStatusBarHeight = 22;
  static constexpr int kGridDesignHeight = 576;
  static inline const char* kDefaultTableFile = "gm_ccvals.csv";

  // Runs the start-up sequence (FormCreate). A start table (from the
  // command line) is opened instead of the last table.
  explicit TForm1(QWidget* parent = nullptr, const QString& startTable = QString());
  // Runs the shut-down sequence (FormDestroy).
  ~TForm1() override;

  // The table state.
  SgItems sg_items;
  int ActiveRow = 0;
  bool RepaintPending = false;
  QString CurrentTableFile;

  // Controls, named as the program's documentation names them.
  QWidget* Client = nullptr;  // the client area below the menu bar
  StringGrid* StringGrid1 = nullptr;
  QComboBox* ComboBoxSendType = nullptr;
  QSlider* TrackBar1 = nullptr;
  QComboBox* ComboBoxEditType = nullptr;
  std::array<QCheckBox*, 8> CheckBit{};
  PanelLabel* TabPanel = nullptr;
  QLabel* Label22 = nullptr;
  QListWidget* lbxInputDevices = nullptr;
  QPushButton* MidiDeviceRefresh = nullptr;
  QLabel* Label26 = nullptr;
  QListWidget* lbxOutputDevices = nullptr;
  QLabel* LabelParamNumber = nullptr;
  QLabel* LabelHelpText = nullptr;
  QLabel* Label25 = nullptr;
  QComboBox* ComboBoxCCch = nullptr;
  QComboBox* ComboBoxPrgmChange = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* EditSysExRaw = nullptr;
  QLabel* Label36 = nullptr;
  QPushButton* BtnSenSysExRaw = nullptr;
  QFrame* Panel1 = nullptr;
  QStatusBar* StatusBar = nullptr;
  QTimer* Timer1 = nullptr;
  FileDialog OpenDialog1{FileDialog::Open, QStringLiteral("CSV|*.csv|TEXT|*.txt")};
  FileDialog SaveDialog1{FileDialog::Save, QStringLiteral("CSV|*.csv|TEXT|*.txt")};
  FileDialog SaveDialog2{FileDialog::Save, QStringLiteral("Header file|*.h|TEXT|*.txt")};
  FileDialog ImportDialog1{FileDialog::Open, QStringLiteral("CSV|*.csv")};
  FileDialog ExportDialog1{FileDialog::Save, QStringLiteral("CSV|*.csv")};

  // Menu items.
  QAction* OpenCCTable1 = nullptr;
  QAction* ImportDeviceMap1 = nullptr;
  QAction* ExportDeviceMap1 = nullptr;
  QAction* SaveCCTable1 = nullptr;
  QAction* SaveAsC1 = nullptr;
  QAction* Quit1 = nullptr;
  QAction* NRPNCalculator1 = nullptr;
  QAction* MonitorWindow1 = nullptr;
  QAction* SendAllCCs1 = nullptr;
  QAction* SendMidiOxFile1 = nullptr;
  // Tools > Send RPN Null (a check mark, kept in the settings, off by
  // default).
  QAction* SendRpnNull1 = nullptr;
  QAction* FullKeyboardAccess1 = nullptr;

  // The program's MIDI traffic: the ticked ports, the fan-out of what is
  // sent and the hand-over of what arrives.
  PortRouter& Router() { return *fRouter; }
  // The monitor window, once it exists: it drains the incoming messages and
  // shows the send log.
  void SetMonitor(TForm3* monitor);
  TForm3* Monitor() const { return fMonitor; }
  IncomingQueue& IncomingLines() { return fRouter->Incoming(); }

  // Port selection.
  void SetupDevices();
  void CloseCheckedPorts();
  void lbxInputDevicesClickCheck(int item);
  void lbxOutputDevicesClickCheck(int item);
  void MidiDeviceRefreshClick();
  bool OutputTicked(int index) const;

  // The end of the program, before any window goes: the ticked ports are
  // closed and no received line reaches the monitor any more.
  void PrepareEnd();

  // Transmission: the base channel (0..15) of the chooser, the one road of
  // a value change to the wire, and the whole table.
  int BaseChannel() const;
  // How rows go out: the base channel, and the RPN null after an RPN or
  // NRPN setting when Tools > Send RPN Null is on.
  RowSending Sending() const { return RowSending(BaseChannel(), SendRpnNull1 && SendRpnNull1->isChecked()); }
  void SetRowValue(int row, int32_t value);
  void SendRow(int row);
  void BtnSendAllClick();
  OutputFanOut& Outputs() { return *fRouter; }

  // The editors of the active row.
  void StringGrid1TopLeftChanged();
  QRect CellRect(int col, int row) const;  // in the client area
  void PlaceComboBox(QComboBox* box, QRect cell, int index);
  void PlaceTrackBar(QRect cell, QSlider* bar, int value, int maximum, bool fourteenBit);
  void PlaceBitBoxes(QRect cell);
  void HideBitBoxes();
  void SetBitBoxes(int value);
  void SetPanelState(bool on);
  // "Value 127: On" in the status bar while the active row's value lies in
  // a range its help text's usage note labels.
  void ShowValueLabel();

  // Writes the text of an open cell editor into its cell; the row's record
  // takes the typed number and, with `withValue`, the typed value, as when
  // the row is left. Without it a typed value gives way to the record's
  // (the value editors set the value themselves).
  void CommitCellEditor(bool withValue = true);

  // Their input handling.
  void StringGrid1KeyDown();
  void ComboBoxSendTypeChange();
  void ComboBoxEditTypeChange();
  void TrackBar1Change();
  void TabPanelMouseDown();
  void TabPanelMouseUp();
  void CheckBitClick();
  // Waits at least `ms` milliseconds while the window goes on handling
  // events; correct across the wrap of the tick count.
  static void DelayWithMessages(uint32_t ms);

  // The on-screen keyboard and the program chooser.
  QCheckBox* CheckBox25 = nullptr;
  QLabel* Label20 = nullptr;
  QLabel* LabelCstart = nullptr;
  QLabel* LabeC2 = nullptr;
  QLabel* Label28 = nullptr;
  QComboBox* ComboBoxKBch = nullptr;
  QLabel* Label27 = nullptr;
  QScrollBar* ScrollOctave = nullptr;
  QLabel* Label34 = nullptr;
  QScrollBar* ScrollBarDyn = nullptr;
  std::vector<KeyButton*> Keys;  // the 24 keys, from the lowest
  KeyButton* Key(const char* name) const;
  void Button1MouseEnter(KeyButton* key);
  void Button1MouseLeave(KeyButton* key);
  // Space or Enter on a key: its note on while held, off when let go
  // (unless notes are permanent), the note it began with even when the
  // octave changed meanwhile.
  void KeyDownPlay(KeyButton* key);
  void KeyUpPlay(KeyButton* key);
  // The arrow keys move the focus among the keys (the one with the focus
  // is the keyboard's place in the Tab order).
  void StepKey(KeyButton* from, int by);
  void CheckBox25Click();
  void ScrollOctaveChange();
  void ComboBoxPrgmChangeChange();
  int NoteOf(const KeyButton* key) const;
  void SendNote(int offset, int note, int velocity);
  void SendProgramChange(int offset, int program);

  // The raw SysEx sender.
  void BtnSenSysExRawClick();

  // The NRPN calculator window, once it exists, and what it writes into the
  // active row's number cell.
  void SetCalculator(TForm2* calculator) { fCalculator = calculator; }
  void BtnNRPNcalcClick();
  void SetActiveRowNumberText(const QString& text);

  // The header export and the replay of a MIDI-OX monitor log.
  void BtnSaveAsHClick();
  void BitBtn2Click();

  // Sends the messages of a SysEx file (.syx) to every ticked output, with
  // a pause between them: the setting "SysExFilePauseMs", else 20 ms.
  QAction* SendSysExFile1 = nullptr;
  static inline const char* kSysExFilePauseSetting = "SysExFilePauseMs";
  static constexpr int kDefaultSysExFilePauseMs = 20;
  static int SysExFilePauseMs();
  void SendSysExFileClick();

  // Row commands: the grid's context menu.
  QMenu* PopupMenuSG = nullptr;
  QAction* InsertRowBefore = nullptr;
  QAction* Insertrowafter = nullptr;
  QAction* DeleteRow1 = nullptr;
  QAction* SortbyCC1 = nullptr;
  void StringGrid1MouseDown(QPoint viewportPos);
  void InsertRowBeforeClick();
  void InsertrowafterClick();
  void DeleteRow1Click();
  void SortbyCC1Click();

  // The test bench (main_form_bench.cpp): Tools > Verify Table... and the
  // grid's Verify Row, Sweep Value... and Learn from Input.
  QAction* VerifyTable1 = nullptr;
  QAction* VerifyRow1 = nullptr;
  QAction* SweepValue1 = nullptr;
  QAction* LearnFromInput1 = nullptr;
  void VerifyTableClick();
  void VerifyRowClick();
  void SweepValueClick();
  void LearnFromInputClick();
  // The "Verify Table" window and the "Sweep Value" dialog, once made.
  VerifyWindow* VerifyResults() const;
  SweepDialog* SweepWindow() const;
  bool Verifying() const;
  bool Sweeping() const;
  bool Learning() const;
  BenchActions& Bench() { return *fBench; }

  // Tools > Link Test... (main_form_linktest.cpp): the "Link Test" window,
  // made on first use; a run under way stops before the router closes.
  QAction* LinkTest1 = nullptr;
  void LinkTestClick();
  LinkTestWindow* LinkTestResults() const;
  void StopLinkTest();

  // Handlers.
  void BtnOpenFileClick();
  void BtnSaveFileClick();
  // File > Import Device Map... (main_form_import.cpp): a table made of a
  // device map replaces the table; the map itself is never written.
  void ImportDeviceMapClick();
  // File > Export Device Map...: the table in the map's schema (manufacturer
  // and device asked first, proposed from the last import), with the
  // verdicts of the last verify run of this table when wanted.
  void ExportDeviceMapClick();
  // A verify run of the table ended: its verdicts, for the export.
  void VerifyEnded(const std::vector<VerifyRowResult>& results);
  void Quit1Click();
  void MonitorWindow1Click();
  void Timer1Timer();

  // Parses every row into sg_items, asks for a repaint and makes row 1,
  // column 3 the current cell. `made`, when given, are the records of the
  // grid's rows already made (by an import) and become sg_items.
  void RebuildItems(SgItems* made = nullptr);

  // The lock that serialises the hand-over of incoming MIDI data.
  std::mutex& CriticalSection() { return fRouter->OrderLock(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void FormCreate(const QString& startTable);
  // Loads a table at start; false (after saying why) when it could not be read.
  bool LoadStartTable(const QString& file, bool reportMissing);
  // The outer height to open with for a stored one: the stored height when
  // the window is usable at it and it fits its screen, else the design
  // height.
  int OpeningHeight(int stored, int designInner) const;
  void FormDestroy();
  void SetCaptionFromTable();
  void StringGrid1SelectCell(int col, int row);

  // The table file that Open and Save propose: the one named at start-up
  // or last opened (a refused Open or a save under another name keeps it).
  QString fTableProposal;
  AnchorLayout* layout_ = nullptr;
  std::unique_ptr<PortRouter> fRouter;
  TForm3* fMonitor = nullptr;
  TForm2* fCalculator = nullptr;
  bool fFillingPortLists = false;
  bool fValueLabelShown = false;
  // The manufacturer and device of the last imported map, and the last
  // verify run of the table (forgotten when the rows change).
  QString fMapManufacturer, fMapDevice;
  std::vector<VerifyRowResult> fLastVerify;
  QString fLastVerifyDate;
  void OnPortItemChanged(QListWidget* list, QListWidgetItem* item);
  void CreateEditorConnections();
  void CreateRowCommands();
  void CreateKeyboard();
  // Screen readers and the keyboard (main_form_access.cpp): names, values,
  // descriptions, which controls take the focus and in which order, and the
  // menus' accelerators.
  void CreateAccessibility();
  void ApplyKeyboardAccess(bool full);
  // The editors named after the active row's parameter; the red number and
  // the help text as their description.
  void DescribeActiveRow();
  // Each key named with its note at the octave shown ("C 60").
  void NameKeys();
  std::map<const KeyButton*, int> fKeyNotes;
  void CreateBenchCommands(QMenu* tools);
  // The test bench's view of the window.
  std::unique_ptr<MainFormBenchHost> fBenchLink;
  std::unique_ptr<BenchActions> fBench;
  void CreateLinkTestCommand(QMenu* tools);
  // The Link Test's view of the window, and its window; declared after the
  // router, so they go before it.
  std::unique_ptr<LinkTestHost> fLinkTestHost;
  std::unique_ptr<LinkTestWindow> fLinkTest;
  // Runs a handler; an error it raises is shown and the program goes on.
  template <typename Fn>
  void Guarded(Fn&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      ReportError(QString::fromUtf8(e.what()), this);
    }
  }

  // The port layer's notifications arrive as posted events that the window
  // takes no action on. At most one of each kind waits in the queue, so a
  // flood of incoming messages does not flood the event queue.
  static void PostNotification(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
  std::array<std::atomic<bool>, 4> fNotificationPending{};
  std::atomic<uint64_t> fPosted{0};
  MessagePoster fPoster{&TForm1::PostNotification, this};

 public:
  // Notifications received so far, by kind (WM_USER+1 .. +4).
  std::array<int, 4> NotificationsSeen{};
};

}  // namespace quillon
