#pragma once
// A combo box for passwords: its text field and the items of its drop-down list show every character
// as a mask character.

#include <QComboBox>

class TPasswordComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TPasswordComboBox(QWidget* parent = nullptr);

  // Editable combo boxes get a fresh line edit when made editable: the mask is set again then.
  void setEditable(bool editable);
  // What the list shows in place of a text.
  static QString Masked(const QString& text);
};
