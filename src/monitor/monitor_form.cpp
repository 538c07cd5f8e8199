/*
 * Builds the monitor window and feeds its two panes on the user-interface thread. A wake-up posted
 * from any thread reaches event(), which calls DrainIncoming(); that shows received messages for a
 * limited time and restarts a zero timer when the time runs out before the queue does. Sent
 * messages and notes skip the queue and go straight to the send pane. Messages kept during a pause
 * are shown by the same slices once the pane resumes, ahead of anything still in the queue.
 * FormCreate() reads placement, limits and find text from the settings, and FormDestroy() writes
 * the placement back.
 */
#include "monitor/monitor_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "monitor/line_limit.h"
#include "platform/window_placement.h"
#include "ui/anchors.h"
#include "ui/app_settings.h"
#include "ui/show_placed.h"

namespace quillon {

namespace {

// Posted to the monitor when received lines wait in the queue.
const QEvent::Type kIncomingEvent = static_cast<QEvent::Type>(QEvent::User + 20);

// Pixel sizes match the pixel rectangles the layout is given, so the text keeps its proportion to
// them whatever the font resolution.
QFont PixelFont(const QString& family, int pixels) {
  QFont f(family);
  f.setPixelSize(pixels);
  return f;
}

// The object name has to be set here, before a MonitorPane is built on the view, because the menu
// takes its own name from it.
MonitorView* MakePane(QWidget* parent, const char* name) {
  auto* pane = new MonitorView(parent);
  pane->setObjectName(QString::fromLatin1(name));
  QFont font = PixelFont(QStringLiteral("Consolas"), 12);
  // Where Consolas is not installed, the hint makes Qt choose another fixed-width font, which
  // keeps the columns of the lines aligned.
  font.setStyleHint(QFont::Monospace);
  pane->setFont(font);
  // Lines wrap at the pane's width.
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return pane;
}

// The font is set before the label is returned, since the caller places it by its sizeHint().
QLabel* MakeCaption(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(PixelFont(QStringLiteral("Arial"), 16));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(p);
  return label;
}

}  // namespace

// The order matters: the views come first, then the MonitorPane objects that wrap them, then the
// connections and shortcuts that use those. FormCreate() runs last, because it fills the panes and
// shows the window.
TForm3::TForm3(IncomingQueue& incoming, QWidget* parent) : QWidget(parent, Qt::Tool), incoming_(incoming) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("MIDI Monitor"));
  setFont(PixelFont(QStringLiteral("Arial"), 11));
  resize(kClientWidth, kDesignClientHeight);
  setFixedWidth(kClientWidth);
  setMinimumHeight(kDesignClientHeight);

  layout_ = new AnchorLayout(this, QSize(kClientWidth, kDesignClientHeight));
  Label1 = MakeCaption(this, "Label1", QStringLiteral("MIDI Receive"));
  // Captions size themselves to their text, as at least their design size.
  layout_->Place(Label1, QRect(8, 8, std::max(92, Label1->sizeHint().width()), 18));
  Label2 = MakeCaption(this, "Label2", QStringLiteral("MIDI Send"));
  layout_->Place(Label2, QRect(304, 8, std::max(72, Label2->sizeHint().width()), 18));
  Memo1 = MakePane(this, "Memo1");
  layout_->Place(Memo1, QRect(8, 31, 280, 322), akLeft | akTop | akBottom);
  Memo2 = MakePane(this, "Memo2");
  layout_->Place(Memo2, QRect(304, 31, 280, 322), akLeft | akTop | akBottom);
  // Each pane is read by the caption above it.
  Memo1->setAccessibleName(Label1->text());
  Label1->setBuddy(Memo1);
  Memo2->setAccessibleName(Label2->text());
  Label2->setBuddy(Memo2);

  // Single shot, so a slice has to ask for the next one; an idle window then costs no timer turns.
  nextSlice_ = new QTimer(this);
  nextSlice_->setSingleShot(true);
  nextSlice_->setInterval(0);
  connect(nextSlice_, &QTimer::timeout, this, [this] { DrainIncoming(); });

  // Both clocks are read once, side by side. Later changes of the system clock therefore do not
  // shift or reorder the times of received messages.
  systemMinusSteady_ = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::system_clock::now().time_since_epoch() - std::chrono::steady_clock::now().time_since_epoch());
  receive_ = new MonitorPane(Memo1, QStringLiteral("MonitorReceive"), true, this);
  send_ = new MonitorPane(Memo2, QStringLiteral("MonitorSend"), false, this);
  // Refreshes the waiting count in the title while a pane is paused, since a message that joins
  // the waiting ones sends no signal. UpdateCaption() starts and stops it.
  caption_ = new QTimer(this);
  caption_->setInterval(250);
  connect(caption_, &QTimer::timeout, this, &TForm3::UpdateCaption);
  // Clear() emits pauseChanged too, so this also runs when waiting messages are discarded. A slice
  // started with nothing to show ends at once.
  for (MonitorPane* pane : {receive_, send_}) {
    connect(pane, &MonitorPane::pauseChanged, this, [this] {
      UpdateCaption();
      // What waited is shown a slice at a time, as a backlog of the queue.
      if (!nextSlice_->isActive()) nextSlice_->start();
    });
    connect(pane, &MonitorPane::findRequested, this, &TForm3::ShowFind);
    connect(pane, &MonitorPane::findNextRequested, this, [this](MonitorPane* p) {
      if (findText_.isEmpty()) {
        ShowFind(p);
      } else {
        FindNextIn(p);
      }
    });
  }
  MakeShortcuts();
  UpdateCaption();  // a pane may start paused

  FormCreate();
}

