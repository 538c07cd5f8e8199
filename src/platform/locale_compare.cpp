#include "platform/locale_compare.h"

#include <string>

#include "platform/text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cwchar>
#include <cwctype>
#endif

namespace quillon::platform {

namespace {

// UTF-8 to wide characters; the input is valid UTF-8 (cells come from the
// file reader or the widgets, both of which produce it).
std::wstring ToWide(std::string_view s) {
  const std::string clean = Utf8Sanitize(s);
  std::wstring out;
  out.reserve(clean.size());
  for (size_t i = 0; i < clean.size();) {
    const auto b0 = static_cast<unsigned char>(clean[i]);
    char32_t cp;
    size_t len;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if (b0 < 0xE0) {
      cp = b0 & 0x1F;
      len = 2;
    } else if (b0 < 0xF0) {
      cp = b0 & 0x0F;
      len = 3;
    } else {
      cp = b0 & 0x07;
      len = 4;
    }
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    i += len;
    if constexpr (sizeof(wchar_t) == 2) {
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(cp));
  }
  return out;
}

}  // namespace

#ifdef _WIN32

int CompareTextLocale(std::string_view a, std::string_view b) {
  const std::wstring wa = ToWide(a);
  const std::wstring wb = ToWide(b);
  const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.c_str(), static_cast<int>(wa.size()),
                               wb.c_str(), static_cast<int>(wb.size()));
  return r - CSTR_EQUAL;
}

#else

int CompareTextLocale(std::string_view a, std::string_view b) {
  // Fold case first, then let the collation of the locale (LC_COLLATE, set
  // from the environment at program start) order the results.
  std::wstring wa = ToWide(a);
  std::wstring wb = ToWide(b);
  for (auto& c : wa) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  for (auto& c : wb) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  const int r = std::wcscoll(wa.c_str(), wb.c_str());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

#endif

}  // namespace quillon::platform
