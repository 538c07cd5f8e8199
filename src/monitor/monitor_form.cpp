#include "monitor/monitor_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "platform/window_placement.h"
#include "ui/anchors.h"
#include "ui/app_settings.h"

namespace quillon {

namespace {

// Posted to the monitor when received lines wait in the queue.
const QEvent::Type kIncomingEvent = static_cast<QEvent::Type>(QEvent::User + 20);

QFont PixelFont(const QString& family, int pixels) {
  QFont f(family);
  f.setPixelSize(pixels);
  return f;
}

QPlainTextEdit* MakePane(QWidget* parent, const char* name) {
  auto* pane = new QPlainTextEdit(parent);
  pane->setObjectName(QString::fromLatin1(name));
  QFont font = PixelFont(QStringLiteral("Consolas"), 12);
  font.setStyleHint(QFont::Monospace);
  pane->setFont(font);
  pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The panes grow for the life of the program: no undo history to keep.
  pane->setUndoRedoEnabled(false);
  return pane;
}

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

  nextSlice_ = new QTimer(this);
  nextSlice_->setSingleShot(true);
  nextSlice_->setInterval(0);
  connect(nextSlice_, &QTimer::timeout, this, [this] { DrainIncoming(); });

  FormCreate();
}

TForm3::~TForm3() { FormDestroy(); }

void TForm3::FormCreate() {
  std::optional<int> storedHeight;
  {
    AppSettings settings;
    QPoint at = pos();
    const auto top = settings.ReadInt(QStringLiteral("MonitorFormTop"));
    const auto left = settings.ReadInt(QStringLiteral("MonitorFormLeft"));
    if (top) at.setY(*top);
    if (left) at.setX(*left);
    // A stored place off every screen leaves the window where the window
    // system puts it, as without stored values.
    std::vector<platform::ScreenArea> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect r = screen->availableGeometry();
      screens.push_back({r.left(), r.top(), r.width(), r.height()});
    }
    if ((top || left) && platform::PlaceIsOnAScreen(at.x(), at.y(), frameGeometry().width(), screens)) move(at);
    storedHeight = settings.ReadInt(QStringLiteral("MonitorFormHeight"));
    if (storedHeight) resize(kClientWidth, std::max(*storedHeight, minimumHeight()));
  }

  Memo1->clear();
  Memo2->clear();
  AppendLines(Memo1, QStringList{QStringLiteral("### Welcome to Quillon!"),
                                 QStringLiteral("### Left: what arrives from the ticked MIDI inputs."),
                                 QStringLiteral("### Right: what is sent to the ticked MIDI outputs."),
                                 QString()});
  show();
  if (storedHeight) {
    // The outer height is stored; the frame is known once shown.
    const int h = *storedHeight;
    QMetaObject::invokeMethod(
        this,
        [this, h] {
          KeepMinimumOuterHeight();
          resize(width(), std::max(minimumHeight(), h - (frameGeometry().height() - height())));
        },
        Qt::QueuedConnection);
  }
}

void TForm3::FormDestroy() {
  AppSettings settings;
  settings.WriteInt(QStringLiteral("MonitorFormTop"), pos().y());
  settings.WriteInt(QStringLiteral("MonitorFormLeft"), pos().x());
  settings.WriteInt(QStringLiteral("MonitorFormHeight"), frameGeometry().height());
  settings.Sync();
}

void TForm3::KeepMinimumOuterHeight() {
  const int frame = frameGeometry().height() - height();
  setMinimumHeight(std::max(1, kMinOuterHeight - frame));
}

void TForm3::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  KeepMinimumOuterHeight();
}

void TForm3::closeEvent(QCloseEvent* e) {
  // The close box only hides the window.
  e->ignore();
  hide();
}

void TForm3::AppendLines(QPlainTextEdit* pane, const QStringList& lines) {
  if (lines.isEmpty()) return;
  QTextCursor cursor(pane->document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // An empty pane holds one empty line: the first line goes there.
  QString text;
  if (!pane->document()->isEmpty()) text.append(QLatin1Char('\n'));
  text.append(lines.join(QLatin1Char('\n')));
  cursor.insertText(text);
  cursor.endEditBlock();
  QScrollBar* bar = pane->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TForm3::AppendLines(QPlainTextEdit* pane, const std::vector<std::string>& lines) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& l : lines) list.append(QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size())));
  AppendLines(pane, list);
}

void TForm3::LogSent(int port, uint8_t status, uint8_t data1, uint8_t data2, const QString& name) {
  AppendLines(Memo2, QStringList{QString::fromStdString(FormatMessageLine(port, status, data1, data2, name.toStdString()))});
}

void TForm3::LogNotSent(int port, std::string_view reason) {
  AppendLines(Memo2, std::vector<std::string>{FormatNotSentLine(port, reason)});
}

void TForm3::LogNote(std::string_view text) {
  AppendLines(Memo2, std::vector<std::string>{"### " + std::string(text)});
}

void TForm3::WakeFromAnyThread() {
  auto* event = new QEvent(kIncomingEvent);
  // Publishes the event made on this thread to the GUI thread in a way the
  // thread checker can see (the hand-over inside Qt is not instrumented).
  posted_.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, event);
}

bool TForm3::DrainIncoming() {
  QElapsedTimer clock;
  clock.start();
  const auto budget = static_cast<double>(sliceBudget_.count());
  std::vector<IncomingEntry> entries;
  std::vector<std::string> lines;
  qint64 spent = 0;
  do {
    // One append for what the rest of the slice is expected to hold: the
    // pane's own work (scrolling, laying out the lines in view) comes once.
    const double chunksLeft = (budget - static_cast<double>(spent)) / (nsPerEntry_ * kChunkEntries);
    const size_t chunks =
        chunksLeft >= kMaxChunks ? kMaxChunks : std::max<size_t>(1, static_cast<size_t>(chunksLeft));
    entries.clear();
    if (!incoming_.Take(chunks * kChunkEntries, chunks * kChunkBytes, entries)) return false;
    lines.clear();
    for (const IncomingEntry& entry : entries) AppendEntryLines(entry, lines);
    AppendLines(Memo1, lines);
    const qint64 now = clock.nsecsElapsed();
    const double cost = static_cast<double>(now - spent) / static_cast<double>(entries.size());
    nsPerEntry_ = std::max(1.0, (nsPerEntry_ + cost) / 2);
    spent = now;
  } while (static_cast<double>(spent) < budget);
  // The wake-up is still pending: the driver's threads post none meanwhile.
  nextSlice_->start();
  return true;
}

bool TForm3::event(QEvent* e) {
  posted_.load(std::memory_order_acquire);
  if (e->type() == kIncomingEvent) {
    DrainIncoming();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace quillon
