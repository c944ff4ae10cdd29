/*
 * Hides passwords in two places: a delegate swaps each list item's text for mask characters as it
 * is painted, and the line edit is put into password echo mode. The stored item texts are
 * untouched.
 */
#include "PasswordComboBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>

namespace {

// Paints each item of the pop-up list masked; the item's real text never reaches the screen.
class TMaskingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The base call fills in the real text, so the masking has to come after it.
    option->text = TPasswordComboBox::Masked(option->text);
  }
};

}  // namespace

TPasswordComboBox::TPasswordComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new TMaskingDelegate(this));
}

void TPasswordComboBox::setEditable(bool editable) {
  QComboBox::setEditable(editable);
  // A box made non-editable has no line edit.
  if (lineEdit() != nullptr) {
    lineEdit()->setEchoMode(QLineEdit::Password);
  }
}

QString TPasswordComboBox::Masked(const QString& text) {
  const QChar maskCharacter(
      QApplication::style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, nullptr));
  return QString(text.size(), maskCharacter);
}
