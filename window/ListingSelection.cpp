/*
 * Carries a selection over a change of the shown rows: Take copies the raw lines out of the model,
 * and Restore looks each row of the new listing up among them. Row numbers would not do, since a
 * filter shifts them; rows with identical bytes are all selected again.
 */
#include "ListingSelection.h"

#include <QItemSelectionModel>
#include <QListView>

#include "ListBoxModel.h"

TListingSelection TListingSelection::Take(const QListView& view, const TListBoxModel& items) {
  TListingSelection selection;
  const QItemSelectionModel& model = *view.selectionModel();
  for (const QModelIndex& row : model.selectedRows()) {
    selection.selected_.insert(items.RawItem(row.row()));
  }
  const QModelIndex current = model.currentIndex();
  if (current.isValid() && model.isSelected(current)) {
    selection.current_ = items.RawItem(current.row());
  }
  return selection;
}

void TListingSelection::Restore(QListView& view, const TListBoxModel& items) const {
  if (selected_.empty()) {
    return;
  }
  QItemSelection rows;
  QModelIndex current;
  for (int row = 0; row < items.Count(); ++row) {
    const std::string line = items.RawItem(row);
    if (!selected_.contains(line)) {
      continue;
    }
    const QModelIndex index = items.index(row);
    // Neighbouring lines join one range: a listing selected whole stays one range, not one per line.
    if (!rows.isEmpty() && rows.back().bottom() == row - 1) {
      // Rows 3, 4 and 5 become one range from 3 to 5.
      rows.back() = QItemSelectionRange(rows.back().topLeft(), index);
    } else {
      rows.select(index, index);
    }
    // The first match holds the focus until the remembered line turns up further down.
    if (!current.isValid() || line == current_) {
      current = index;
    }
  }
  if (!current.isValid()) {
    return;
  }
  QItemSelectionModel& model = *view.selectionModel();
  model.select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the focus alone and leaves the selection just made.
  model.setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  view.scrollTo(current);
}
