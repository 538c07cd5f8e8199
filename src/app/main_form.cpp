#include "app/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>
#include <limits>
#include <QMenuBar>
#include <QScreen>

#include "app/main_form_bench.h"
#include "app/start_table.h"
#include "linktest_window/link_test_host.h"
#include "linktest_window/link_test_window.h"
#include "verify/bench_actions.h"
#include "ui/accessible_widgets.h"
#include "ui/app_settings.h"
#include "ui/widgets.h"
#include "ui/error_report.h"
#include "ui/show_placed.h"
#include "editors/cell_painter.h"
#include "monitor/monitor_form.h"
#include "platform/errors.h"
#include "platform/window_placement.h"
#include "table/table_file.h"
#include "tools/gm_programs.h"

namespace quillon {

namespace {

// The screens' areas that windows may take (without task bars and docks).
std::vector<platform::ScreenArea> AvailableScreenAreas() {
  std::vector<platform::ScreenArea> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->availableGeometry();
    areas.push_back({r.left(), r.top(), r.width(), r.height()});
  }
  return areas;
}

}  // namespace

TForm1::TForm1(QWidget* parent, const QString& startTable) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quillon"));
  // The router, with the lock that orders the hand-over of incoming data,
  // exists before any port can be opened; it enumerates nothing yet.
  fRouter = std::make_unique<PortRouter>();
  setFont(PixelFont(QStringLiteral("Arial"), 11));
  CreateControls();
  CreateMenus();
  // The window's layout gives the menu bar its height for the window's
  // width, which some styles (Windows') make a pixel more than its size
  // hint: that height keeps the client area below it at the design.
  const int menuHeight = menuBar()->heightForWidth(kClientWidth);
  resize(kClientWidth, (menuHeight >= 0 ? menuHeight : menuBar()->sizeHint().height()) + kClientHeight);
  move(kDesignLeft, kDesignTop);
  FormCreate(startTable);
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::CreateControls() {
  Client = new QWidget(this);
  Client->setObjectName(QStringLiteral("Client"));
  setCentralWidget(Client);
  const QSize clientDesign(kClientWidth, kClientHeight - kStatusBarHeight);
  Client->resize(clientDesign);
  layout_ = new AnchorLayout(Client, clientDesign);

  auto label = [this](const char* name, const QString& text, QPoint at) {
    auto* l = new QLabel(text, Client);
    l->setObjectName(QString::fromLatin1(name));
    layout_->Place(l, QRect(at, l->sizeHint()));
    return l;
  };

  StringGrid1 = new StringGrid(Client);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->setFont(PixelFont(QStringLiteral("Tahoma"), 13));
  StringGrid1->horizontalHeader()->setFont(PixelFont(QStringLiteral("Tahoma"), 13, true));
  StringGrid1->setStatusTip(QStringLiteral(
      "CC#, RPN# or NRPN#: $XX or $XXXX = hex value, otherwise decimal. Increment send channel by 1, 2 or 3 "
      "with CC+1, CC+2, CC+3."));
  layout_->Place(StringGrid1, QRect(8, 8, 597, kGridDesignHeight), akLeft | akTop | akBottom);
  StyleHeader(StringGrid1);
  StringGrid1->setItemDelegate(new CellPainter(GridSource(sg_items, ActiveRow, *StringGrid1), StringGrid1));
  connect(StringGrid1, &StringGrid::CellSelected, this, &TForm1::StringGrid1SelectCell);

  // The editors laid over the active row; hidden until a row is placed.
  QStringList sendTypes;
  for (auto t : kSendTypeTexts) sendTypes << QString::fromLatin1(t.data(), static_cast<int>(t.size()));
  ComboBoxSendType = MakeDropDownList(Client, sendTypes);
  ComboBoxSendType->setObjectName(QStringLiteral("ComboBoxSendType"));
  const QString sendTypeHint = QStringLiteral(
      "MIDI send parameter type (CC on Base Channel, CC on Base Channel+1..+3, RPN or NRPN)");
  ComboBoxSendType->setStatusTip(sendTypeHint);
  ComboBoxSendType->setToolTip(sendTypeHint);
  ComboBoxSendType->setGeometry(8, 108, 53, 21);
  ComboBoxSendType->hide();

  TrackBar1 = new QSlider(Qt::Horizontal, Client);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  TrackBar1->setRange(0, 255);
  TrackBar1->setSingleStep(2);
  TrackBar1->setPageStep(16);
  TrackBar1->setTickInterval(16);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setStatusTip(QStringLiteral("Drag to change value"));
  TrackBar1->setGeometry(323, 108, 145, 37);
  TrackBar1->hide();

  QStringList editTypes;
  for (auto t : kEditTypeTexts) editTypes << QString::fromLatin1(t.data(), static_cast<int>(t.size()));
  ComboBoxEditType = MakeDropDownList(Client, editTypes);
  ComboBoxEditType->setObjectName(QStringLiteral("ComboBoxEditType"));
  ComboBoxEditType->setStatusTip(QStringLiteral("Type of control displayed in table "));
  ComboBoxEditType->setGeometry(326, 151, 127, 21);
  ComboBoxEditType->hide();

  static const int kBitLefts[8] = {499, 476, 451, 426, 401, 376, 351, 328};
  static const char* kBitHints[8] = {"Bit 0 (value +1, LSB)", "Bit 1 (value +2)",  "Bit 2 (value +4)",
                                     "Bit 3 (value +8)",      "Bit 4 (value +16)", "Bit 5 (value +32)",
                                     "Bit 6 (value +64, MSB)", "Bit not used in MIDI data"};
  for (int b = 0; b < 8; ++b) {
    CheckBit[b] = new QCheckBox(Client);
    CheckBit[b]->setObjectName(QStringLiteral("CheckBit%1").arg(b));
    CheckBit[b]->setStatusTip(QString::fromLatin1(kBitHints[b]));
    CheckBit[b]->setGeometry(kBitLefts[b], 196, 17, 16);
    CheckBit[b]->setFocusPolicy(Qt::NoFocus);
    CheckBit[b]->hide();
  }

  TabPanel = new PanelLabel(QStringLiteral("OFF"), Client);
  TabPanel->setObjectName(QStringLiteral("TabPanel"));
  TabPanel->setAlignment(Qt::AlignCenter);
  TabPanel->setAutoFillBackground(true);
  TabPanel->setFrameShape(QFrame::Panel);
  TabPanel->setFrameShadow(QFrame::Raised);
  {
    QPalette p = TabPanel->palette();
    p.setColor(QPalette::Window, QColor(0, 128, 0));
    p.setColor(QPalette::WindowText, QColor(255, 251, 240));
    TabPanel->setPalette(p);
    QFont f = font();
    f.setBold(true);
    TabPanel->setFont(f);
  }
  TabPanel->setStatusTip(QStringLiteral("Click to toggle value"));
  TabPanel->setGeometry(368, 232, 57, 20);
  TabPanel->hide();

  // Port lists: a tick opens the port, unticking closes it.
  Label22 = label("Label22", QStringLiteral("MIDI Input Devices:"), QPoint(624, 8));
  lbxInputDevices = new QListWidget(Client);
  lbxInputDevices->setObjectName(QStringLiteral("lbxInputDevices"));
  lbxInputDevices->setStatusTip(QStringLiteral("Select MIDI input device(s) to be monitored"));
  layout_->Place(lbxInputDevices, QRect(622, 26, 200, 136));
  MidiDeviceRefresh = new QPushButton(QStringLiteral("Refresh"), Client);
  MidiDeviceRefresh->setObjectName(QStringLiteral("MidiDeviceRefresh"));
  MidiDeviceRefresh->setStatusTip(QStringLiteral("Refresh list if device has been added or removed"));
  layout_->Place(MidiDeviceRefresh, QRect(828, 26, 56, 17));
  Label26 = label("Label26", QStringLiteral("MIDI Ouput Devices:"), QPoint(622, 176));
  lbxOutputDevices = new QListWidget(Client);
  lbxOutputDevices->setObjectName(QStringLiteral("lbxOutputDevices"));
  lbxOutputDevices->setStatusTip(QStringLiteral("Select MIDI output device(s) to send data to"));
  layout_->Place(lbxOutputDevices, QRect(622, 195, 200, 135));
  connect(lbxInputDevices, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { OnPortItemChanged(lbxInputDevices, item); });
  connect(lbxOutputDevices, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { OnPortItemChanged(lbxOutputDevices, item); });
  connect(MidiDeviceRefresh, &QPushButton::clicked, this, &TForm1::MidiDeviceRefreshClick);

  LabelParamNumber = new QLabel(QStringLiteral("0"), Client);
  LabelParamNumber->setObjectName(QStringLiteral("LabelParamNumber"));
  LabelParamNumber->setFont(PixelFont(QStringLiteral("Arial"), 21));
  SetTextColor(LabelParamNumber, Qt::red);
  layout_->Place(LabelParamNumber, QRect(619, 346, std::max(12, LabelParamNumber->sizeHint().width()), 24));

  LabelHelpText = new QLabel(QStringLiteral("Select a row to see its help text here."), Client);
  LabelHelpText->setObjectName(QStringLiteral("LabelHelpText"));
  LabelHelpText->setFont(PixelFont(QStringLiteral("Tahoma"), 13));
  LabelHelpText->setWordWrap(true);
  LabelHelpText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout_->Place(LabelHelpText, QRect(622, 376, 250, 57));

  Label25 = label("Label25", QStringLiteral("Base MIDI Channel:"), QPoint(624, 450));
  ComboBoxCCch = MakeDropDownList(Client, ChannelItems());
  ComboBoxCCch->setObjectName(QStringLiteral("ComboBoxCCch"));
  ComboBoxCCch->setStatusTip(QStringLiteral("MIDI channel for output of CC and Program changes"));
  layout_->Place(ComboBoxCCch, QRect(773, 447, 44, 21));

  QStringList programs;
  for (int i = 0; i < 128; ++i) programs << QString::fromStdString(GmProgramEntry(i));
  ComboBoxPrgmChange = MakeDropDownList(Client, programs);
  ComboBoxPrgmChange->setObjectName(QStringLiteral("ComboBoxPrgmChange"));
  ComboBoxPrgmChange->setStatusTip(QStringLiteral("Sends Program Change"));
  layout_->Place(ComboBoxPrgmChange, QRect(622, 472, 195, 21));
  connect(ComboBoxPrgmChange, &QComboBox::activated, this, [this] { ComboBoxPrgmChangeChange(); });

  Label1 = label("Label1", QStringLiteral("SysEx Data:"), QPoint(622, 515));
  EditSysExRaw = new QLineEdit(QStringLiteral("F0 00 20 04 00 00 F7"), Client);
  EditSysExRaw->setObjectName(QStringLiteral("EditSysExRaw"));
  // Any length: a line edit's default limit of 32767 characters would cut
  // a pasted SysEx dump silently.
  EditSysExRaw->setMaxLength(std::numeric_limits<int>::max());
  EditSysExRaw->setStatusTip(QStringLiteral("Enter SysEx Sequence as hex values; spaces will be removed"));
  layout_->Place(EditSysExRaw, QRect(622, 531, 253, 22));
  Label36 = new QLabel(QStringLiteral("(Hex values)"), Client);
  Label36->setObjectName(QStringLiteral("Label36"));
  Label36->setFont(PixelFont(QStringLiteral("Arial"), 10));
  layout_->Place(Label36, QRect(QPoint(624, 556), Label36->sizeHint()));
  BtnSenSysExRaw = new QPushButton(QStringLiteral("Send SysEx"), Client);
  BtnSenSysExRaw->setObjectName(QStringLiteral("BtnSenSysExRaw"));
  BtnSenSysExRaw->setFont(PixelFont(QStringLiteral("Arial"), 12, true));
  SetTextColor(BtnSenSysExRaw, Qt::red);
  BtnSenSysExRaw->setStatusTip(QStringLiteral("Send SysEx values (enter hexadecimal pairs)"));
  layout_->Place(BtnSenSysExRaw, QRect(797, 559, 78, 25));
  connect(BtnSenSysExRaw, &QPushButton::clicked, this, [this] { Guarded([this] { BtnSenSysExRawClick(); }); });

  // The on-screen keyboard region.
  Panel1 = new QFrame(Client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setFrameShadow(QFrame::Raised);
  layout_->Place(Panel1, QRect(8, 590, 888, 103), akLeft | akBottom);
  CreateKeyboard();

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setFixedHeight(kStatusBarHeight);
  setStatusBar(StatusBar);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(250);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();

  CreateEditorConnections();
  CreateRowCommands();
  CreateAccessibility();
}

void TForm1::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  OpenCCTable1 = file->addAction(QStringLiteral("Open CC Table..."), this, &TForm1::BtnOpenFileClick);
  OpenCCTable1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveCCTable1 = file->addAction(QStringLiteral("Save CC Table..."), this, &TForm1::BtnSaveFileClick);
  SaveCCTable1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAsC1 = file->addAction(QStringLiteral("Save as &C #define..."), this,
                             [this] { Guarded([this] { BtnSaveAsHClick(); }); });
  // Entries beyond the designed menu come after the designed ones.
  ImportDeviceMap1 = file->addAction(QStringLiteral("Import Device Map..."), this, &TForm1::ImportDeviceMapClick);
  ImportDeviceMap1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  ImportDeviceMap1->setStatusTip(
      QStringLiteral("Makes a table of a device map (CSV: one controller or NRPN parameter per line)"));
  ExportDeviceMap1 = file->addAction(QStringLiteral("E&xport Device Map..."), this,
                                     [this] { Guarded([this] { ExportDeviceMapClick(); }); });
  ExportDeviceMap1->setStatusTip(QStringLiteral("Writes the table as a device map of the open MIDI CC/NRPN dataset"));
  file->addSeparator();
  Quit1 = file->addAction(QStringLiteral("Quit"), this, &TForm1::Quit1Click);
  Quit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Ctrl+Q ends the program from the tool windows too.
  Quit1->setShortcutContext(Qt::ApplicationShortcut);

  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  NRPNCalculator1 = tools->addAction(QStringLiteral("NRPN Calculator"), this, &TForm1::BtnNRPNcalcClick);
  NRPNCalculator1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  MonitorWindow1 = tools->addAction(QStringLiteral("Monitor Window"), this, &TForm1::MonitorWindow1Click);
  MonitorWindow1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  tools->addSeparator();
  SendAllCCs1 = tools->addAction(QStringLiteral("Send all CCs"), this, [this] { Guarded([this] { BtnSendAllClick(); }); });
  SendAllCCs1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  SendAllCCs1->setShortcutContext(Qt::WindowShortcut);
  SendAllCCs1->setStatusTip(QStringLiteral("Send all CCs in list to MIDI out"));
  SendMidiOxFile1 = tools->addAction(QStringLiteral("Send MIDI-OX &Text File"), this,
                                     [this] { Guarded([this] { BitBtn2Click(); }); });
  SendMidiOxFile1->setStatusTip(
      QStringLiteral("Opens a MIDI-OX monitor output file and sends its data to the target device"));
  SendSysExFile1 = tools->addAction(QStringLiteral("Send SysE&x File..."), this,
                                    [this] { Guarded([this] { SendSysExFileClick(); }); });
  SendSysExFile1->setStatusTip(QStringLiteral("Opens a SysEx file (.syx) and sends its messages to the MIDI outputs"));
  CreateBenchCommands(tools);
  SendRpnNull1 = tools->addAction(QStringLiteral("Send RPN &Null"));
  SendRpnNull1->setObjectName(QStringLiteral("SendRpnNull1"));
  SendRpnNull1->setCheckable(true);
  SendRpnNull1->setChecked(AppSettings().ReadInt(QStringLiteral("SendRpnNull")).value_or(0) != 0);
  SendRpnNull1->setStatusTip(
      QStringLiteral("Ends every RPN and NRPN setting with the RPN null (101 = 127, 100 = 127)"));
  connect(SendRpnNull1, &QAction::toggled, this, [](bool on) {
    AppSettings settings;
    settings.WriteInt(QStringLiteral("SendRpnNull"), on ? 1 : 0);
  });
  FullKeyboardAccess1 = tools->addAction(QStringLiteral("Full &Keyboard Access"));
  FullKeyboardAccess1->setObjectName(QStringLiteral("FullKeyboardAccess1"));
  FullKeyboardAccess1->setCheckable(true);
  FullKeyboardAccess1->setChecked(AppSettings().ReadInt(QStringLiteral("FullKeyboardAccess")).value_or(0) != 0);
  FullKeyboardAccess1->setStatusTip(
      QStringLiteral("Tab also reaches the table, the drop-down lists, the bit boxes and the on/off panel"));
  connect(FullKeyboardAccess1, &QAction::toggled, this, [this](bool on) {
    ApplyKeyboardAccess(on);
    AppSettings settings;
    settings.WriteInt(QStringLiteral("FullKeyboardAccess"), on ? 1 : 0);
  });
  ApplyKeyboardAccess(FullKeyboardAccess1->isChecked());
  CreateLinkTestCommand(tools);
  // Entries without a shortcut are reached by a letter.
  AddAccelerators(file);
  AddAccelerators(tools);
  AddAccelerators(PopupMenuSG);
}

