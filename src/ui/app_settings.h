#pragma once

#include <QSettings>
#include <QString>
#include <optional>

namespace quillon {

// The program's settings: organisation "Orlavent", application "Velmorin"
// (on Windows the registry key HKEY_CURRENT_USER\SOFTWARE\Orlavent\Velmorin,
// elsewhere Qt's native settings file). Numbers are stored as 32-bit
// integers (REG_DWORD), texts as strings (REG_SZ). The program's own
// settings and their kinds are listed in platform/settings_layout.h: one of
// them is read only as its kind (ReadInt of a text setting, or ReadString
// of a number setting, gives nothing).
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