TForm3::~TForm3() { FormDestroy(); }

void TForm3::FormCreate() {
  std::optional<int> storedHeight;
  std::optional<QPoint> placeAt;
  {
    AppSettings settings;
    QPoint at = pos();
    const auto top = settings.ReadInt(QStringLiteral("MonitorFormTop"));
    const auto left = settings.ReadInt(QStringLiteral("MonitorFormLeft"));
    // Each coordinate is optional: a missing one keeps the window's present value, and one stored
    // value is enough to try the place.
    if (top) at.setY(*top);
    if (left) at.setX(*left);
    // A stored place off every screen leaves the window where the window
    // system puts it, as without stored values.
    std::vector<platform::ScreenArea> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect r = screen->availableGeometry();
      screens.push_back({r.left(), r.top(), r.width(), r.height()});
    }
    if ((top || left) && platform::PlaceIsOnAScreen(at.x(), at.y(), frameGeometry().width(), screens)) placeAt = at;
    storedHeight = settings.ReadInt(QStringLiteral("MonitorFormHeight"));
    const auto maxLines = settings.ReadInt(QStringLiteral("MonitorMaxLines"));
    // A missing or negative value falls back to the default; zero is passed on as it stands. The
    // SysEx budget below follows the same rule.
    const size_t limit = maxLines && *maxLines >= 0 ? static_cast<size_t>(*maxLines) : PaneLineLimit::kDefaultMaxLines;
    receive_->SetMaxLines(limit);
    send_->SetMaxLines(limit);
    const auto sysExBytes = settings.ReadInt(QStringLiteral("MonitorSysExMaxBytes"));
    receive_->SetSysExMaxBytes(sysExBytes && *sysExBytes >= 0 ? static_cast<size_t>(*sysExBytes)
                                                              : ReceivedSysExStore::kDefaultMaxBytes);
    if (auto text = settings.ReadString(QStringLiteral("MonitorFindText"))) findText_ = *text;
    // The stored value is the outer height, so this first size is too tall by the frame. The
    // queued call at the end corrects it.
    if (storedHeight) resize(kClientWidth, std::max(*storedHeight, minimumHeight()));
  }

  Memo1->clear();
  Memo2->clear();
  // Append() is used rather than AddTextLines(), so the welcome carries no timestamp even when
  // timestamps were switched on by the settings.
  receive_->Append(QStringList{QStringLiteral("### Welcome to Quillon!"),
                                 QStringLiteral("### Left: what arrives from the ticked MIDI inputs."),
                                 QStringLiteral("### Right: what is sent to the ticked MIDI outputs."),
                                 QString()});
  ShowPlaced(*this, placeAt);
  if (storedHeight) {
    // The outer height is stored; the frame is known once shown.
    const int h = *storedHeight;
    // Queued so that it runs from the event loop after the window is shown; Qt drops the call if
    // the window is destroyed first. With a stored height of 500 and a frame of 39, the client
    // height becomes 461. The minimum is updated first because the resize reads it.
    QMetaObject::invokeMethod(
        this,
        [this, h] {
          KeepMinimumOuterHeight();
          resize(width(), std::max(minimumHeight(), h - (frameGeometry().height() - height())));
        },
        Qt::QueuedConnection);
  }
}

