/*
 * Runs a Link Test from the window's own event loop, without a worker thread. StartClick checks
 * the choice, opens the ports that need it and builds the path and the run; Work then advances the
 * run in short slices, driven by a one-shot timer and by wake-ups from the input tap. ShowProgress
 * carries new lines and figures to the widgets. Finish takes the result and gives the ports back,
 * whether the run ended by itself, by Stop or by the window closing. After that the report and the
 * text can be taken from the stored result.
 */
#include "linktest_window/link_test_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "linktest/router_link_path.h"
#include "linktest_window/link_plots.h"
#include "linktest_window/link_report_files.h"
#include "linktest_window/link_test_host.h"
#include "platform/errors.h"
#include "routing/port_router.h"
#include "ui/error_report.h"

namespace quillon {

using namespace linktest;

namespace {

// How often the plots are drawn again while a run adds to them.
constexpr int kPlotEveryMs = 150;
// The longest the window waits before it looks at the run again, even when
// the run asks for a later call and nothing arrives.
constexpr int kLongestWaitMs = 50;

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// The chooser's names anew; the name chosen stays chosen where it still
// exists, else the first ticked port, else the first.
void Refill(QComboBox* box, const std::vector<std::string>& names, const std::function<bool(int)>& ticked) {
  // Read before clear(), which empties the current text as well.
  const QString chosen = box->currentText();
  box->clear();
  for (const std::string& n : names) box->addItem(Qs(n));
  int at = chosen.isEmpty() ? -1 : box->findText(chosen);
  for (int i = 0; at < 0 && i < box->count(); ++i) {
    if (ticked(i)) at = i;
  }
  // With no ports the index is -1, which StartClick refuses.
  box->setCurrentIndex(at < 0 ? (box->count() > 0 ? 0 : -1) : at);
}

}  // namespace

LinkTestWindow::LinkTestWindow(LinkTestHost& host, QWidget* parent) : QWidget(parent, Qt::Window), host_(host) {
  setObjectName(QStringLiteral("LinkTestWindow"));
  setWindowTitle(QStringLiteral("Link Test"));
  resize(860, 680);

  OutputChooser = new QComboBox(this);
  OutputChooser->setObjectName(QStringLiteral("LinkOutput"));
  OutputChooser->setToolTip(QStringLiteral("The output the test messages go to"));
  InputChooser = new QComboBox(this);
  InputChooser->setObjectName(QStringLiteral("LinkInput"));
  InputChooser->setToolTip(QStringLiteral("The input where what was sent should come back"));
  for (QComboBox* box : {OutputChooser, InputChooser}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumContentsLength(18);
  }
  Quick = new QCheckBox(QStringLiteral("Quick"), this);
  Quick->setObjectName(QStringLiteral("LinkQuick"));
  Quick->setToolTip(QStringLiteral("200 latency samples and SysEx up to 4 KiB"));
  Start = new QPushButton(QStringLiteral("Start"), this);
  Start->setObjectName(QStringLiteral("LinkStart"));
  Stop = new QPushButton(QStringLiteral("Stop"), this);
  Stop->setObjectName(QStringLiteral("LinkStop"));
  auto* top = new QHBoxLayout;
  // The labels name their choosers for screen readers.
  auto* outputLabel = new QLabel(QStringLiteral("Output:"), this);
  outputLabel->setBuddy(OutputChooser);
  OutputChooser->setAccessibleName(QStringLiteral("Output"));
  auto* inputLabel = new QLabel(QStringLiteral("Input:"), this);
  inputLabel->setBuddy(InputChooser);
  InputChooser->setAccessibleName(QStringLiteral("Input"));
  top->addWidget(outputLabel);
  top->addWidget(OutputChooser);
  top->addSpacing(8);
  top->addWidget(inputLabel);
  top->addWidget(InputChooser);
  top->addSpacing(8);
  top->addWidget(Quick);
  top->addStretch(1);
  top->addWidget(Start);
  top->addWidget(Stop);

  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("LinkProgress"));
  // A range of 0 to 0 would make Qt show a busy indicator, so the idle bar has a maximum of 1.
  Progress->setRange(0, 1);
  Progress->setValue(0);
  Progress->setFormat(QString());
  Progress->setAccessibleName(QStringLiteral("Progress"));
  Lines = new QPlainTextEdit(this);
  Lines->setObjectName(QStringLiteral("LinkLines"));
  Lines->setReadOnly(true);
  Lines->setAccessibleName(QStringLiteral("Link Test lines"));
  Lines->setLineWrapMode(QPlainTextEdit::NoWrap);
  Lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Lines->setMinimumHeight(120);
  Summary = new QLabel(this);
  Summary->setObjectName(QStringLiteral("LinkSummary"));
  Summary->setWordWrap(true);
  Summary->setAccessibleName(QStringLiteral("Summary"));
  Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = Summary->font();
  bold.setBold(true);
  Summary->setFont(bold);

