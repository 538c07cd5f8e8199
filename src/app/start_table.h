#pragma once

#include <QString>

namespace quillon {

// The file to open for the table named at start. A relative name that is
// the program's default table ("gm_ccvals.csv") and lies not in the working
// folder is looked for where the program's own table is installed: beside
// the executable, then in ../share/quillon/ relative to it (an installed
// tree, wherever it was unpacked), then in the application data folders.
// Any other name, or a default name found nowhere, is returned as given.
QString ResolveStartTable(const QString& name, const QString& defaultName, const QString& executableDir);

}  // namespace quillon
