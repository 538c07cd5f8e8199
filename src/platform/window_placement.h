#pragma once

#include <vector>

namespace quillon::platform {

// A rectangle in screen coordinates (pixels).
struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The least length of a window's top edge that must lie on a screen for the
// window to be grabbed by its title bar and moved.
inline constexpr int kMinGripWidth = 64;

// True when a window `width` pixels wide whose outer top-left corner is at
// (left, top) can be reached: on one of the screens' available areas its
// top edge has at least kMinGripWidth pixels (all of it when the window is
// narrower). A stored place that fails this puts the window at its design
// place instead, so that it never opens where nobody can reach it.
bool PlaceIsOnAScreen(int left, int top, int width, const std::vector<ScreenArea>& screens);

// True when a stored outer height is applied: the window is usable at it
// (at least `usableMinimum`) and it fits the screen the window lands on (at
// most `screenHeight`, that screen's available height). Any other stored
// height (zero, negative, a few pixels, taller than the screen) gives the
// design height instead.
bool StoredHeightFits(long long height, int usableMinimum, int screenHeight);

}  // namespace quillon::platform
