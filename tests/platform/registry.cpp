/*
 * Writes, reads and deletes values under HKEY_CURRENT_USER, converting between the callers' UTF-8
 * and the UTF-16 of the registry calls. A write first looks up the setting's kind by name and
 * checks the value against it, so a mismatch is refused before the registry is touched. A read
 * takes whatever type is stored and decodes only numbers and strings. Key handles are opened and
 * closed within one call, so nothing is shared between calls.
 */
#include "platform/registry.h"

#include <cstring>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The header spells these codes as plain numbers because it does not include <windows.h>; this
// stops the build if they differ from the system's.
static_assert(quillon::platform::kRegSz == REG_SZ && quillon::platform::kRegDword == REG_DWORD);

namespace quillon::platform {

namespace {

std::wstring Wide(std::string_view utf8) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here. The
  // explicit length below also keeps a terminating NUL out of the count.
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string Utf8(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

bool SetValue(std::string_view key, std::string_view name, DWORD type, const void* data, DWORD size) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                      nullptr, &h, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS status = RegSetValueExW(h, Wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(h);
  return status == ERROR_SUCCESS;
}

}  // namespace

bool WriteSetting(std::string_view name, const SettingValue& value, std::string_view key) {
  const std::optional<SettingKind> kind = SettingKindOf(name);
  if (!kind) return false;
  if (*kind == SettingKind::Dword) {
    const auto* number = std::get_if<int32_t>(&value);
    if (number == nullptr) return false;
    // The conversion keeps the bit pattern: -8 is stored as 0xFFFFFFF8.
    const DWORD bits = static_cast<DWORD>(*number);
    return SetValue(key, name, REG_DWORD, &bits, sizeof bits);
  }
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return false;
  // A REG_SZ holds UTF-16 with its terminating NUL counted in the size.
  const std::wstring w = Wide(*text);
  // The size is in bytes: "ab" takes (2 + 1) * 2 = 6.
  return SetValue(key, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

std::optional<RegistryValue> ReadRegistryValue(std::string_view key, std::string_view name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring wname = Wide(name);
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(h, wname.c_str(), nullptr, &type, nullptr, &size);
  std::wstring data;
  if (status == ERROR_SUCCESS) {
    // The size is in bytes and may be odd, so it is rounded up to whole characters: 5 bytes need
    // 3. A value that grows before the second query makes that query fail, and the result is
    // nothing.
    data.assign((size + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
    status = RegQueryValueExW(h, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  RegCloseKey(h);
  if (status != ERROR_SUCCESS) return std::nullopt;

  RegistryValue value;
  value.type = type;
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    std::memcpy(&value.number, data.data(), sizeof(DWORD));
  } else if (type == REG_SZ) {
    // The stored text need not end with a NUL; it ends at the first one.
    data.resize(size / sizeof(wchar_t));
    const size_t nul = data.find(L'\0');
    // Without a NUL, find gives npos and substr takes the whole text.
    value.text = Utf8(std::wstring_view(data).substr(0, nul));
  }
  return value;
}

bool DeleteRegistryKey(std::string_view key) {
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace quillon::platform
