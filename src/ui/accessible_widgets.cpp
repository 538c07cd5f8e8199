/*
 * Supplies the accessibility object of drop-down lists and the accelerator letters of menus.
 * Constructing a DropDownList installs a factory that Qt consults when it needs a widget's
 * accessibility interface; the factory answers for those lists alone and leaves other widgets to
 * Qt. AddAccelerators is independent of this and rewrites the entry texts of a menu that has
 * already been filled.
 */
#include "ui/accessible_widgets.h"

#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QMenu>
#include <QSet>

#include "ui/widgets.h"

namespace quillon {

namespace {

class DropDownListAccessible : public QAccessibleWidget {
 public:
  explicit DropDownListAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
  }
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return box()->currentText().trimmed();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    // Read from the popup's view on each call, so no stored flag can go stale; collapsed must stay
    // its opposite.
    s.expanded = box()->view()->isVisible();
    s.collapsed = !s.expanded;
    return s;
  }
  // The list it opens, as Qt's own combo box has it.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    return c && c->object() == box()->view() ? 0 : -1;
  }
  QStringList actionNames() const override {
    return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& name) override {
    // Both actions toggle the popup, so a second press closes it.
    if (name == QAccessibleActionInterface::showMenuAction() || name == QAccessibleActionInterface::pressAction()) {
      if (box()->view()->isVisible()) {
        box()->hidePopup();
      } else {
        box()->showPopup();
      }
    }
  }
};

// Qt tries the class names from the object's own up through its base classes; null lets the search
// go on, so a plain QComboBox keeps Qt's description.
QAccessibleInterface* DropDownListFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QComboBox")) return nullptr;
  auto* box = dynamic_cast<DropDownList*>(object);
  return box ? new DropDownListAccessible(box) : nullptr;
}

// Lower-cased so that comparisons ignore case; a null QChar when there is no '&' or it ends the
// text.
QChar MnemonicOf(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('&'));
  return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
}

}  // namespace

void InstallDropDownListAccessibility() {
  // The static's initialiser runs once, however many lists are constructed.
  static const bool installed = [] {
    QAccessible::installFactory(&DropDownListFactory);
    return true;
  }();
  (void)installed;
}

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) { InstallDropDownListAccessibility(); }

void AddAccelerators(QMenu* menu) {
  QSet<QChar> taken;
  // Existing accelerators are collected first, so that an earlier entry cannot take a later one's
  // letter: with "Save" before "&Send", "Save" becomes "S&ave".
  for (const QAction* a : menu->actions()) {
    if (const QChar c = MnemonicOf(a->text()); !c.isNull()) taken.insert(c);
  }
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    // A submenu starts with its own empty set, so it may reuse letters of this menu.
    if (a->menu()) AddAccelerators(a->menu());
    const QString text = a->text();
    if (!a->shortcut().isEmpty() || !MnemonicOf(text).isNull()) continue;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i].toLower();
      if (!c.isLetterOrNumber() || taken.contains(c)) continue;
      taken.insert(c);
      a->setText(text.left(i) + QLatin1Char('&') + text.mid(i));
      break;
    }
  }
}

}  // namespace quillon