  LatencyPlot = new LinkPlot(LinkPlot::Latency, this);
  RatePlot = new LinkPlot(LinkPlot::Rates, this);
  auto* plots = new QHBoxLayout;
  plots->addWidget(LatencyPlot, 1);
  plots->addWidget(RatePlot, 1);

  Status = new QLabel(this);
  Status->setObjectName(QStringLiteral("LinkStatus"));
  SaveReport = new QPushButton(QStringLiteral("Save Report..."), this);
  SaveReport->setObjectName(QStringLiteral("LinkSaveReport"));
  SaveReport->setToolTip(QStringLiteral("Writes the report as JSON and CSV, and the two plots as PNG beside it"));
  CopyAsText = new QPushButton(QStringLiteral("Copy as Text"), this);
  CopyAsText->setObjectName(QStringLiteral("LinkCopyAsText"));
  CopyAsText->setToolTip(QStringLiteral("Puts the lines and the summary on the clipboard"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Status, 1);
  bottom->addWidget(SaveReport);
  bottom->addWidget(CopyAsText);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Progress);
  layout->addWidget(Lines, 2);
  layout->addWidget(Summary);
  layout->addLayout(plots, 3);
  layout->addLayout(bottom);

  // Work sets the next wait itself at the end of each slice, so the timer must not repeat on its
  // own. The precise type matters because the waits are a few milliseconds to some tens.
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Guarded([this] { Work(); }); });
  connect(Start, &QPushButton::clicked, this, [this] { Guarded([this] { StartClick(); }); });
  connect(Stop, &QPushButton::clicked, this, [this] { Guarded([this] { StopClick(); }); });
  connect(SaveReport, &QPushButton::clicked, this, [this] { Guarded([this] { SaveReportClick(); }); });
  connect(CopyAsText, &QPushButton::clicked, this, [this] { Guarded([this] { CopyAsTextClick(); }); });
  UpdateButtons();
}

// A run still going is ended while the members are intact: the tap's wake-up holds this window's
// pointer and must be cleared before the window is gone.
LinkTestWindow::~LinkTestWindow() {
  if (run_) StopClick();
}

// The button handlers and the slices run through here, so an Error becomes a message to the user
// and does not escape into Qt's event loop. Other exception types pass through.
template <typename Fn>
void LinkTestWindow::Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    ReportError(QString::fromUtf8(e.what()), this);
  }
}

void LinkTestWindow::FillChoosers() {
  PortRouter& router = host_.Router();
  Refill(OutputChooser, router.OutputNames(), [&router](int i) { return router.Ticked(i); });
  Refill(InputChooser, router.InputNames(), [&router](int i) { return router.InputTicked(i); });
}

void LinkTestWindow::showEvent(QShowEvent* event) {
  // During a run the choosers are left alone, so they go on naming the ports under test.
  if (!run_) FillChoosers();
  QWidget::showEvent(event);
}

void LinkTestWindow::closeEvent(QCloseEvent* event) {
  // A closed window runs nothing: the ports go back as they were.
  StopClick();
  QWidget::closeEvent(event);
}

