#include "ui/show_placed.h"

#include <QWindow>

namespace quillon {

void ShowPlaced(QWidget& window, const std::optional<QPoint>& at) {
  if (at) window.move(*at);
  window.show();
  if (!at) return;
  // The native window's own idea of its frame, not the widget's copy,
  // which follows only once the window system's report is delivered.
  QWindow* handle = window.windowHandle();
  if (handle != nullptr && handle->framePosition() != *at) handle->setFramePosition(*at);
}

}  // namespace quillon
