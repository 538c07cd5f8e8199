#pragma once

// Where the widget tests and the window benchmarks keep what the program
// writes: temporary settings and a temporary working folder, never the
// user's. Free of Qt Test, so that the benchmarks can use it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace quillon::testing {

// Settings go to a temporary place, never the user's. The data folders
// where an installed program's table lies are that place too, so that an
// installed Quillon never lends the tests its table.
//
// On Windows the settings are the registry key, which no path moves: the
// tests empty it and write into it, so they do that only where the key is
// theirs (QUILLON_TESTS_OWN_REGISTRY=1, set by scripts/windows-gui.sh for
// its own Wine prefix) and refuse otherwise, leaving a user's settings as
// they are.
inline bool UseTemporarySettings(const QTemporaryDir& settings) {
#ifdef _WIN32
  if (qEnvironmentVariable("QUILLON_TESTS_OWN_REGISTRY") != QLatin1String("1")) {
    qWarning("The widget tests write the settings key of the current user's registry; "
             "set QUILLON_TESTS_OWN_REGISTRY=1 where that key is the tests' own (a Wine prefix of their own).");
    return false;
  }
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "Orlavent", "Velmorin").clear();
  // No variable moves the data folders either: Qt's test mode puts the
  // user's one in a folder of its own (DataFile).
  QStandardPaths::setTestModeEnabled(true);
#else
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
#endif
  qputenv("XDG_DATA_HOME", settings.path().toLocal8Bit());
  qputenv("XDG_DATA_DIRS", settings.path().toLocal8Bit());
  return settings.isValid();
}

// Temporary settings and a temporary working folder that is the current
// one. Both are removed with the object.
class TestPlaces {
 public:
  // The temporary settings, and an empty working folder made the current
  // one (no table file to open at start). False when either is not there.
  bool Use() { return UseTemporarySettings(settings_) && NewWorkFolder(); }

  // An empty working folder in place of the last one, made the current one.
  bool NewWorkFolder() {
    work_ = std::make_unique<QTemporaryDir>();
    return work_->isValid() && QDir::setCurrent(work_->path());
  }

  // The program's settings, as it reads and writes them.
  static QSettings Settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Orlavent", "Velmorin");
  }

  // A path in the application data folders (where an installed table lies).
  QString DataFile(const QString& name) const {
#ifdef _WIN32
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + name;
#else
    return settings_.filePath(name);
#endif
  }

  QString WorkFolder() const { return work_->path(); }
  QString WorkFile(const QString& name) const { return work_->filePath(name); }

  // Writes a file of the working folder whole; false when it cannot be opened.
  bool WriteFile(const QString& name, const QByteArray& bytes) const {
    QFile f(WorkFile(name));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
  // A file of the working folder; empty when it cannot be read.
  QByteArray ReadFile(const QString& name) const {
    QFile f(WorkFile(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  QTemporaryDir settings_;
  std::unique_ptr<QTemporaryDir> work_;
};

}  // namespace quillon::testing
