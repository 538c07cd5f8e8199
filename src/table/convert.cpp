/*
 * Parses cell text into signed 32-bit integers. TryStrToInt does all the parsing and reports
 * failure as an empty optional; the other two functions call it and turn that failure into a
 * default or an exception. No state is kept between calls.
 */
#include "table/convert.h"

#include <string>

#include "platform/errors.h"

namespace quillon {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> TryStrToInt(std::string_view s) {
  // Fast path for the common cell: one to nine decimal digits.
  if (!s.empty() && s.size() <= 9) {
    int32_t v = 0;
    size_t k = 0;
    // Nine digits reach at most 999999999, so this sum needs no overflow check.
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) v = v * 10 + (s[k] - '0');
    if (k == s.size()) return v;
  }
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Blanks, a sign or a prefix with no digits after them, such as "-" or "$", are not a number.
  if (i >= s.size()) return std::nullopt;

  if (hex) {
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
      const int d = HexDigit(s[i]);
      if (d < 0) return std::nullopt;
      v = (v << 4) | static_cast<uint64_t>(d);
      // Checked after each digit, so v never outgrows 64 bits, however long the text; leading
      // zeros cost nothing.
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    // The 32 bits are the number; a sign negates it with wrap-around.
    const uint32_t bits = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // "$FFFFFFFF" and "-$1" both give -1.
    return static_cast<int32_t>(bits);
  }

  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    // The bound is one above the largest positive result, so that "-2147483648" passes; without
    // the minus, the later check refuses it.
    if (v > 0x80000000ull) return std::nullopt;
  }
  if (negative) return static_cast<int32_t>(-static_cast<int64_t>(v));
  if (v > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<int32_t>(v);
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
  const auto v = TryStrToInt(text);
  return v ? *v : def;
}

int32_t StrToInt(std::string_view text) {
  const auto v = TryStrToInt(text);
  if (!v) throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

}  // namespace quillon
