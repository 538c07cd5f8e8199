// Tools > Link Test...: the Link Test window (src/linktest_window), which
// sees the main window only as the router it runs over.

#include <QMenu>

#include "app/main_form.h"
#include "linktest_window/link_test_host.h"
#include "linktest_window/link_test_window.h"

namespace quillon {

namespace {

// Lends the form's router to the Link Test window. It holds a plain reference, so the form must
// outlive it; the form owns it through fLinkTestHost.
class MainFormLinkTestHost : public LinkTestHost {
 public:
  explicit MainFormLinkTestHost(TForm1& form) : f_(form) {}
  PortRouter& Router() override { return f_.Router(); }

 private:
  TForm1& f_;
};

}  // namespace

void TForm1::CreateLinkTestCommand(QMenu* tools) {
  LinkTest1 = tools->addAction(QStringLiteral("Link Test..."), this, [this] { Guarded([this] { LinkTestClick(); }); });
  LinkTest1->setObjectName(QStringLiteral("LinkTest1"));
  LinkTest1->setStatusTip(
      QStringLiteral("Proves the path from an output back to an input: every message and byte, how fast, how late"));
}

void TForm1::LinkTestClick() {
  // The window is made at the first click and shown again at later ones. The host comes first,
  // since the window is constructed from it.
  if (!fLinkTest) {
    fLinkTestHost = std::make_unique<MainFormLinkTestHost>(*this);
    fLinkTest = std::make_unique<LinkTestWindow>(*fLinkTestHost);
  }
  fLinkTest->show();
  fLinkTest->raise();
  fLinkTest->activateWindow();
}

// Null until the Link Test window has been opened once.
LinkTestWindow* TForm1::LinkTestResults() const { return fLinkTest.get(); }

void TForm1::StopLinkTest() {
  if (fLinkTest) fLinkTest->StopClick();
}

}  // namespace quillon
