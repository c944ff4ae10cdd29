#include "QtDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "Application.h"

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

TCertificateAnswer TQtDialogs::AskAboutCertificate(QWidget* parent, const QString& server,
                                                   const QString& reason, const QString& fingerprint) {
  QMessageBox box(QMessageBox::Warning, Application::Title(),
                  QStringLiteral("Сертификат сервера %1 не прошёл проверку: %2.\n\nОтпечаток SHA-256:\n%3\n\n"
                                 "Доверять этому сертификату?")
                      .arg(server, reason, fingerprint),
                  QMessageBox::NoButton, parent);
  QPushButton* once = box.addButton(QStringLiteral("Доверять один раз"), QMessageBox::AcceptRole);
  QPushButton* always = box.addButton(QStringLiteral("Доверять всегда"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == once) {
    return TCertificateAnswer::TrustOnce;
  }
  if (box.clickedButton() == always) {
    return TCertificateAnswer::TrustAlways;
  }
  return TCertificateAnswer::Cancel;
}
