#pragma once
// What the window tests share: scripted dialog answers, the error boxes the window would have shown,
// a window made for the test, and typing and clicking as a user does.

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <QTemporaryDir>
#include <QUrl>

#include "Dialogs.h"
#include "LocalFiles.h"
#include "Shell.h"
#include "Unit1.h"

class QAbstractButton;
class RealFtpServer;

// Failure messages show Qt's strings as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << "{\"" << texts.join(QStringLiteral("\", \"")).toStdString() << "\"}";
}

// The server field for FTP in the clear: a server written without a scheme is asked for TLS first.
inline std::string PlainFtp(const std::string& host) {
  return "ftp://" + host;
}

// Answers each dialog with the next scripted answer; a dialog with no answer left is cancelled.
class TScriptedDialogs : public TDialogs {
 public:
  std::deque<QStringList> OpenAnswers;
  // An empty answer cancels.
  std::deque<QString> SaveAnswers;
  // An empty answer cancels.
  std::deque<QString> FolderAnswers;
  std::deque<std::optional<QColor>> ColorAnswers;
  std::deque<QString> InputAnswers;
  std::deque<TCertificateAnswer> CertificateAnswers;
  // "server | reason | fingerprint" of each certificate question.
  QStringList CertificateQuestions;
  std::deque<TCertificateAnswer> HostKeyAnswers;
  // "server | key type | fingerprint" of each host key question, and of each warning about a changed key.
  QStringList HostKeyQuestions;
  QStringList ChangedHostKeyWarnings;
  std::deque<TClearTextDecision> ClearTextAnswers;
  // The server of each question about logging in without encryption.
  QStringList ClearTextQuestions;
  // No answer left: the box is cancelled.
  std::deque<TExistingFileDecision> ExistingFileAnswers;
  std::vector<TExistingFileQuestion> ExistingFileQuestions;
  // What the dialogs were shown with.
  QStringList SavePresets;
  QStringList FolderCaptions;
  QStringList InputCaptions;
  int Shown = 0;

  QStringList OpenFiles(QWidget* parent, const QString& filter) override;
  std::optional<QString> SaveFile(QWidget* parent, const QString& presetName, const QString& filter) override;
  std::optional<QString> ChooseFolder(QWidget* parent, const QString& caption) override;
  std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) override;
  QString InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                   const QString& defaultText) override;
  TCertificateAnswer AskAboutCertificate(QWidget* parent, const QString& server, const QString& reason,
                                         const QString& fingerprint) override;
  TCertificateAnswer AskAboutHostKey(QWidget* parent, const QString& server, const QString& keyType,
                                     const QString& fingerprint) override;
  void WarnAboutChangedHostKey(QWidget* parent, const QString& server, const QString& keyType,
                               const QString& fingerprint) override;
  TClearTextDecision AskAboutClearText(QWidget* parent, const QString& server) override;
  TExistingFileDecision AskAboutExistingFile(QWidget* parent, const TExistingFileQuestion& question) override;
};

// Records the texts of the error boxes instead of showing them, while it lives.
class TErrorBoxes {
 public:
  TErrorBoxes();
  ~TErrorBoxes();
  TErrorBoxes(const TErrorBoxes&) = delete;
  TErrorBoxes& operator=(const TErrorBoxes&) = delete;

  QStringList Texts;
};

// Records what the window asked of the desktop.
class TRecordingShell : public TShell {
 public:
  QList<QUrl> Opened;
  QStringList Started;
  int Terminated = 0;

  void OpenUrl(const QUrl& url) override { Opened << url; }
  void StartProgram(const QString& path) override { Started << path; }
  void Terminate() override { ++Terminated; }
};

// A private folder made the current directory while it lives, holding the program path the window's
// settings file is named after: a window test never reads or writes the settings of another.
class TTestFolder {
 public:
  TTestFolder();
  ~TTestFolder();
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  QString Path() const { return folder_.path(); }
  QString ExecutablePath() const { return folder_.filePath(QStringLiteral("quorvel")); }
  QString SettingsFile() const { return folder_.filePath(QStringLiteral("quorvel.INI")); }

 private:
  QTemporaryDir folder_;
  QString previous_;
};

// A window for one test, shown on the offscreen screen, with the trace going nowhere.
struct TWindowUnderTest {
  TTestFolder Folder;
  TScriptedDialogs Dialogs;
  TRecordingShell Shell;
  TErrorBoxes ErrorBoxes;
  // Before the window: a window going away still traces its closing connection.
  std::vector<std::string> Trace;
  std::unique_ptr<TForm1> Form;

  // startedWithArguments and trayAvailable as the program would find them.
  explicit TWindowUnderTest(bool startedWithArguments = false, bool trayAvailable = false);
  // Makes a new window in the same folder, as a new start of the program would.
  void Restart(bool startedWithArguments = false, bool trayAvailable = false);
  ~TWindowUnderTest();

  template <typename T>
  T* Find(const char* name) const {
    return Form->findChild<T*>(QString::fromLatin1(name));
  }
  QComboBox* Combo(const char* name) const { return Find<QComboBox>(name); }
  // Replaces the text of a combo box's field by typing, as a user does.
  void Type(const char* comboName, const QString& text) const;
  void Click(const char* buttonName) const;
  // Types the server field's text, the port, login and password into the fields.
  void FillIn(const std::string& server, int port, const std::string& user,
              const std::string& password) const;
  // A server the test started, for FTP in the clear.
  void FillIn(const RealFtpServer& server) const;
  // The items of a combo box's drop-down list.
  QStringList Items(const char* comboName) const;
  // The listing lines in the order the list shows them.
  QStringList Listing() const;
  // Selects the listing line that ends with the text, as a click on it would; with Ctrl it joins the
  // selection, with Shift the lines from the last one clicked to it are taken.
  void Select(const QString& lineEnd, Qt::KeyboardModifiers modifiers = {}) const;
  // Double-clicks the listing line that ends with the text.
  void DoubleClick(const QString& lineEnd) const;
  // Drags the addresses from outside onto the widget and lets go, as a file manager's drag does (a real
  // drag cannot run offscreen); then runs what the drop left to do. Whether the drop was taken.
  bool Drop(QWidget* target, const QList<QUrl>& addresses) const;
  bool Connected() const { return Form->Session().IsConnected(); }
};

// How many commands starting with command the window sent, as its trace shows them.
inline int CountSent(const TWindowUnderTest& window, const std::string& command) {
  return static_cast<int>(
      std::count_if(window.Trace.begin(), window.Trace.end(),
                    [&](const std::string& line) { return line.rfind("Sent : " + command, 0) == 0; }));
}

// The texts of every error box the window showed, for a failure's message.
inline std::string Boxes(const TWindowUnderTest& window) {
  return window.ErrorBoxes.Texts.join("\n---\n").toStdString();
}

inline void WriteLocalFile(const QString& path, const std::string& bytes) {
  WriteLocalFile(std::filesystem::path(path.toStdString()), bytes);
}