// Stores the frame's position and the outer height, the same measures FormCreate() reads back. It
// runs from the destructor body, while the QWidget base is still intact and can be asked for them.
void TForm3::FormDestroy() {
  AppSettings settings;
  settings.WriteInt(QStringLiteral("MonitorFormTop"), pos().y());
  settings.WriteInt(QStringLiteral("MonitorFormLeft"), pos().x());
  settings.WriteInt(QStringLiteral("MonitorFormHeight"), frameGeometry().height());
  settings.Sync();
}

// Turns the outer minimum into a client minimum: with a frame of 39 pixels, 400 - 39 = 361. The
// floor of 1 covers a frame taller than the whole outer minimum.
void TForm3::KeepMinimumOuterHeight() {
  const int frame = frameGeometry().height() - height();
  setMinimumHeight(std::max(1, kMinOuterHeight - frame));
}

// Done on every show, as the frame's size is not reliable before the window is on screen.
void TForm3::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  KeepMinimumOuterHeight();
}

void TForm3::closeEvent(QCloseEvent* e) {
  // The close box only hides the window.
  e->ignore();
  hide();
}

void TForm3::AppendLines(MonitorView* pane, const QStringList& lines) {
  if (lines.isEmpty()) return;
  std::vector<std::string> list;
  list.reserve(static_cast<size_t>(lines.size()));
  for (const QString& l : lines) list.push_back(l.toStdString());
  AppendLines(pane, list);
}

// Static, so the window is found through the view's parent. A view that belongs to a TForm3 goes
// through its MonitorPane, which applies pause, timestamps and the line cap; any other view gets
// the lines directly.
void TForm3::AppendLines(MonitorView* pane, const std::vector<std::string>& lines) {
  auto* form = qobject_cast<TForm3*>(pane->parentWidget());
  MonitorPane* target = nullptr;
  if (form) target = pane == form->Memo2 ? form->send_ : pane == form->Memo1 ? form->receive_ : nullptr;
  if (target == nullptr) {
    pane->AppendLines(lines);
    return;
  }
  target->AddTextLines(lines);
}

void TForm3::LogSent(int port, uint8_t status, uint8_t data1, uint8_t data2, const QString& name) {
  send_->AddSent(port, status, data1, data2, name.toStdString());
}

void TForm3::Sent(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) {
  send_->AddSent(port, status, data1, data2, name);
}

void TForm3::LogNotSent(int port, std::string_view reason) {
  send_->AddTextLines({FormatNotSentLine(port, reason)});
}

void TForm3::LogNote(std::string_view text) {
  AppendLines(Memo2, std::vector<std::string>{"### " + std::string(text)});
}

// postEvent() may be called from any thread and takes ownership of the event. No widget is touched
// here, as that is allowed on the user-interface thread only.
void TForm3::WakeFromAnyThread() {
  auto* event = new QEvent(kIncomingEvent);
  // Publishes the event made on this thread to the GUI thread in a way the
  // thread checker can see (the hand-over inside Qt is not instrumented).
  posted_.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, event);
}

