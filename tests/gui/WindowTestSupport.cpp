/*
 * Runs the real window in tests without a user: dialogs are answered from queues, error boxes are
 * collected as text, and key, mouse and drop events are sent to the controls. A dialog method
 * counts the call, records what it was asked where there is something to check, and takes the
 * front answer of its queue. Answers must therefore be queued before the click that needs them,
 * and an empty queue mostly means cancel. Restart connects the window to these dialogs and to a
 * temporary folder, and the helpers below then act on whichever window is current.
 */
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTest>

#include "Application.h"
#include "ListBoxModel.h"
#include "RealFtpServer.h"

// One queue entry is the complete selection of one dialog, possibly several files; an empty list
// stands for cancel.
QStringList TScriptedDialogs::OpenFiles(QWidget*, const QString&) {
  ++Shown;
  if (OpenAnswers.empty()) {
    return {};
  }
  QStringList answer = OpenAnswers.front();
  OpenAnswers.pop_front();
  return answer;
}

// Cancels when no answer is left and also when the answer is an empty string, so a test can queue
// a cancel between two real answers. The preset name is recorded in either case.
std::optional<QString> TScriptedDialogs::SaveFile(QWidget*, const QString& presetName, const QString&) {
  ++Shown;
  SavePresets << presetName;
  if (SaveAnswers.empty()) {
    return std::nullopt;
  }
  const QString answer = SaveAnswers.front();
  SaveAnswers.pop_front();
  if (answer.isEmpty()) {
    return std::nullopt;
  }
  return answer;
}

std::optional<QString> TScriptedDialogs::ChooseFolder(QWidget*, const QString& caption) {
  ++Shown;
  FolderCaptions << caption;
  if (FolderAnswers.empty()) {
    return std::nullopt;
  }
  const QString answer = FolderAnswers.front();
  FolderAnswers.pop_front();
  if (answer.isEmpty()) {
    return std::nullopt;
  }
  return answer;
}

// The answers are optional values themselves, so a queued empty one is a cancel and needs no
// special value.
std::optional<QColor> TScriptedDialogs::ChooseColor(QWidget*, const QColor&) {
  ++Shown;
  if (ColorAnswers.empty()) {
    return std::nullopt;
  }
  std::optional<QColor> answer = ColorAnswers.front();
  ColorAnswers.pop_front();
  return answer;
}

QString TScriptedDialogs::InputBox(QWidget*, const QString& caption, const QString&,
                                   const QString& defaultText) {
  // This box cannot report a cancel: with no answer queued it returns the default text, just as if
  // the user had accepted it.
  ++Shown;
  InputCaptions << caption;
  if (InputAnswers.empty()) {
    return defaultText;
  }
  QString answer = InputAnswers.front();
  InputAnswers.pop_front();
  return answer;
}

