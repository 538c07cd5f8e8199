#pragma once

// Small helpers for building the windows' controls.

#include <QComboBox>
#include <QFont>
#include <QKeyEvent>
#include <QPalette>
#include <QStringList>
#include <QWidget>

namespace quillon {

inline QFont PixelFont(const QString& family, int pixels, bool bold = false) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

inline void SetTextColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::ButtonText, color);
  w->setPalette(p);
}

// A drop-down list that opens its list when a key is pressed in it.
// Screen readers hear its name and its chosen item (accessible_widgets.h).
class DropDownList : public QComboBox {
 public:
  explicit DropDownList(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!e->text().isEmpty() || e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
      showPopup();
      e->accept();
      return;
    }
    QComboBox::keyPressEvent(e);
  }
};

inline QComboBox* MakeDropDownList(QWidget* parent, const QStringList& items) {
  auto* box = new DropDownList(parent);
  box->setEditable(false);
  box->addItems(items);
  box->setMaxVisibleItems(16);
  box->setFocusPolicy(Qt::ClickFocus);  // not in the Tab order
  return box;
}

inline QStringList ChannelItems() {
  QStringList items;
  for (int ch = 1; ch <= 16; ++ch) items << (ch < 10 ? QString::number(ch) + QLatin1Char(' ') : QString::number(ch));
  return items;
}


}  // namespace quillon
