#pragma once

// What screen readers are told of the shared controls, and the keys of the
// menus.

class QMenu;

namespace quillon {

// Makes Qt's accessibility describe every DropDownList as a combo box named
// by its accessible name (or the label whose buddy it is) whose value is
// the chosen item, on every system (Qt's own names a combo box by its
// chosen item on Linux). Once is enough; more calls do nothing.
void InstallDropDownListAccessibility();

// Gives every entry of `menu` (and of its submenus) that has no shortcut an
// accelerator: the first letter of its text not taken by another entry of
// the same menu, marked with '&'. Entries that have one keep it.
void AddAccelerators(QMenu* menu);

}  // namespace quillon