namespace {

// The next trust answer of the script; with none left, the question is cancelled.
TCertificateAnswer NextTrustAnswer(std::deque<TCertificateAnswer>& answers) {
  if (answers.empty()) {
    return TCertificateAnswer::Cancel;
  }
  // Copied before pop_front, which destroys the element that front refers to.
  const TCertificateAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace

TCertificateAnswer TScriptedDialogs::AskAboutCertificate(QWidget*, const QString& server,
                                                         const QString& reason, const QString& fingerprint) {
  ++Shown;
  // The parts are joined into one string, so a test can compare a whole question at once.
  CertificateQuestions << server + " | " + reason + " | " + fingerprint;
  return NextTrustAnswer(CertificateAnswers);
}

TCertificateAnswer TScriptedDialogs::AskAboutHostKey(QWidget*, const QString& server, const QString& keyType,
                                                     const QString& fingerprint) {
  ++Shown;
  HostKeyQuestions << server + " | " + keyType + " | " + fingerprint;
  return NextTrustAnswer(HostKeyAnswers);
}

// A warning leaves nothing to decide, so it is only recorded and has no queue of answers.
void TScriptedDialogs::WarnAboutChangedHostKey(QWidget*, const QString& server, const QString& keyType,
                                               const QString& fingerprint) {
  ++Shown;
  ChangedHostKeyWarnings << server + " | " + keyType + " | " + fingerprint;
}

TClearTextDecision TScriptedDialogs::AskAboutClearText(QWidget*, const QString& server) {
  ++Shown;
  ClearTextQuestions << server;
  if (ClearTextAnswers.empty()) {
    // With no answer left, the decision keeps the default values of its type.
    return {};
  }
  const TClearTextDecision answer = ClearTextAnswers.front();
  ClearTextAnswers.pop_front();
  return answer;
}

TExistingFileDecision TScriptedDialogs::AskAboutExistingFile(QWidget*,
                                                             const TExistingFileQuestion& question) {
  ++Shown;
  ExistingFileQuestions.push_back(question);
  if (ExistingFileAnswers.empty()) {
    return {};
  }
  const TExistingFileDecision answer = ExistingFileAnswers.front();
  ExistingFileAnswers.pop_front();
  return answer;
}

TErrorBoxes::TErrorBoxes() {
  // There is one presenter for the whole program and it holds a pointer to this object. A second
  // collector created meanwhile would take over the boxes from the first.
  Application::SetErrorBoxPresenter([this](const QString& text) { Texts << text; });
}

// The presenter must go before the object it points to. Suppression is lifted too, so a test that
// switched it on does not silence the boxes of later tests.
TErrorBoxes::~TErrorBoxes() {
  Application::SetErrorBoxPresenter(nullptr);
  Application::SetErrorBoxesSuppressed(false);
}

// The old directory is noted in the initializer, before the body changes it. The current directory
// belongs to the whole process.
TTestFolder::TTestFolder() : previous_(QDir::currentPath()) {
  EXPECT_TRUE(folder_.isValid());
  QDir::setCurrent(folder_.path());
}

TTestFolder::~TTestFolder() {
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time that folder is removed.
  QDir::setCurrent(previous_);
}

TWindowUnderTest::TWindowUnderTest(bool startedWithArguments, bool trayAvailable) {
  // Window tests never reach a real keyring: without a session bus the store answers at once that it
  // cannot be reached.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Restart(startedWithArguments, trayAvailable);
}

void TWindowUnderTest::Restart(bool startedWithArguments, bool trayAvailable) {
  // The old window is destroyed before the new one is built, so the two never share the dialogs
  // and the folder. Folder, Trace and unused answers are kept, which lets a test see what a second
  // start finds on disk.
  Form.reset();
  TFormServices services;
  services.Dialogs = &Dialogs;
  services.Shell = &Shell;
  services.ExecutablePath = Folder.ExecutablePath();
  services.StartedWithArguments = startedWithArguments;
  services.KeyringTimeLimit = std::chrono::milliseconds(500);
  // Captured by value, because the window may ask long after this function has returned.
  services.TrayAvailable = [trayAvailable] { return trayAvailable; };
  services.TrustedCertificatesFile = Folder.Path() + QStringLiteral("/trusted-certificates.ini");
  Form = std::make_unique<TForm1>(services);
  // Connected only after the constructor has finished, so the trace starts with what is logged
  // from here on.
  Form->IdLogDebug1.Sink = [this](const std::string& line) { Trace.push_back(line); };
  // The window waits for replies without limit; here a script that went wrong fails the test instead
  // of hanging it.
  Form->IdFTP1.ReadTimeout = 20000;
  Form->show();
  // Started with an argument, the window hides again as soon as it is activated.
  if (!startedWithArguments) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
}

TWindowUnderTest::~TWindowUnderTest() {
  if (Form && Form->Session().IsConnected()) {
    // An exception that leaves a destructor ends the program, so whatever the disconnect throws is
    // caught here.
    try {
      Form->Session().DropConnection();
    } catch (...) {
      // The test is over; a failing goodbye changes nothing.
    }
  }
}

void TWindowUnderTest::Type(const char* comboName, const QString& text) const {
  QComboBox* box = Combo(comboName);
  // Selecting everything and pressing Delete removes the old text first; otherwise the new
  // characters would be added to it.
  box->lineEdit()->selectAll();
  QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
  // Key by key with the character's text: QTest's own typing knows only ASCII.
  for (const QChar character : text) {
    QTest::sendKeyEvent(QTest::Click, box->lineEdit(), Qt::Key_unknown, QString(character), Qt::NoModifier);
  }
  EXPECT_EQ(box->currentText(), text);
}

void TWindowUnderTest::Click(const char* buttonName) const {
  QAbstractButton* button = Find<QAbstractButton>(buttonName);
  ASSERT_NE(button, nullptr) << buttonName;
  // The click is handled before this returns. A handler that runs a whole transfer has finished by
  // then, so tests can check the result on the next line.
  QTest::mouseClick(button, Qt::LeftButton);
}

void TWindowUnderTest::FillIn(const std::string& server, int port, const std::string& user,
                              const std::string& password) const {
  Type("FTPServerEdit", QString::fromStdString(server));
  Type("FTPPortEdit", QString::number(port));
  Type("UserIDEdit", QString::fromStdString(user));
  Type("PasswordEdit", QString::fromStdString(password));
}

void TWindowUnderTest::FillIn(const RealFtpServer& server) const {
  FillIn(PlainFtp(server.Host()), server.Port(), server.User(), server.Password());
}

QStringList TWindowUnderTest::Items(const char* comboName) const {
  QStringList items;
  QComboBox* box = Combo(comboName);
  for (int i = 0; i < box->count(); ++i) {
    items << box->itemText(i);
  }
  return items;
}

// Gives the lines as the list shows them, already decoded, not the raw bytes.
QStringList TWindowUnderTest::Listing() const {
  QStringList lines;
  for (int i = 0; i < Form->DirectoryItems().Count(); ++i) {
    lines << Form->DirectoryItems().Item(i);
  }
  return lines;
}

namespace {

// The first matching line wins. If none matches, the test is marked as failed with the listing
// printed, and the invalid index tells the callers not to click.
QModelIndex LineEndingWith(const TWindowUnderTest& window, const QString& lineEnd) {
  const QStringList lines = window.Listing();
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].endsWith(lineEnd)) {
      return window.Form->DirectoryItems().index(i);
    }
  }
  ADD_FAILURE() << "no listing line ends with " << lineEnd.toStdString() << "; the listing:\n"
                << lines.join(u'\n').toStdString();
  return {};
}

}  // namespace

