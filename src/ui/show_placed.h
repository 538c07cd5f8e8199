#pragma once

#include <QPoint>
#include <QWidget>
#include <optional>

namespace quillon {

// Shows a top-level window with its outer top-left corner at `at` (when
// given), and makes sure it lands there. Qt's Windows plugin creates a
// window whose corner lies off every monitor without taking off the
// invisible resize border it later adds back when it reports the place, so
// such a window would come back a few pixels further right at each start.
// A move once the native window exists goes through the same margins both
// ways; where the place already holds, nothing more is done.
void ShowPlaced(QWidget& window, const std::optional<QPoint>& at);

}  // namespace quillon
