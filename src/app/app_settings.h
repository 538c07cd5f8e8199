#pragma once

#include <QSettings>
#include <QString>
#include <optional>

namespace quillon {

// The program's settings: organisation "Orlavent", application "Velmorin"
// (on Windows the registry key HKEY_CURRENT_USER\SOFTWARE\Orlavent\Velmorin,
// elsewhere Qt's native settings file). Numbers are stored as 32-bit
// integers (REG_DWORD), texts as strings (REG_SZ).
class AppSettings {
 public:
  AppSettings();

  // The value if it is present and of the expected type, else nothing.
  std::optional<int> ReadInt(const QString& name) const;
  std::optional<QString> ReadString(const QString& name) const;

  void WriteInt(const QString& name, int value);
  void WriteString(const QString& name, const QString& value);

  // Writes everything out; false when the settings store refused.
  bool Sync();

 private:
  QSettings settings_;
};

}  // namespace quillon
