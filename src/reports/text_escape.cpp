/*
 * Turns program text into XML or JSON text, one function per format. Both first pass the input
 * through platform::Utf8Sanitize, then walk the result byte by byte and build a new string. The
 * escaped characters are ASCII, while bytes of a multi-byte UTF-8 sequence are 80 or above, so the
 * byte walk cannot mistake part of a character for one of them.
 */
#include "reports/text_escape.h"

#include "platform/text_encoding.h"

namespace quillon {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The bytes of U+FFFE and U+FFFF, which XML 1.0 excludes; both are a lead
// byte EF followed by BF BE or BF BF.
bool IsXmlNonCharacterAt(std::string_view s, size_t i) {
  // Needs i < s.size(), or the unsigned subtraction wraps; the length test keeps the reads ahead
  // within the text.
  return s.size() - i >= 3 && s[i] == '\xEF' && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF');
}

}  // namespace

std::string XmlText(std::string_view utf8) {
  const std::string text = platform::Utf8Sanitize(utf8);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Each continue moves the for loop on, so an escaped byte skips the tests below the switch.
    switch (c) {
      case '&': out.append("&amp;"); continue;
      case '<': out.append("&lt;"); continue;
      case '>': out.append("&gt;"); continue;
      case '"': out.append("&quot;"); continue;
      case '\'': out.append("&apos;"); continue;
      case '\t': out.append("&#9;"); continue;
      case '\n': out.append("&#10;"); continue;
      case '\r': out.append("&#13;"); continue;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      out.append(kReplacementUtf8);
    } else if (IsXmlNonCharacterAt(text, i)) {
      out.append(kReplacementUtf8);
      // These two and the loop's own step pass the whole three-byte sequence.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  const std::string text = platform::Utf8Sanitize(utf8);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      case '\b': out.append("\\b"); continue;
      case '\f': out.append("\\f"); continue;
      default: break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // Byte 1F has high digit 1 and low digit F, which gives 001F after the u.
      out.append("\\u00");
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace quillon
