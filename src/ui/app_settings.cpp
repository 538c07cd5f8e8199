#include "ui/app_settings.h"

#include <limits>

#include "platform/settings_layout.h"

namespace quillon {

namespace {

QString FromView(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// False for a setting of the program's table whose kind is another: such a
// value is never asked for as this kind. Other names are not restricted.
bool MayBe(const QString& name, platform::SettingKind kind) {
  const auto known = platform::SettingKindOf(name.toStdString());
  return !known || *known == kind;
}

}  // namespace

AppSettings::AppSettings()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, FromView(platform::kSettingsOrganization),
                FromView(platform::kSettingsApplication)) {}

std::optional<int> AppSettings::ReadInt(const QString& name) const {
  if (!MayBe(name, platform::SettingKind::Dword)) return std::nullopt;
  const QVariant v = settings_.value(name);
  if (!v.isValid()) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
      // A REG_DWORD holds 32 bits; read it as the signed number it stores.
      const qlonglong n = v.toLongLong();
      if (n < std::numeric_limits<int>::min() || n > static_cast<qlonglong>(std::numeric_limits<unsigned>::max())) {
        return std::nullopt;
      }
      return static_cast<int>(static_cast<unsigned>(n));
    }
#ifndef Q_OS_WIN
    case QMetaType::QString: {
      // A settings file keeps no types: a number is a text of digits.
      bool ok = false;
      const int n = v.toString().trimmed().toInt(&ok);
      if (ok) return n;
      return std::nullopt;
    }
#endif
    default:
      return std::nullopt;
  }
}

std::optional<QString> AppSettings::ReadString(const QString& name) const {
  if (!MayBe(name, platform::SettingKind::String)) return std::nullopt;
  const QVariant v = settings_.value(name);
  if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

void AppSettings::WriteInt(const QString& name, int value) { settings_.setValue(name, value); }

void AppSettings::WriteString(const QString& name, const QString& value) { settings_.setValue(name, value); }

bool AppSettings::Sync() {
  settings_.sync();
  return settings_.status() == QSettings::NoError;
}

}  // namespace quillon
