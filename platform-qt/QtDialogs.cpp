/*
 * Runs each question as a modal Qt dialog and turns the outcome into a plain value, so that
 * callers handle no widgets. The file, folder and colour choosers go straight to Qt's static
 * functions, the two trust questions share one message box helper, and the existing-file question
 * is passed on to its own dialog class. Dismissing a question counts as a refusal, and no state is
 * kept between calls.
 */
#include "QtDialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "Application.h"
#include "ReplaceQuestion.h"

QStringList TQtDialogs::OpenFiles(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
}

std::optional<QString> TQtDialogs::SaveFile(QWidget* parent, const QString& presetName,
                                            const QString& filter) {
  // With the overwrite prompt switched off, the returned path may name a file that already exists;
  // the caller has to deal with that. An empty path means the dialog was cancelled.
  const QString path = QFileDialog::getSaveFileName(parent, QString(), presetName, filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return path;
}

std::optional<QString> TQtDialogs::ChooseFolder(QWidget* parent, const QString& caption) {
  // Qt's own dialog: it shows the caption, which a desktop's folder chooser may leave out.
  const QString path = QFileDialog::getExistingDirectory(
      parent, caption, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return path;
}

std::optional<QColor> TQtDialogs::ChooseColor(QWidget* parent, const QColor& initial) {
  const QColor color = QColorDialog::getColor(initial, parent);
  // QColorDialog reports a cancel as an invalid colour, which becomes nullopt here.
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
  // Cancel gives back defaultText, so a caller cannot tell it from accepting the preset unchanged.
  // An accepted empty text is returned as empty, not replaced by the default.
  return accepted ? text : defaultText;
}

namespace {

// "Trust once", "trust always" or "cancel", Cancel being the default and the Escape key's answer.
TCertificateAnswer AskTrust(QWidget* parent, const QString& text) {
  // Both trust buttons have the accept role, so neither the role nor the result of exec tells them
  // apart; the clicked button's address does. Whatever is not one of those two, closing the window
  // included, ends as Cancel.
  QMessageBox box(QMessageBox::Warning, Application::Title(), text, QMessageBox::NoButton, parent);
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

}  // namespace

TCertificateAnswer TQtDialogs::AskAboutCertificate(QWidget* parent, const QString& server,
                                                   const QString& reason, const QString& fingerprint) {
  // The arg call with several strings fills all the places in one pass, so a "%2" inside the
  // server name or reason is shown as it is. Chained arg calls would substitute into text already
  // inserted.
  return AskTrust(parent,
                  QStringLiteral("Сертификат сервера %1 не прошёл проверку: %2.\n\nОтпечаток SHA-256:\n%3\n\n"
                                 "Доверять этому сертификату?")
                      .arg(server, reason, fingerprint));
}

TCertificateAnswer TQtDialogs::AskAboutHostKey(QWidget* parent, const QString& server, const QString& keyType,
                                               const QString& fingerprint) {
  return AskTrust(parent, QStringLiteral("Ключ сервера %1 неизвестен.\n\nТип ключа: %2\nОтпечаток:\n%3\n\n"
                                         "Сверьте отпечаток с тем, что сообщил владелец сервера. "
                                         "Доверять этому ключу?")
                              .arg(server, keyType, fingerprint));
}

TClearTextDecision TQtDialogs::AskAboutClearText(QWidget* parent, const QString& server) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Соединение без шифрования"),
                  QStringLiteral("Сервер %1 не предлагает шифрование.\n\n"
                                 "Если подключиться без шифрования, пароль и файлы пойдут по сети открытым "
                                 "текстом: их сможет прочитать любой, через кого идёт соединение.")
                      .arg(server),
                  QMessageBox::NoButton, parent);
  QPushButton* connect =
      box.addButton(QStringLiteral("Подключиться без шифрования"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
  // Cancel is the default, so pressing Enter at once does not agree to an unencrypted connection.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  // Owned by the box.
  box.setCheckBox(new QCheckBox(QStringLiteral("Больше не спрашивать для этого сервера")));
  box.exec();
  TClearTextDecision decision;
  // Only a click on the connect button counts as consent. The check box is read whatever the
  // answer was, so Remember may be true together with Cancel.
  decision.Answer = box.clickedButton() == connect ? TClearTextAnswer::Connect : TClearTextAnswer::Cancel;
  decision.Remember = box.checkBox()->isChecked();
  return decision;
}

void TQtDialogs::WarnAboutChangedHostKey(QWidget* parent, const QString& server, const QString& keyType,
                                         const QString& fingerprint) {
  // Cancel is the only button and nothing is returned: a changed key can be reported here but not
  // accepted. The user has to remove the old entry from the files named in the text and connect
  // again.
  QMessageBox box(QMessageBox::Critical, Application::Title(),
                  QStringLiteral("ВНИМАНИЕ: ключ сервера %1 изменился!\n\n"
                                 "Сервер предъявил не тот ключ, что запомнен для него. Возможно, это атака: "
                                 "кто-то выдаёт себя за сервер. Возможно и то, что ключ сервера заменили.\n\n"
                                 "Новый ключ: %2\nОтпечаток:\n%3\n\n"
                                 "Соединение не установлено. Если владелец сервера подтвердил замену ключа, "
                                 "удалите старую запись сервера из ~/.ssh/known_hosts и "
                                 "~/.config/Quorvel/known_hosts и подключитесь снова.")
                      .arg(server, keyType, fingerprint),
                  QMessageBox::NoButton, parent);
  QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
}

TExistingFileDecision TQtDialogs::AskAboutExistingFile(QWidget* parent,
                                                       const TExistingFileQuestion& question) {
  // The dialog lives on the stack, so it is destroyed on return even though it has a parent; the
  // decision is returned by value.
  TReplaceQuestion box(question, parent);
  return box.Ask();
}