void TForm1::FormCreate(const QString& startTable) {
  CurrentTableFile = QString::fromLatin1(kDefaultTableFile);

  // Each value is taken only when present and of its type; the design
  // placement and the default table stay otherwise. A stored place where
  // the window could not be reached (off every screen) gives the design
  // place; a stored height at which the window is not usable or that does
  // not fit its screen gives the design height.
  const int designHeight = height();
  std::optional<int> storedHeight;
  QPoint at = pos();
  {
    AppSettings settings;
    if (auto top = settings.ReadInt(QStringLiteral("MainFormTop"))) at.setY(*top);
    if (auto left = settings.ReadInt(QStringLiteral("MainFormLeft"))) at.setX(*left);
    if (!platform::PlaceIsOnAScreen(at.x(), at.y(), frameGeometry().width(), AvailableScreenAreas())) {
      at = QPoint(kDesignLeft, kDesignTop);
    }
    storedHeight = settings.ReadInt(QStringLiteral("MainFormHeight"));
    if (storedHeight) resize(kClientWidth, OpeningHeight(*storedHeight, designHeight));
    if (auto table = settings.ReadString(QStringLiteral("LastCCtable"))) CurrentTableFile = *table;
  }

  SetMainWindowPoster(&fPoster);

  ShowPlaced(*this, at);
  SetupDevices();
  if (storedHeight) {
    // The frame is known only once the window is shown: keep the stored
    // outer height, not the inner one.
    const int h = *storedHeight;
    QMetaObject::invokeMethod(
        this, [this, h, designHeight] { resize(width(), OpeningHeight(h, designHeight)); }, Qt::QueuedConnection);
  }

  // A table named on the command line wins over the last one; when it
  // cannot be read, the program says why and goes on with the default table.
  const QString defaultTable = QString::fromLatin1(kDefaultTableFile);
  const QString exeDir = QCoreApplication::applicationDirPath();
  // The caption names each table before it is loaded, so that a load that
  // fails shows its message under the caption of the file it names.
  const auto load = [this](const QString& file, bool reportMissing) {
    OpenDialog1.FileName = file;
    setWindowTitle(QStringLiteral("Quillon [") + file + QLatin1Char(']'));
    return LoadStartTable(file, reportMissing);
  };
  bool loaded = false;
  if (!startTable.isEmpty()) {
    CurrentTableFile = startTable;
    loaded = load(startTable, true);
    if (!loaded) CurrentTableFile = defaultTable;
  }
  if (!loaded) {
    CurrentTableFile = ResolveStartTable(CurrentTableFile, defaultTable, exeDir);
    loaded = load(CurrentTableFile, false);
  }
  fTableProposal = CurrentTableFile;
  OpenDialog1.FileName = CurrentTableFile;
  setWindowTitle(QStringLiteral("Quillon [") + OpenDialog1.FileName + QLatin1Char(']'));
  if (!loaded) sg_items.assign(static_cast<size_t>(StringGrid1->RowCount()), t_sg_item{});
}

