#include "QtDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>

QStringList TQtDialogs::OpenFiles(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
}

std::optional<QString> TQtDialogs::SaveFile(QWidget* parent, const QString& presetName,
                                            const QString& filter) {
  const QString path = QFileDialog::getSaveFileName(parent, QString(), presetName, filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return path;
}

std::optional<QColor> TQtDialogs::ChooseColor(QWidget* parent, const QColor& initial) {
  const QColor color = QColorDialog::getColor(initial, parent);
  if (!color.isValid()) {
    return std::nullopt;
  }
  return color;
}

QString TQtDialogs::InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                             const QString& defaultText) {
  bool accepted = false;
  const QString text =
      QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, defaultText, &accepted);
  return accepted ? text : defaultText;
}
