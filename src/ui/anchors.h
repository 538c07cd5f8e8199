#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace quillon {

// Which edges of its parent a control keeps its distance to when the parent
// is resized. A control anchored left and right (or top and bottom)
// stretches; one anchored only right (or bottom) moves.
enum Anchor : unsigned {
  akLeft = 1,
  akTop = 2,
  akRight = 4,
  akBottom = 8,
};

// Places controls at absolute design positions inside a container and
// keeps their anchored edges when the container is resized.
class AnchorLayout : public QObject {
  Q_OBJECT

 public:
  AnchorLayout(QWidget* container, QSize designSize);

  // Places `w` at `designRect` (in the container's design coordinates).
  void Place(QWidget* w, QRect designRect, unsigned anchors = akLeft | akTop);

  // Re-applies every placement for the container's current size.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QWidget* widget;
    QRect design;
    unsigned anchors;
  };
  QWidget* container_;
  QSize designSize_;
  std::vector<Entry> entries_;
};

}  // namespace quillon