int TForm1::OpeningHeight(int stored, int designInner) const {
  // The title bar and borders; nothing before the window is shown.
  const int decoration = frameGeometry().height() - height();
  // Usable: the menu bar, the parts above and below the grid, and the
  // grid's frame, header and three rows.
  const int gridShowingThreeRows = 2 * StringGrid1->frameWidth() + StringGrid1->horizontalHeader()->height() +
                                   3 * StringGrid1->verticalHeader()->defaultSectionSize();
  const int usableInner = designInner - kGridDesignHeight + gridShowingThreeRows;
  const QScreen* on = screen();
  const int screenHeight = on ? on->availableGeometry().height() : std::numeric_limits<int>::max();
  if (!platform::StoredHeightFits(stored, decoration + usableInner, screenHeight)) return designInner;
  return stored - decoration;
}

bool TForm1::LoadStartTable(const QString& file, bool reportMissing) {
  // A name that is no readable file at start (missing, a folder) is like a
  // missing file: an empty table, and no message unless the user named it.
  const QFileInfo info(file);
  if (!reportMissing && !(info.isFile() && info.isReadable())) return false;
  try {
    StringGrid1->Model()->ReplaceGrid(ReadTableFile(file.toStdString()));
    RebuildItems();
    StringGrid1TopLeftChanged();
    return true;
  } catch (const Error& e) {
    ReportError(QString::fromUtf8(e.what()), this);
  }
  return false;
}

