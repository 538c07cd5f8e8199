#pragma once

#include <QEnterEvent>
#include <QPushButton>

namespace quillon {

// A key of the on-screen keyboard: it plays while the pointer rests on it.
// Its tag is the key's note number at octave 3.
class KeyButton : public QPushButton {
  Q_OBJECT

 public:
  KeyButton(const QString& caption, int tag, QWidget* parent) : QPushButton(caption, parent), Tag(tag) {}
  const int Tag;

 signals:
  void MouseEnter(KeyButton* key);
  void MouseLeave(KeyButton* key);

 protected:
  void enterEvent(QEnterEvent* e) override {
    QPushButton::enterEvent(e);
    emit MouseEnter(this);
  }
  void leaveEvent(QEvent* e) override {
    QPushButton::leaveEvent(e);
    emit MouseLeave(this);
  }
};

}  // namespace quillon
