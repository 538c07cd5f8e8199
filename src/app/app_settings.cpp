/*
 * Reads and writes named values in one QSettings store that lives as long as the object. The
 * readers look at the stored type before they convert, so an absent or mistyped value comes back
 * as nothing and the caller picks the default. Writes go to the QSettings object, and Sync flushes
 * them and reports the store's status.
 */
#include "app/app_settings.h"

#include <limits>

namespace quillon {

AppSettings::AppSettings() : settings_(QSettings::NativeFormat, QSettings::UserScope, "Orlavent", "Velmorin") {}

std::optional<int> AppSettings::ReadInt(const QString& name) const {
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
      // Going through unsigned keeps the 32 bits: 4294967295 comes back as -1, and -1 stays -1.
      return static_cast<int>(static_cast<unsigned>(n));
    }
#ifndef Q_OS_WIN
    case QMetaType::QString: {
      // A settings file keeps no types: a number is a text of digits.
      bool ok = false;
      // " 42 " gives 42; "4x" or a number beyond int gives nothing.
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
