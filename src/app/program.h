#pragma once

#include <QString>

namespace quillon {

// Creates the three windows (main window, NRPN calculator, monitor), runs
// the event loop until the main window closes or "Quit" ends it, then
// destroys the windows in the reverse order of their creation and frees the
// port objects. `startTable`, when given, is opened instead of the last
// table. Returns the event loop's exit code. Needs the application object.
int RunProgram(const QString& startTable = QString());

}  // namespace quillon
