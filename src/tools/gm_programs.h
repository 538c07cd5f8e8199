#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillon {

// The 128 instrument names of the General MIDI Level 1 sound set, in
// program order (index 0 is program 1).
extern const std::array<std::string_view, 128> kGmProgramNames;

// The chooser entry of a program index 0..127: "1 - Acoustic Grand Piano".
std::string GmProgramEntry(int index);

}  // namespace quillon
