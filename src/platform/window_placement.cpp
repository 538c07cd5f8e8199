/*
 * Decides whether a stored window position and height can still be used on the present screens.
 */
#include "platform/window_placement.h"

#include <algorithm>

namespace quillon::platform {

bool PlaceIsOnAScreen(int left, int top, int width, const std::vector<ScreenArea>& screens) {
  if (width <= 0) return false;
  // 64-bit sums: stored settings may hold any 32-bit value.
  const long long need = std::min(width, kMinGripWidth);
  // Overlaps on different screens are not added up. On a screen spanning 0 to 1920, an 800-pixel
  // window at left 1880 shows 40 pixels, fewer than 64, and fails.
  for (const ScreenArea& s : screens) {
    if (s.width <= 0 || s.height <= 0) continue;
    if (top < s.top || static_cast<long long>(top) >= static_cast<long long>(s.top) + s.height) continue;
    const long long from = std::max<long long>(left, s.left);
    const long long to =
        std::min(static_cast<long long>(left) + width, static_cast<long long>(s.left) + s.width);
    if (to - from >= need) return true;
  }
  return false;
}

bool StoredHeightFits(long long height, int usableMinimum, int screenHeight) {
  return height >= usableMinimum && height <= screenHeight;
}

}  // namespace quillon::platform
