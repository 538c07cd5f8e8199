/*
 * Turns keys on a focused panel into the same MouseDown and MouseUp signals the mouse gives, and
 * presents the panel to screen readers as a button. held_ pairs the signals: the first press sets
 * it, and the release or the loss of focus, whichever comes first, clears it and emits the one
 * MouseUp.
 */
#include "editors/panel_label.h"

#include <QAccessibleWidget>

namespace quillon {

namespace {

bool IsPressKey(const QKeyEvent* e) {
  return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
         e->key() == Qt::Key_Select;
}

class PanelLabelAccessible : public QAccessibleWidget {
 public:
  explicit PanelLabelAccessible(PanelLabel* panel) : QAccessibleWidget(panel, QAccessible::Button) {}
  PanelLabel* panel() const { return static_cast<PanelLabel*>(widget()); }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = panel()->Toggles;
    s.checked = panel()->Toggles && panel()->Tag == 1;
    return s;
  }
  // Its value is its caption, ON or OFF.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return panel()->text();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    if (panel()->Toggles) return {pressAction(), toggleAction()};
    return {pressAction()};
  }
  void doAction(const QString& name) override {
    if (name == pressAction() || name == toggleAction()) panel()->Press();
  }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  // The name must match the meta-object's, namespace included. Returning null leaves other objects
  // to the other factories.
  if (className == QLatin1String("quillon::PanelLabel") && object && object->isWidgetType()) {
    return new PanelLabelAccessible(static_cast<PanelLabel*>(object));
  }
  return nullptr;
}

}  // namespace

PanelLabel::PanelLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // A static local is initialised once, by the first panel made, so the factory is not installed
  // again for each panel.
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

void PanelLabel::keyPressEvent(QKeyEvent* e) {
  if (!IsPressKey(e)) {
    QLabel::keyPressEvent(e);
    return;
  }
  e->accept();
  // A key held down repeats: only its first press counts.
  if (e->isAutoRepeat() || held_) return;
  held_ = true;
  emit MouseDown();
}

void PanelLabel::keyReleaseEvent(QKeyEvent* e) {
  if (!IsPressKey(e)) {
    QLabel::keyReleaseEvent(e);
    return;
  }
  e->accept();
  // Some platforms send a release with every repeat; those are dropped. So is a release after the
  // focus was lost, which has already emitted its MouseUp.
  if (e->isAutoRepeat() || !held_) return;
  held_ = false;
  emit MouseUp();
}

void PanelLabel::focusOutEvent(QFocusEvent* e) {
  // The key is let go where the focus no longer sees it.
  if (held_) {
    held_ = false;
    emit MouseUp();
  }
  QLabel::focusOutEvent(e);
}

}  // namespace quillon
