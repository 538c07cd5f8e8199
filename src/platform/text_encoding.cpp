/*
 * Converts text between the system's 8-bit code page, UTF-16 bytes and the UTF-8 used inside the
 * program. The portable decoders share ValidSequenceLength, which judges one sequence at a time,
 * and AppendUtf8, which encodes one code point; both leave U+FFFD where input does not decode. On
 * Windows the code page functions go through UTF-16 by way of Widen and Narrow, while elsewhere
 * the code page is treated as UTF-8 already.
 */
#include "platform/text_encoding.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillon::platform {

// The lead byte carries the length and the top bits, and each following byte carries six more.
// U+20AC takes the three-byte branch and gives E2 82 AC. The value is not checked here, so callers
// must keep surrogates and values above U+10FFFF out.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at s[i], or 0 if the bytes there do not
// form one (overlong forms, surrogates and values above U+10FFFF included).
size_t ValidSequenceLength(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  size_t len;
  char32_t cp;
  // C0 and C1 could start only overlong two-byte forms, so the range begins at C2; this is why
  // length 2 needs no range check below.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads s[i + k] without a bounds check; a sequence cut off by
  // the end of the text counts as invalid.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
  // D800 (a surrogate) and F4 90 80 80 to 110000 (too large).
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

}  // namespace

size_t ValidUtf8Prefix(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    // Skip plain ASCII sixteen, then eight bytes at a time.
    while (i + 16 <= n) {
      // memcpy lets the words be read at any alignment. The mask tests the top bit of each byte,
      // so the byte order of the machine does not matter.
      uint64_t a, b;
      std::memcpy(&a, bytes.data() + i, 8);
      std::memcpy(&b, bytes.data() + i + 8, 8);
      if (((a | b) & 0x8080808080808080ull) != 0) break;
      i += 16;
    }
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    // The skipping loops may have used up the text, and ValidSequenceLength must not be called at
    // its end because it reads s[i] at once.
    if (i >= n) break;
    const size_t len = ValidSequenceLength(bytes, i);
    if (len == 0) break;
    i += len;
  }
  return i;
}

std::string Utf8Sanitize(std::string_view bytes) {
  // Fast path: most table files are plain ASCII or valid UTF-8.
  size_t i = ValidUtf8Prefix(bytes);
  while (i < bytes.size()) {
    const size_t len = ValidSequenceLength(bytes, i);
    if (len == 0) break;
    i += len;
  }
  if (i == bytes.size()) return std::string(bytes);

  std::string out(bytes.substr(0, i));
  out.reserve(bytes.size() + 16);
  while (i < bytes.size()) {
    const size_t len = ValidSequenceLength(bytes, i);
    if (len == 0) {
      AppendUtf8(out, kReplacement);
      // Advances one byte only, so that a valid character right after a broken one is kept: E2 82
      // 41 becomes two U+FFFD followed by "A".
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  // Joins two bytes into a unit by hand, so the result does not depend on the machine's own byte
  // order.
  auto unit = [&](size_t k) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[2 * k]);
    const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  for (size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    // A high surrogate pairs only with a low one directly after it: D83D DE00 gives U+1F600.
    // Without a partner it falls through to U+FFFD, and the next unit is then examined on its own.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char16_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        ++k;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);
  return out;
}

#ifdef _WIN32

namespace {

// The first call asks for the length, the second fills the buffer. Empty text returns early
// because the system call treats a length of zero as an error.
std::wstring Widen(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w, UINT codePage) {
  if (w.empty()) return {};
  // The last two arguments must stay null, since the system refuses them for CP_UTF8.
  const int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) { return Narrow(Widen(ansi, CP_ACP), CP_UTF8); }

std::string AnsiToUtf8(std::string&& ansi) { return AnsiToUtf8(std::string_view(ansi)); }

std::string AnsiCharToUtf8(unsigned char c) {
  const char byte = static_cast<char>(c);
  return AnsiToUtf8(std::string_view(&byte, 1));
}

std::string Utf8ToAnsi(std::string_view utf8) { return Narrow(Widen(utf8, CP_UTF8), CP_ACP); }

#else

std::string AnsiToUtf8(std::string_view ansi) { return Utf8Sanitize(ansi); }

std::string AnsiToUtf8(std::string&& ansi) {
  // The buffer is handed on only when the whole text is valid; otherwise a repaired copy is built.
  if (ValidUtf8Prefix(ansi) == ansi.size()) return std::move(ansi);
  return Utf8Sanitize(ansi);
}

std::string AnsiCharToUtf8(unsigned char c) {
  std::string out;
  // The byte value is used as the code point, so E9 becomes C3 A9.
  AppendUtf8(out, c);
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) { return std::string(utf8); }

#endif

}  // namespace quillon::platform
