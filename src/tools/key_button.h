#pragma once

#include <QEnterEvent>
#include <climits>
#include <QKeyEvent>
#include <QPushButton>

namespace quillon {

// A key of the on-screen keyboard: it plays while the pointer rests on it,
// and while Space or Enter is held on it (the first press only: a key's
// repeats play nothing). The arrow keys, Home and End ask to move to
// another key. Its tag is the key's note number at octave 3.
class KeyButton : public QPushButton {
  Q_OBJECT

 public:
  KeyButton(const QString& caption, int tag, QWidget* parent) : QPushButton(caption, parent), Tag(tag) {}
  const int Tag;
  // Space or Enter is held on the key.
  bool KeyHeld() const { return held_; }

 signals:
  void MouseEnter(KeyButton* key);
  void MouseLeave(KeyButton* key);
  void KeyDown(KeyButton* key);
  void KeyUp(KeyButton* key);
  // `by` keys higher (negative: lower); Home and End ask for the lowest and
  // the highest key with INT_MIN and INT_MAX.
  void StepRequested(KeyButton* key, int by);

 protected:
  void enterEvent(QEnterEvent* e) override {
    QPushButton::enterEvent(e);
    emit MouseEnter(this);
  }
  void leaveEvent(QEvent* e) override {
    QPushButton::leaveEvent(e);
    emit MouseLeave(this);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (IsPlayKey(e)) {
      e->accept();
      if (e->isAutoRepeat() || held_) return;
      held_ = true;
      setDown(true);
      emit KeyDown(this);
      return;
    }
    switch (e->key()) {
      case Qt::Key_Left:
      case Qt::Key_Down:
        emit StepRequested(this, -1);
        break;
      case Qt::Key_Right:
      case Qt::Key_Up:
        emit StepRequested(this, 1);
        break;
      case Qt::Key_Home:
        emit StepRequested(this, INT_MIN);
        break;
      case Qt::Key_End:
        emit StepRequested(this, INT_MAX);
        break;
      default:
        QPushButton::keyPressEvent(e);
        return;
    }
    e->accept();
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (!IsPlayKey(e)) {
      QPushButton::keyReleaseEvent(e);
      return;
    }
    e->accept();
    if (!e->isAutoRepeat()) Release();
  }
  void focusOutEvent(QFocusEvent* e) override {
    // The key is let go where the focus no longer sees it.
    Release();
    QPushButton::focusOutEvent(e);
  }

 private:
  static bool IsPlayKey(const QKeyEvent* e) {
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
           e->key() == Qt::Key_Select;
  }
  void Release() {
    if (!held_) return;
    held_ = false;
    setDown(false);
    emit KeyUp(this);
  }
  bool held_ = false;
};

}  // namespace quillon
