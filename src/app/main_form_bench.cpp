// The test bench's entries in the main window: Tools > Verify Table... and
// the grid's Verify Row, Sweep Value... and Learn from Input. The bench
// itself (src/verify) sees the window through BenchHost.

#include <QMenu>
#include <QSignalBlocker>

#include "app/main_form_bench.h"

#include "app/main_form.h"
#include "verify/bench_actions.h"

namespace quillon {

void TForm1::CreateBenchCommands(QMenu* tools) {
  // The link comes first because the bench is built on it: BenchActions reaches the window through
  // this host.
  fBenchLink = std::make_unique<MainFormBenchHost>(*this);
  fBench = std::make_unique<BenchActions>(*fBenchLink);
  VerifyTable1 = tools->addAction(QStringLiteral("Verify Table..."), this,
                                  [this] { Guarded([this] { VerifyTableClick(); }); });
  VerifyTable1->setObjectName(QStringLiteral("VerifyTable1"));
  VerifyTable1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  VerifyTable1->setStatusTip(QStringLiteral("Sends every row and checks the device's answer"));

  PopupMenuSG->addSeparator();
  // The handler is captured by value because the action fires long after this function has
  // returned; a reference to the parameter would dangle.
  auto add = [this](const char* name, const QString& text, void (TForm1::*handler)()) {
    QAction* a = PopupMenuSG->addAction(text, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  VerifyRow1 = add("VerifyRow1", QStringLiteral("Verify Row"), &TForm1::VerifyRowClick);
  SweepValue1 = add("SweepValue1", QStringLiteral("Sweep Value..."), &TForm1::SweepValueClick);
  LearnFromInput1 = add("LearnFromInput1", QStringLiteral("Learn from Input"), &TForm1::LearnFromInputClick);
  LearnFromInput1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  LearnFromInput1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A shortcut with widget context works only through a widget that holds the action. Adding it
  // here lets Ctrl+L act while the grid or one of its children has the focus; its place in the
  // popup menu would not do that.
  StringGrid1->addAction(LearnFromInput1);

  BenchActions::ApplySimulatedDeviceSetting();
}

void TForm1::VerifyTableClick() { fBench->VerifyTable(); }
void TForm1::VerifyRowClick() { fBench->VerifyRow(); }
void TForm1::SweepValueClick() { fBench->ShowSweep(); }
void TForm1::LearnFromInputClick() { fBench->StartLearn(); }

// These queries may be asked before CreateBenchCommands has made fBench: they then answer null or
// false. The click handlers above dereference it untested, as the actions that run them are added
// after it is made.
VerifyWindow* TForm1::VerifyResults() const { return fBench ? fBench->Window() : nullptr; }
SweepDialog* TForm1::SweepWindow() const { return fBench ? fBench->Dialog() : nullptr; }
bool TForm1::Verifying() const { return fBench && fBench->Verifying(); }
bool TForm1::Sweeping() const { return fBench && fBench->Sweeping(); }
bool TForm1::Learning() const { return fBench && fBench->Learning(); }

}  // namespace quillon
