/*
 * Implements the TDialogs interface without any state of its own. Each call blocks until the user
 * has answered, and a cancel comes back in the form the return type allows: an empty list or
 * nullopt from the choosers, a Cancel answer from the security questions.
 */
#pragma once
// The dialogs of the program: Qt's standard ones (the desktop's own where Qt has a platform dialog).

#include "Dialogs.h"

class TQtDialogs : public TDialogs {
 public:
  QStringList OpenFiles(QWidget* parent, const QString& filter) override;
  std::optional<QString> SaveFile(QWidget* parent, const QString& presetName, const QString& filter) override;
  std::optional<QString> ChooseFolder(QWidget* parent, const QString& caption) override;
  std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) override;
  // Has no separate value for a cancel: it returns defaultText then.
  QString InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                   const QString& defaultText) override;
  TCertificateAnswer AskAboutCertificate(QWidget* parent, const QString& server, const QString& reason,
                                         const QString& fingerprint) override;
  TCertificateAnswer AskAboutHostKey(QWidget* parent, const QString& server, const QString& keyType,
                                     const QString& fingerprint) override;
  TClearTextDecision AskAboutClearText(QWidget* parent, const QString& server) override;
  // Returns nothing because the user is given no choice to continue.
  void WarnAboutChangedHostKey(QWidget* parent, const QString& server, const QString& keyType,
                               const QString& fingerprint) override;
  TExistingFileDecision AskAboutExistingFile(QWidget* parent, const TExistingFileQuestion& question) override;
};
