/*
 * Finds and inserts combo box items without regard to letter case; the collator that places them
 * also orders the list box model's lines.
 */
#include "ItemLists.h"

#include <QComboBox>

EListError::EListError(int index)
    : std::runtime_error(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString()) {}

QCollator DesktopListCollator() {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

int FindExactIgnoringCase(const QComboBox& box, const QString& text) {
  for (int i = 0; i < box.count(); ++i) {
    if (box.itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
      return i;
    }
  }
  return -1;
}

void AddSortedItem(QComboBox& box, const QString& text) {
  const QCollator collator = DesktopListCollator();
  int low = 0;
  int high = box.count();
  // Finds the first item greater than the text, provided the box is already in this order: "b" put
  // into "a", "B", "c" lands at index 2.
  while (low < high) {
    const int middle = (low + high) / 2;
    if (collator.compare(box.itemText(middle), text) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  box.insertItem(low, text);
}