// Shifts a steady-clock time onto the system clock's scale. With an offset of 1,000,000 s, an
// arrival at steady time 103 s becomes 1,000,103 s.
MonitorClock::time_point TForm3::ArrivalTime(std::chrono::steady_clock::time_point arrived) const {
  return MonitorClock::time_point(
      std::chrono::duration_cast<MonitorClock::duration>(arrived.time_since_epoch()) + systemMinusSteady_);
}

bool TForm3::DrainIncoming() {
  QElapsedTimer clock;
  clock.start();
  // Messages kept while a pane was paused are shown in longer slices: each
  // slice's own work (scrolling, laying out the lines in view, painting)
  // then takes a smaller share of a large backlog's time.
  const bool backlog = (!send_->paused() && send_->HasWaiting()) || (!receive_->paused() && receive_->HasWaiting());
  const auto budget = static_cast<double>(sliceBudget_.count()) * (backlog ? kBacklogSliceFactor : 1);
  std::vector<IncomingEntry> entries;
  std::vector<std::string> lines;
  qint64 spent = 0;
  // The budget is tested after the body, so even a budget of zero shows one chunk and the backlog
  // keeps shrinking.
  do {
    // One append for what the rest of the slice is expected to hold: the
    // pane's own work (scrolling, laying out the lines in view) comes once.
    const double chunksLeft = (budget - static_cast<double>(spent)) / (nsPerEntry_ * kChunkEntries);
    // At the initial 10,000 ns per entry a chunk of 32 costs 320,000 ns, so 8 ms allow 25 chunks,
    // or 800 entries. The cap is compared as a double before the cast, because a very large
    // quotient would not fit the integer type.
    const size_t chunks =
        chunksLeft >= kMaxChunks ? kMaxChunks : std::max<size_t>(1, static_cast<size_t>(chunksLeft));
    lines.clear();
    size_t taken = 0;
    // Messages kept while a pane was paused come first: the newer ones go
    // behind them until they are shown.
    MonitorPane* resumed = !send_->paused() && send_->HasWaiting()         ? send_
                           : !receive_->paused() && receive_->HasWaiting() ? receive_
                                                                            : nullptr;
    // While an unpaused pane has messages waiting, nothing is taken from the queue, so newer
    // entries stay there in order. The send pane's backlog is emptied before the receive pane's.
    if (resumed) {
      taken = resumed->TakeWaitingLines(chunks * kChunkEntries, lines);
      resumed->Append(lines);
    } else {
      entries.clear();
      // Nothing left: the timer stays off, and the next slice comes from a new wake-up or a pause
      // change.
      if (!incoming_.Take(chunks * kChunkEntries, chunks * kChunkBytes, entries)) return false;
      // std::move() only casts and the parameter is a reference, so entry.arrived is still intact
      // when ArrivalTime() reads it, whichever argument is evaluated first.
      for (IncomingEntry& entry : entries) receive_->AddReceived(std::move(entry), ArrivalTime(entry.arrived), lines);
      receive_->Append(lines);
      taken = entries.size();
    }
    const qint64 now = clock.nsecsElapsed();
    // The cost includes the append, spread over the entries taken. Averaging it half and half with
    // the old estimate damps outliers: 10,000 and then 2,000 give 6,000. The floor of 1 keeps the
    // division above away from zero.
    const double cost = static_cast<double>(now - spent) / static_cast<double>(std::max<size_t>(1, taken));
    nsPerEntry_ = std::max(1.0, (nsPerEntry_ + cost) / 2);
    spent = now;
  } while (static_cast<double>(spent) < budget);
  // The wake-up is still pending: the driver's threads post none meanwhile.
  nextSlice_->start();
  return true;
}

// The focus may sit on a child of the view, hence the ancestor test. Focus in another window, such
// as the find dialog, counts as the receive pane.
MonitorPane* TForm3::FocusedPane() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == Memo2 || Memo2->isAncestorOf(focus)) ? send_ : receive_;
}