void TForm1::FormDestroy() {
  CloseCheckedPorts();
  SetMainWindowPoster(nullptr);

  AppSettings settings;
  settings.WriteInt(QStringLiteral("MainFormTop"), pos().y());
  settings.WriteInt(QStringLiteral("MainFormLeft"), pos().x());
  settings.WriteInt(QStringLiteral("MainFormHeight"), frameGeometry().height());
  settings.WriteString(QStringLiteral("LastCCtable"), CurrentTableFile);
  settings.Sync();
}

namespace {

// A port-layer notification as a posted event.
class NotificationEvent : public QEvent {
 public:
  static constexpr int kBase = QEvent::User + 1;
  NotificationEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
      : QEvent(static_cast<QEvent::Type>(kBase + static_cast<int>(message - WM_MIDI_DRIVER_ERROR))),
        message(message),
        wParam(wParam),
        lParam(lParam) {}
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

}  // namespace

void TForm1::PostNotification(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Any thread: posting an event is safe from everywhere.
  if (message < WM_MIDI_DRIVER_ERROR || message > WM_MIDI_LONG_ERROR) return;
  auto* self = static_cast<TForm1*>(context);
  if (self->fNotificationPending[message - WM_MIDI_DRIVER_ERROR].exchange(true)) return;
  auto* event = new NotificationEvent(message, wParam, lParam);
  // Publishes the event made on this thread to the GUI thread in a way the
  // thread checker can see (the hand-over inside Qt is not instrumented).
  self->fPosted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(self, event);
}

bool TForm1::event(QEvent* e) {
  fPosted.load(std::memory_order_acquire);
  const int kind = e->type() - NotificationEvent::kBase;
  if (kind >= 0 && kind < 4) {
    // The window takes no action on these.
    fNotificationPending[static_cast<size_t>(kind)].store(false);
    ++NotificationsSeen[static_cast<size_t>(kind)];
    return true;
  }
  return QMainWindow::event(e);
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  // Ends the event loop at once. quit() would first ask every window to
  // close, and the tool windows refuse (they only hide), which cancels it.
  QCoreApplication::exit(0);
}

void TForm1::SetCaptionFromTable() {
  setWindowTitle(QStringLiteral("Quillon [") + CurrentTableFile + QLatin1Char(']'));
}

void TForm1::RebuildItems(SgItems* made) {
  if (made && made->size() == static_cast<size_t>(StringGrid1->Model()->Grid().RowCount())) {
    sg_items = std::move(*made);
  } else {
    RebuildRecords(StringGrid1->Model()->Grid(), sg_items);
  }
  // The rows may be others now: a verify run's verdicts by row no longer
  // apply.
  fLastVerify.clear();
  RepaintPending = true;
  StringGrid1->SetRow(1);
  StringGrid1->SetCol(3);
}


void TForm1::BtnOpenFileClick() {
  OpenDialog1.Title = QStringLiteral("Open CC list file:");
  OpenDialog1.FilterIndex = 1;
  OpenDialog1.DefaultExt = QStringLiteral("*.csv");
  OpenDialog1.FileName = fTableProposal;
  if (!OpenDialog1.Execute(this)) return;

  // Read the whole file first: a file that cannot be loaded changes nothing.
  const QString path = OpenDialog1.FileName;
  TableGrid grid;
  try {
    grid = ReadTableFile(path.toStdString());
  } catch (const Error& e) {
    ReportError(QString::fromUtf8(e.what()), this);
    return;
  }
  CurrentTableFile = path;
  fTableProposal = path;
  StringGrid1->Model()->ReplaceGrid(std::move(grid));
  RebuildItems();
  StringGrid1TopLeftChanged();
  SetCaptionFromTable();
}

void TForm1::BtnSaveFileClick() {
  CommitCellEditor();
  SaveDialog1.Title = QStringLiteral("Save CC list file:");
  SaveDialog1.FilterIndex = 1;
  SaveDialog1.DefaultExt = QStringLiteral("*.csv");
  SaveDialog1.FileName = fTableProposal;
  if (!SaveDialog1.Execute(this)) return;

  // Only a table that is on disk becomes the current one: after a failed
  // save the caption and the file reopened at the next start stay.
  const QString path = SaveDialog1.FileName;
  try {
    SaveTable(StringGrid1->Model()->Grid(), path.toStdString());
  } catch (const Error& e) {
    ReportError(QString::fromUtf8(e.what()), this);
    return;
  }
  CurrentTableFile = path;
  SetCaptionFromTable();
}

void TForm1::Quit1Click() { close(); }

void TForm1::MonitorWindow1Click() {
  if (TForm3* monitor = Monitor()) {
    monitor->show();
    monitor->raise();
    monitor->activateWindow();
  }
}

void TForm1::SetMonitor(TForm3* monitor) {
  if (fMonitor) fRouter->Unsubscribe(fMonitor);
  fMonitor = monitor;
  if (monitor) {
    fRouter->Subscribe(monitor);
    // Driver's thread: one posted event per drain.
    fRouter->SetIncomingWake([monitor] { monitor->WakeFromAnyThread(); });
  } else {
    fRouter->SetIncomingWake({});
  }
}

void TForm1::PrepareEnd() {
  StopLinkTest();
  fRouter->Close();
  SetMonitor(nullptr);
}

}  // namespace quillon
