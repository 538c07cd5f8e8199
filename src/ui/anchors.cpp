/*
 * Keeps each control's design rectangle and recomputes its geometry from that whenever the
 * container is resized or another control is placed. The layout is a child of the container and
 * watches its events.
 */
#include "ui/anchors.h"

#include <QEvent>

namespace quillon {

AnchorLayout::AnchorLayout(QWidget* container, QSize designSize)
    : QObject(container), container_(container), designSize_(designSize) {
  container_->installEventFilter(this);
}

void AnchorLayout::Place(QWidget* w, QRect designRect, unsigned anchors) {
  entries_.push_back({w, designRect, anchors});
  Apply();
}

void AnchorLayout::Apply() {
  const int dw = container_->width() - designSize_.width();
  const int dh = container_->height() - designSize_.height();
  for (const Entry& e : entries_) {
    // Starting from the design rectangle keeps repeated resizes from accumulating: at design width
    // 200 and actual width 250, a control 80 wide anchored left and right is always 130.
    QRect r = e.design;
    if ((e.anchors & akRight) != 0) {
      if ((e.anchors & akLeft) != 0) {
        r.setWidth(r.width() + dw);
      } else {
        r.moveLeft(r.left() + dw);
      }
    }
    if ((e.anchors & akBottom) != 0) {
      if ((e.anchors & akTop) != 0) {
        r.setHeight(r.height() + dh);
      } else {
        r.moveTop(r.top() + dh);
      }
    }
    if (r.width() < 0) r.setWidth(0);
    if (r.height() < 0) r.setHeight(0);
    e.widget->setGeometry(r);
  }
}

bool AnchorLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == container_ && event->type() == QEvent::Resize) Apply();
  return QObject::eventFilter(watched, event);
}

}  // namespace quillon
