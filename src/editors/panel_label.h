#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace quillon {

// The on/off panel over a button or trigger row's value cell: a label that
// reports every mouse button going down and up on it. From the keyboard,
// Space or Enter held on it is the button held down. Screen readers see a
// button, a toggle button while it toggles, named as the window names it.
class PanelLabel : public QLabel {
  Q_OBJECT

 public:
  explicit PanelLabel(const QString& text, QWidget* parent = nullptr);

  // The on/off state: 1 on, 0 off.
  int Tag = 0;
  // A button row's panel toggles; a trigger row's only sends while held.
  bool Toggles = true;

  // A click: down, then up.
  void Press() {
    emit MouseDown();
    emit MouseUp();
  }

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
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool held_ = false;
};

}  // namespace quillon
