// The parameter table's context menu: insert, delete and sort rows. Each
// command first takes the text of a cell being edited into the grid; after
// it the row records are rebuilt from the grid.

#include <QMenu>
#include <QStyle>

#include "app/main_form.h"
#include "table/row_commands.h"

namespace quillon {

void TForm1::CreateRowCommands() {
  PopupMenuSG = new QMenu(this);
  PopupMenuSG->setObjectName(QStringLiteral("PopupMenuSG"));
  auto add = [this](const char* name, const QString& text, QKeySequence keys, void (TForm1::*handler)()) {
    QAction* a = PopupMenuSG->addAction(text, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    a->setObjectName(QString::fromLatin1(name));
    if (!keys.isEmpty()) {
      a->setShortcut(keys);
      // The keys act while the grid (or a cell being edited) has the focus.
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      StringGrid1->addAction(a);
    }
    return a;
  };
  InsertRowBefore = add("InsertRowBefore", QStringLiteral("Insert Row before"), QKeySequence(Qt::CTRL | Qt::Key_I),
                        &TForm1::InsertRowBeforeClick);
  Insertrowafter = add("Insertrowafter", QStringLiteral("Insert Row after"), QKeySequence(Qt::CTRL | Qt::Key_J),
                       &TForm1::InsertrowafterClick);
  DeleteRow1 = add("DeleteRow1", QStringLiteral("Delete Row"), QKeySequence(Qt::CTRL | Qt::Key_D),
                   &TForm1::DeleteRow1Click);
  DeleteRow1->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  PopupMenuSG->addSeparator();
  SortbyCC1 = add("SortbyCC1", QStringLiteral("Sort by CC#"), QKeySequence(), &TForm1::SortbyCC1Click);
  connect(StringGrid1, &StringGrid::RightButtonDown, this, &TForm1::StringGrid1MouseDown);
}

void TForm1::StringGrid1MouseDown(QPoint viewportPos) {
  const int viewRow = StringGrid1->rowAt(viewportPos.y());
  if (viewRow < 0 || StringGrid1->columnAt(viewportPos.x()) < 0) return;  // outside the cells
  StringGrid1->SetRow(viewRow + 1);
  PopupMenuSG->popup(StringGrid1->viewport()->mapToGlobal(viewportPos + QPoint(15, -10)));
}

void TForm1::InsertRowBeforeClick() {
  CommitCellEditor();
  const int r = StringGrid1->Row();
  if (r >= 1) StringGrid1->Model()->ChangeRows([&](TableGrid& g) { InsertGridRow(g, r, kNewRowContent); });
  RebuildItems();
  StringGrid1->SetRow(r);
  StringGrid1TopLeftChanged();
}

void TForm1::InsertrowafterClick() {
  CommitCellEditor();
  const int r = StringGrid1->Row();
  StringGrid1->Model()->ChangeRows([&](TableGrid& g) {
    if (r == g.RowCount() - 1) {
      AppendGridRow(g, kNewRowContent);
    } else {
      InsertGridRow(g, r + 1, kNewRowContent);
    }
  });
  RebuildItems();
  StringGrid1->SetRow(r + 1);
  StringGrid1TopLeftChanged();
}

void TForm1::DeleteRow1Click() {
  CommitCellEditor();
  // The header row stays a header: the last parameter row is never deleted.
  if (StringGrid1->RowCount() <= 2) {
    StatusBar->showMessage(QStringLiteral("The only parameter row cannot be deleted: a table keeps at least one row."),
                           5000);
    return;
  }
  const int r = StringGrid1->Row();
  const int c = StringGrid1->Col();
  if (r < 1) return;
  StringGrid1->Model()->ChangeRows([&](TableGrid& g) { DeleteGridRow(g, r); });
  RebuildItems();
  StringGrid1->SetRow(r < StringGrid1->RowCount() ? r : StringGrid1->RowCount() - 1);
  StringGrid1->SetCol(c);
  StringGrid1TopLeftChanged();
}

void TForm1::SortbyCC1Click() {
  CommitCellEditor();
  StringGrid1->Model()->ChangeRows([](TableGrid& g) { SortGridRows(g, col_param_nr); });
  RebuildItems();
  StringGrid1TopLeftChanged();
}

}  // namespace quillon
