#pragma once

// Windows only: the program's settings in the registry under
// HKEY_CURRENT_USER, written with the registry type of their kind
// (settings_layout.h) and read back with the type the registry reports.
// The GUI keeps its settings through QSettings; this writer and reader show
// which types those settings have in the registry. Like winmm_backend.h,
// this header does not include <windows.h>.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/settings_layout.h"

namespace quillon::platform {

// The registry's type codes of the two kinds (REG_SZ and REG_DWORD).
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegDword = 4;

constexpr uint32_t RegistryTypeOf(SettingKind kind) { return kind == SettingKind::Dword ? kRegDword : kRegSz; }

// A value as the registry holds it: its type code, and its number (a
// REG_DWORD) or its text as UTF-8 (a REG_SZ); other types keep only the code.
struct RegistryValue {
  uint32_t type = 0;
  uint32_t number = 0;
  std::string text;
};

// A setting's value: a number for a Dword setting, a UTF-8 text for a String one.
using SettingValue = std::variant<int32_t, std::string>;

// Writes one of the program's settings under HKEY_CURRENT_USER\<key>
// (created when missing) with the registry type of its kind; a negative
// number is stored as the REG_DWORD of its 32 bits. False for a name the
// table lacks, a value of the other kind, or a registry that refused.
bool WriteSetting(std::string_view name, const SettingValue& value,
                  std::string_view key = kSettingsRegistryKey);

// The value under HKEY_CURRENT_USER\<key>, or nothing when the key or the
// value is missing.
std::optional<RegistryValue> ReadRegistryValue(std::string_view key, std::string_view name);

// Removes HKEY_CURRENT_USER\<key> with everything below it; true when it is
// gone (also when it was not there).
bool DeleteRegistryKey(std::string_view key);

}  // namespace quillon::platform
