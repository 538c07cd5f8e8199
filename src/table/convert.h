#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Conversion of cell texts to numbers: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x"
// or "0X". Nothing may follow the digits. Decimal results must fit a signed
// 32-bit number; hexadecimal ones may use all 32 bits, and 80000000 or more
// stands for the negative number with those bits.
namespace quillon {

std::optional<int32_t> TryStrToInt(std::string_view text);

// The defaulting form: `def` for text that is not a number.
int32_t StrToIntDef(std::string_view text, int32_t def);

// The raising form: throws ConvertError naming the text.
int32_t StrToInt(std::string_view text);

}  // namespace quillon