void TForm3::MakeShortcuts() {
  // The window's keys act on the pane with the focus (the receive pane when
  // neither has it).
  const std::pair<QKeySequence, QAction* MonitorPane::*> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_C), &MonitorPane::copyAction},
      {QKeySequence(Qt::CTRL | Qt::Key_A), &MonitorPane::selectAllAction},
      {QKeySequence(Qt::CTRL | Qt::Key_F), &MonitorPane::findAction},
      {QKeySequence(Qt::Key_F3), &MonitorPane::findNextAction},
      {QKeySequence(Qt::CTRL | Qt::Key_L), &MonitorPane::clearAction},
      {QKeySequence(Qt::CTRL | Qt::Key_S), &MonitorPane::saveAsAction},
      {QKeySequence(Qt::CTRL | Qt::Key_P), &MonitorPane::pauseAction},
      {QKeySequence(Qt::CTRL | Qt::Key_T), &MonitorPane::timestampsAction},
  };
  for (const auto& [sequence, action] : keys) {
    auto* shortcut = new QShortcut(sequence, this);
    // The pane is looked up when the key is pressed, not here, so one shortcut serves both panes.
    // Triggering the menu's own action keeps key and menu entry identical in effect.
    connect(shortcut, &QShortcut::activated, this, [this, member = action] { (FocusedPane()->*member)->trigger(); });
  }
}

// The dialog is made once and reused. Each call points it at the pane that asked, so its button
// searches that pane until the other one asks.
void TForm3::ShowFind(MonitorPane* pane) {
  findPane_ = pane;
  if (FindDialog == nullptr) {
    FindDialog = new QDialog(this);
    FindDialog->setObjectName(QStringLiteral("FindDialog"));
    FindDialog->setWindowTitle(QStringLiteral("Find"));
    auto* row = new QHBoxLayout(FindDialog);
    FindText = new QLineEdit(FindDialog);
    FindText->setObjectName(QStringLiteral("FindText"));
    auto* next = new QPushButton(QStringLiteral("Find Next"), FindDialog);
    next->setObjectName(QStringLiteral("FindNextButton"));
    next->setDefault(true);
    row->addWidget(FindText);
    row->addWidget(next);
    // Typed text takes effect only on this click; until then F3 goes on searching for the previous
    // text.
    connect(next, &QPushButton::clicked, this, [this] {
      findText_ = FindText->text();
      AppSettings settings;
      settings.WriteString(QStringLiteral("MonitorFindText"), findText_);
      if (findPane_ != nullptr) FindNextIn(findPane_);
    });
  }
  FindText->setText(findText_);
  FindText->selectAll();
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
  FindText->setFocus();
}

// An empty find text returns without a beep, as there was no search that could fail.
bool TForm3::FindNextIn(MonitorPane* pane) {
  if (findText_.isEmpty()) return false;
  // Past the last occurrence the search goes on from the beginning.
  if (pane->pane()->FindNext(findText_)) return true;
  QApplication::beep();
  return false;
}

// Only paused panes are counted; a resumed pane that is still catching up adds nothing. With the
// receive pane paused at 120 and the send pane running, the title says "paused, 120 waiting".
void TForm3::UpdateCaption() {
  size_t waiting = 0;
  bool paused = false;
  for (const MonitorPane* pane : {receive_, send_}) {
    if (pane->paused()) {
      paused = true;
      waiting += pane->waiting();
    }
  }
  if (!paused) {
    caption_->stop();
    setWindowTitle(QStringLiteral("MIDI Monitor"));
    return;
  }
  setWindowTitle(QStringLiteral("MIDI Monitor (paused, %1 waiting)").arg(waiting));
  // Restarting a running timer would put off its next tick, so it is left alone.
  if (!caption_->isActive()) caption_->start();
}

bool TForm3::event(QEvent* e) {
  // Pairs with the release in WakeFromAnyThread(), making what the posting thread wrote before it
  // visible here. The value itself is not needed.
  posted_.load(std::memory_order_acquire);
  if (e->type() == kIncomingEvent) {
    DrainIncoming();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace quillon