void TWindowUnderTest::Select(const QString& lineEnd, Qt::KeyboardModifiers modifiers) const {
  const QModelIndex index = LineEndingWith(*this, lineEnd);
  if (!index.isValid()) {
    return;
  }
  QListView* view = Find<QListView>("DirectoryListBox");
  // An item outside the visible part has a rectangle outside the viewport, so the list must be
  // scrolled before the click position is worked out.
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
}

void TWindowUnderTest::DoubleClick(const QString& lineEnd) const {
  const QModelIndex index = LineEndingWith(*this, lineEnd);
  if (!index.isValid()) {
    return;
  }
  QListView* view = Find<QListView>("DirectoryListBox");
  view->scrollTo(index);
  const QPoint centre = view->visualRect(index).center();
  // A user's double click is a press and release, then a second press that the toolkit reports as
  // the double click.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
}

// Sends what a real drag would, in the same order: enter, move, drop. Returns whether the target
// accepted the drop.
bool TWindowUnderTest::Drop(QWidget* target, const QList<QUrl>& addresses) const {
  QMimeData data;
  data.setUrls(addresses);
  // File managers offer the addresses as text too, which text fields would take.
  QStringList text;
  for (const QUrl& address : addresses) {
    text << address.toString();
  }
  data.setText(text.join(u'\n'));
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A target that refuses the enter gets no move or drop in a real drag either, so the attempt
  // ends here.
  if (!enter.isAccepted()) {
    return false;
  }
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // What a drop starts runs once the drop has ended.
  QCoreApplication::sendPostedEvents();
  return drop.isAccepted();
}
