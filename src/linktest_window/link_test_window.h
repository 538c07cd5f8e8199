#pragma once

// The "Link Test" window: an output and an input chosen from the port
// lists, "Quick", Start and Stop; below them the lines of each step as it
// ends, the summary, the latency histogram and the rate plot; "Save
// Report..." and "Copy as Text".
//
// The run (linktest/link_test_run.h) never blocks the window: a timer
// calls its Advance when it asks to be called, or earlier when the router's
// tap wakes it, for a slice of a few milliseconds at most, and the event
// loop runs between the slices. It sends only to the chosen output, through
// the router's SendTo path (not the fan-out to the ticked outputs), and
// listens on the tap. A port that is not ticked is opened for the run and
// closed after it, so the ticks are as they were; Stop ends the run at
// once, in the click.

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "linktest/link_test_run.h"
#include "linktest/link_text.h"
#include "ui/file_dialog.h"

namespace quillon {

class LinkPlot;
class LinkTestHost;
namespace linktest {
class RouterLinkPath;
}

class LinkTestWindow : public QWidget {
  Q_OBJECT

 public:
  explicit LinkTestWindow(LinkTestHost& host, QWidget* parent = nullptr);
  ~LinkTestWindow() override;

  // The longest the window works in one go before the event loop runs.
  static constexpr int kSliceMs = 8;

  // The choosers show the router's port lists again (the chosen names kept
  // where they still exist).
  void FillChoosers();
  // Start refuses (an Error with the reason) while a run goes on, while
  // Verify or Learn listens at the inputs, or when a port does not open.
  void StartClick();
  // Ends the run where it is; the ports are as they were when it returns.
  void StopClick();
  void SaveReportClick();
  void CopyAsTextClick();

  bool Running() const { return run_ != nullptr; }
  // The result of the run under way or the last one.
  const linktest::LinkTestResult& Result() const { return run_ ? run_->Result() : result_; }
  // The lines, the path and the summary, as the command prints them.
  QString ReportText() const;

  QComboBox* OutputChooser = nullptr;
  QComboBox* InputChooser = nullptr;
  QCheckBox* Quick = nullptr;
  QPushButton* Start = nullptr;
  QPushButton* Stop = nullptr;
  QProgressBar* Progress = nullptr;
  QPlainTextEdit* Lines = nullptr;
  QLabel* Summary = nullptr;
  LinkPlot* LatencyPlot = nullptr;
  LinkPlot* RatePlot = nullptr;
  QPushButton* SaveReport = nullptr;
  QPushButton* CopyAsText = nullptr;
  // What Save Report and Copy as Text did.
  QLabel* Status = nullptr;
  FileDialog SaveDialog{FileDialog::Save, QStringLiteral("JSON|*.json")};
  // The size of the plots in the saved PNG files.
  static constexpr QSize kPngSize{900, 480};

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing the window stops a run.
  void closeEvent(QCloseEvent* event) override;

 private:
  template <typename Fn>
  void Guarded(Fn&& fn);
  // A slice of the run, then the next call planned.
  void Work();
  // What the run gained since the last look: lines, progress, plots.
  void ShowProgress(bool final);
  // The run is over (ended or stopped): the tap, the wake-up and the ports
  // as they were, the summary shown.
  void Finish();
  void UpdateButtons();

  LinkTestHost& host_;
  QTimer timer_;
  // The plots are drawn again at most this often while the run goes on.
  QElapsedTimer plotsShown_;

  std::unique_ptr<linktest::RouterLinkPath> path_;
  std::unique_ptr<linktest::LinkTestRun> run_;
  linktest::LinkTestResult result_;
  linktest::LinkLineCursor cursor_;
  QStringList lines_;
  std::string output_, input_;
  int outIndex_ = -1, inIndex_ = -1;
  // The ports opened for the run, closed after it.
  bool openedOutput_ = false, openedInput_ = false;
  size_t samplesShown_ = 0, burstsShown_ = 0;
};

}  // namespace quillon
