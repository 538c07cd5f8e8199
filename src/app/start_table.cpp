/*
 * Turns the table name given at start into a path to open, trying fixed places in order and taking
 * the first that holds a file. Only the default name is searched for, and no failure is reported:
 * the name comes back unchanged.
 */
#include "app/start_table.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillon {

QString ResolveStartTable(const QString& name, const QString& defaultName, const QString& executableDir) {
  if (name != defaultName || QFileInfo(name).isFile()) return name;
  const QDir exe(executableDir);
  for (const QString& candidate : {exe.filePath(defaultName),
                                   exe.filePath(QStringLiteral("../share/quillon/") + defaultName)}) {
    const QString path = QDir::cleanPath(exe.absoluteFilePath(candidate));
    if (QFileInfo(path).isFile()) return path;
  }
  // The application's data folders (for example ~/.local/share/quillon and
  // /usr/share/quillon on Linux).
  for (auto location : {QStandardPaths::AppDataLocation, QStandardPaths::GenericDataLocation}) {
    // The generic data folder is shared by all programs, so the program's own subfolder has to be
    // added there.
    const QString subPath = location == QStandardPaths::GenericDataLocation
                                ? QStringLiteral("quillon/") + defaultName
                                : defaultName;
    const QString found = QStandardPaths::locate(location, subPath);
    if (!found.isEmpty()) return found;
  }
  return name;
}

}  // namespace quillon