// Starts a run in three steps: checks that change no port, opening the ports, then building the
// run. Errors before the opening leave the ports as they were; those reported while opening undo
// what was opened so far.
void LinkTestWindow::StartClick() {
  if (run_) throw Error("The Link Test is running: stop it first.");
  PortRouter& router = host_.Router();
  // The tap serves one listener at a time, and the path built below would take it over.
  if (router.Listening()) {
    throw Error("Verify or Learn is listening at the inputs: start the Link Test when it has ended.");
  }
  const int out = OutputChooser->currentIndex();
  const int in = InputChooser->currentIndex();
  if (out < 0 || in < 0) {
    throw Error("The Link Test needs an output and an input, and the port lists hold none to choose.");
  }
  // The port lists may have been enumerated again since (Refresh).
  const std::vector<std::string> outputs = router.OutputNames(), inputs = router.InputNames();
  // An index alone is not enough: after a new enumeration the same position can hold another port.
  // Position and name must both still match, or the choosers are filled again and the user has to
  // choose anew.
  if (out >= static_cast<int>(outputs.size()) || Qs(outputs[static_cast<size_t>(out)]) != OutputChooser->currentText() ||
      in >= static_cast<int>(inputs.size()) || Qs(inputs[static_cast<size_t>(in)]) != InputChooser->currentText()) {
    FillChoosers();
    throw Error("The port lists have changed: choose the output and the input again.");
  }
  output_ = outputs[static_cast<size_t>(out)];
  input_ = inputs[static_cast<size_t>(in)];

  // Ports not ticked are opened for the run only.
  openedOutput_ = !router.Ticked(out);
  // SetOutputTicked answers with the reason for a failure and with an empty text on success. After
  // a failure the tick is taken back, and the flag is cleared so that nothing later closes a port
  // this run does not hold.
  if (openedOutput_) {
    const std::string why = router.SetOutputTicked(out, true);
    if (!why.empty()) {
      router.SetOutputTicked(out, false);
      openedOutput_ = false;
      throw Error("The output \"" + output_ + "\" did not open: " + why);
    }
  }
  openedInput_ = !router.InputTicked(in);
  if (openedInput_) {
    const std::string why = router.SetInputTicked(in, true);
    if (!why.empty()) {
      router.SetInputTicked(in, false);
      openedInput_ = false;
      // The output goes back too, but not when the user had ticked it before the run.
      if (openedOutput_) router.SetOutputTicked(out, false);
      openedOutput_ = false;
      throw Error("The input \"" + input_ + "\" did not open: " + why);
    }
  }
  // Kept for Finish, which must untick these ports by the position they were opened at.
  outIndex_ = out;
  inIndex_ = in;

  // Result, line cursor, kept lines and shown counts are reset together. A cursor or count left
  // from the last run would hide the first lines or plots of this one.
  result_ = LinkTestResult();
  cursor_ = LinkLineCursor();
  lines_.clear();
  Lines->clear();
  samplesShown_ = burstsShown_ = 0;
  LatencyPlot->SetLatencySamples({});
  RatePlot->SetBursts({});
  Status->clear();
  Summary->setStyleSheet(QString());
  Summary->setText(QStringLiteral("Testing %1...").arg(Qs(PathText(output_, input_))));

  // Built after both ports are open, as the path requires. It listens from here on, so the wake-up
  // is set right after it.
  path_ = std::make_unique<RouterLinkPath>(router, out, in);
  // Driver's thread: something arrived; the run takes it in its next slice.
  router.SetTapWake([this] { QMetaObject::invokeMethod(this, [this] { Guarded([this] { Work(); }); }, Qt::QueuedConnection); });
  // The run works through *path_, so the path must outlive it; Finish destroys them in the
  // opposite order.
  run_ = std::make_unique<LinkTestRun>(*path_, Quick->isChecked() ? LinkTestOptions::Quick() : LinkTestOptions::Full());
  plotsShown_.start();
  UpdateButtons();
  // The first slice comes from the event loop, once this click has been handled.
  timer_.start(0);
}

// One slice of the run. It comes from the timer or from a wake-up, and both reach it in the
// window's thread, so the run needs no lock here.
void LinkTestWindow::Work() {
  // A wake-up queued before Finish can still be delivered after it.
  if (!run_) return;
  // A wake-up may come before the timer is due; the old wait no longer counts, as a new one is set
  // below.
  timer_.stop();
  QElapsedTimer slice;
  slice.start();
  Clock::time_point next;
  for (;;) {
    next = run_->Advance(Clock::now());
    // Goes on while the run has something due at once, but gives way after kSliceMs so that the
    // window can repaint and take clicks, Stop among them.
    if (run_->Finished() || next > Clock::now() || slice.elapsed() >= kSliceMs) break;
  }
  ShowProgress(false);
  if (run_->Finished()) return Finish();
  // Rounded up, so that the timer is not set short of the due time: 2.3 ms becomes 3, where 2
  // would wake the run too early. A time already past becomes 0, and one 400 ms off is cut to
  // kLongestWaitMs, 50.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  timer_.start(static_cast<int>(std::clamp<long long>(wait, 0, kLongestWaitMs)));
}

// Lines and bar are brought up to date at each call; the plots are held back to one update per
// kPlotEveryMs unless final is set, so that their repainting does not take up the run's time.
void LinkTestWindow::ShowProgress(bool final) {
  const LinkTestResult& result = run_->Result();
  // The cursor remembers what was taken, so that a line is appended once however often this is
  // called.
  for (const std::string& line : TakeNewLines(result, cursor_)) {
    lines_ << Qs(line);
    Lines->appendPlainText(Qs(line));
  }
  const LinkTestRun::Progress p = run_->CurrentProgress();
  if (p.phase != LinkPhase::Done) {
    // The maximum stays at 1 or more even when a phase has a total of 0, which would bring up the
    // busy indicator.
    Progress->setRange(0, static_cast<int>(std::max<size_t>(p.total, 1)));
    Progress->setValue(static_cast<int>(std::min(p.done, p.total)));
    Progress->setFormat(QStringLiteral("%1: %2 of %3")
                            .arg(QString::fromLatin1(LinkPhaseName(p.phase)), Qs(GroupedNumber(p.done)),
                                 Qs(GroupedNumber(p.total))));
  }
  if (!final && plotsShown_.elapsed() < kPlotEveryMs) return;
  plotsShown_.restart();
  if (result.bursts.size() != burstsShown_) {
    burstsShown_ = result.bursts.size();
    RatePlot->SetBursts(result.bursts);
  }
  // Fetched after the time check because the samples so far are put into a vector of their own, a
  // cost that would grow with the run if paid in each slice.
  std::vector<int64_t> samples = run_->LatencySamplesSoFar();
  if (samples.size() != samplesShown_ || final) {
    // The size must be noted before the vector is moved into the plot.
    samplesShown_ = samples.size();
    LatencyPlot->SetLatencySamples(std::move(samples), run_->LatencyFromOutput());
  }
}

