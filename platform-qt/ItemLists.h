#pragma once
// The rules of the window's lists: the list index error, the combo box's exact-match search that
// ignores letter case (Cyrillic included), and the order a desktop list keeps its items in.

#include <stdexcept>

#include <QCollator>
#include <QString>

class QComboBox;

class EListError : public std::runtime_error {
 public:
  // "List index out of bounds (%d)".
  explicit EListError(int index);
};

// Case-insensitive and locale-aware: the order of a sorted desktop list.
QCollator DesktopListCollator();

// The index of the first item equal to the text but for letter case, or -1.
int FindExactIgnoringCase(const QComboBox& box, const QString& text);

// Inserts the text into the combo box's list at its sorted place (after equal items).
void AddSortedItem(QComboBox& box, const QString& text);
