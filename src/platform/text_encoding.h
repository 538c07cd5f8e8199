#pragma once

#include <string>
#include <string_view>

// Text inside the program is UTF-8. Files on disk are in the system's 8-bit
// code page (the ANSI code page on Windows, UTF-8 elsewhere) unless a
// byte-order mark says otherwise.
namespace quillon::platform {

// True where the 8-bit code page is UTF-8 (everywhere but Windows), so that
// text that is valid UTF-8 needs no conversion. On Windows only plain
// ASCII is the same in the ANSI code page and in UTF-8.
#ifdef _WIN32
inline constexpr bool kAnsiIsUtf8 = false;
#else
inline constexpr bool kAnsiIsUtf8 = true;
#endif

// Text in the system's 8-bit code page to UTF-8. Bytes that do not form a
// character become U+FFFD.
std::string AnsiToUtf8(std::string_view ansi);
// The same, reusing the buffer when the text needs no change.
std::string AnsiToUtf8(std::string&& ansi);

// UTF-8 to the system's 8-bit code page. Characters the code page lacks go
// through the system's default conversion (best fit, else the default
// character).
std::string Utf8ToAnsi(std::string_view utf8);

// One byte of the system's 8-bit code page as UTF-8 (elsewhere than on
// Windows, where the code page is UTF-8 and a lone byte of 128 or more is
// no character, the byte is taken as Latin-1).
std::string AnsiCharToUtf8(unsigned char c);

// Portable decoders used for files that carry a byte-order mark. Invalid
// sequences, lone surrogates and a dangling odd byte become U+FFFD.
std::string Utf8Sanitize(std::string_view bytes);
// Length of the longest prefix of `bytes` that is valid UTF-8.
size_t ValidUtf8Prefix(std::string_view bytes);
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace quillon::platform
