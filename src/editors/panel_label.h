#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace quillon {

// The on/off panel over a button or trigger row's value cell: a label that
// reports every mouse button going down and up on it.
class PanelLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // The on/off state: 1 on, 0 off.
  int Tag = 0;

 signals:
  void MouseDown();
  void MouseUp();

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    emit MouseDown();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    emit MouseUp();
  }
};

}  // namespace quillon
