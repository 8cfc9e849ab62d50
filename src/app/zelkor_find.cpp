// The window's find bar: finding a line of the status list.
#include <QItemSelectionModel>
#include <QLineEdit>

#include "app/find_bar.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"

namespace zelkor {

// Opens the find bar and runs its searches: the selection sets the start row, StatusLines looks
// for a match, and the bar learns the result before a found row is selected.
void TZelkor::ShowFindBar() {
  const bool wasHidden = FindBar->isHidden();
  FindBar->show();
  // Must follow show(): OnResize reads isHidden() to decide whether the list gives up height to
  // the bar.
  if (wasHidden) OnResize();
  FindBar->Text->setFocus(Qt::ShortcutFocusReason);
  FindBar->Text->selectAll();
}

void TZelkor::FindInStatus(bool Forward, bool FromSelected) {
  const QString text = FindBar->Text->text();
  if (text.isEmpty()) {
    FindBar->ShowFound(true);
    return;
  }
  const QModelIndex current = Status->currentIndex();
  const bool selected = current.isValid() && Status->selectionModel()->isSelected(current);
  int from;
  if (!selected) {
    from = Forward ? 0 : StatusLines->Count() - 1;
  } else if (FromSelected) {
    from = current.row();
  } else {
    from = current.row() + (Forward ? 1 : -1);
    // Wraps at either end: with 5 lines, row 4 forward gives 5, then 0; row 0 backward gives -1,
    // then 4.
    if (from >= StatusLines->Count()) from = 0;
    if (from < 0) from = StatusLines->Count() - 1;
  }
  const int32_t row = StatusLines->Find(text, from, Forward);
  FindBar->ShowFound(row >= 0);
  if (row >= 0) Status->SelectByHand(row);
}

}  // namespace zelkor
