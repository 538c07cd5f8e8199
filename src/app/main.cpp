#include <clocale>
#include <memory>

#include "app/error_report.h"
#include "app/main_form.h"
#include "midi/midi_ports.h"

int main(int argc, char** argv) {
  // The window is laid out in device pixels, not scaled with the screen.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  quillon::QuillonApplication app(argc, argv);
  // Sorting compares texts in the user's locale.
  std::setlocale(LC_COLLATE, "");
  std::setlocale(LC_CTYPE, "");
  // The main window ends the program when it closes, even while the tool
  // windows are open.
  app.setQuitOnLastWindowClosed(false);

  auto form1 = std::make_unique<quillon::TForm1>();
  const int rc = app.exec();
  // Windows go in the reverse order of their creation; then the port
  // objects, input first.
  form1.reset();
  quillon::FreeMidiPorts();
  return rc;
}