// The order matters. The wake-up goes first so that no new slice is queued, the last progress and
// the result are read while the run exists, and the ports are unticked after the path is gone,
// since it needs them open while in use.
void LinkTestWindow::Finish() {
  timer_.stop();
  PortRouter& router = host_.Router();
  router.SetTapWake({});
  ShowProgress(true);
  result_ = run_->Result();
  run_.reset();
  path_.reset();  // the tap is no longer listened to
  // Ports that were ticked before the run stay ticked.
  if (openedInput_) router.SetInputTicked(inIndex_, false);
  if (openedOutput_) router.SetOutputTicked(outIndex_, false);
  openedInput_ = openedOutput_ = false;

  const bool ok = result_.Verdict() == LinkVerdict::Ok;
  Progress->setFormat(result_.stopped ? QStringLiteral("Stopped") : QStringLiteral("Done"));
  // A stopped run leaves the bar where it was, to show how far it came.
  if (!result_.stopped) Progress->setValue(Progress->maximum());
  // Green stands for the Ok verdict alone; any other is red.
  Summary->setStyleSheet(ok ? QStringLiteral("color: #006030;") : QStringLiteral("color: #c00000;"));
  Summary->setText(QStringLiteral("Path: %1\n%2").arg(Qs(PathText(output_, input_)), Qs(LinkSummary(result_))));
  UpdateButtons();
}

// Does nothing without a run, so closing the window can call it at any time. With one, it finishes
// at once and does not wait for another slice.
void LinkTestWindow::StopClick() {
  if (!run_) return;
  run_->Stop();
  Finish();
}

void LinkTestWindow::UpdateButtons() {
  const bool running = Running();
  // An empty output_ means that no test has been started yet and there is nothing to save or copy.
  const bool done = !running && !output_.empty();
  Start->setEnabled(!running);
  Stop->setEnabled(running);
  OutputChooser->setEnabled(!running);
  InputChooser->setEnabled(!running);
  Quick->setEnabled(!running);
  SaveReport->setEnabled(done);
  CopyAsText->setEnabled(done);
}

// Built from the stored lines and result_, not from the widgets. An empty text is the sign for
// CopyAsTextClick that there is nothing to copy.
QString LinkTestWindow::ReportText() const {
  if (output_.empty()) return QString();
  QStringList text = lines_;
  text << QStringLiteral("Path: ") + Qs(PathText(output_, input_)) << Qs(LinkSummary(result_));
  return text.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void LinkTestWindow::SaveReportClick() {
  // While a run goes on, result_ is still the blank one from StartClick; Finish fills it.
  if (run_) throw Error("The Link Test is running: save its report when it has ended.");
  if (output_.empty()) throw Error("There is no Link Test to report yet: start one first.");
  SaveDialog.Title = QStringLiteral("Save the Link Test report (JSON; the CSV and the plots go beside it):");
  SaveDialog.DefaultExt = QStringLiteral("*.json");
  // A name already in the dialog is kept, so the default is offered just when there is none.
  if (SaveDialog.FileName.isEmpty()) SaveDialog.FileName = QStringLiteral("linktest.json");
  if (!SaveDialog.Execute(this)) return;
  const LinkReportFiles files = LinkReportFilesFor(SaveDialog.FileName);
  // The plots are drawn anew at a fixed size, so the pictures do not depend on how large the
  // window is. If a file fails, the exception skips the "Saved" text below.
  WriteLinkReport(files, output_, input_, result_, LatencyPlot->Render(kPngSize), RatePlot->Render(kPngSize));
  // The names go in through one arg() call, so a percent sign and digit inside a path are not
  // taken for a placeholder.
  Status->setText(QStringLiteral("Saved %1, %2, %3 and %4").arg(files.json, files.csv, files.latencyPng, files.ratesPng));
}

void LinkTestWindow::CopyAsTextClick() {
  if (run_) throw Error("The Link Test is running: copy its text when it has ended.");
  const QString text = ReportText();
  if (text.isEmpty()) throw Error("There is no Link Test to copy yet: start one first.");
  QApplication::clipboard()->setText(text);
  Status->setText(QStringLiteral("The lines and the summary are on the clipboard."));
}

}  // namespace quillon
