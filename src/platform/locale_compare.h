#pragma once

#include <string_view>

namespace quillon::platform {

// Compares two UTF-8 texts the way the user's locale orders words, ignoring
// case: negative, zero or positive. Used to sort table rows.
int CompareTextLocale(std::string_view a, std::string_view b);

}  // namespace quillon::platform
