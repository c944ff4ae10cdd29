#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>

#include "AboutBox.h"
#include "Application.h"
#include "Conversions.h"
#include "Dialogs.h"
#include "DownloadFile.h"
#include "DownloadTime.h"
#include "DropTarget.h"
#include "ExistingFiles.h"
#include "FileStream.h"
#include "FileTimes.h"
#include "FolderTransfers.h"
#include "Gauge.h"
#include "IdRFCReply.h"
#include "IdStack.h"
#include "ItemLists.h"
#include "ListBoxModel.h"
#include "ListingLine.h"
#include "ListingSelection.h"
#include "SavedSettings.h"
#include "ScopeExit.h"
#include "SecurityTexts.h"
#include "Shell.h"
#include "UploadQueue.h"
#include "WindowChoices.h"
#include "ui_Unit1.h"

namespace {

const QString kAllFilesFilter = QStringLiteral("Все файлы (*)");
constexpr int kSecureShellPort = 22;
constexpr int kStatusBarHeight = 19;
constexpr int kDirectoryItemHeight = 18;

std::string Bytes(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

QString Text(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes);
}

// A hint's "*" only breaks its line; a screen reader reads the words.
void NameAfterHint(QToolButton& button) {
  button.setAccessibleName(button.toolTip().remove(u'*'));
}

QFont PixelFont(const QString& family, int pixelSize) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  return font;
}

// "host:port", with an IPv6 address in brackets so that its last group does not read as the port.
QString HostAndPort(const QString& host, int port) {
  const bool ipv6 = TIdStack::IsIPv6Literal(Bytes(host));
  return (ipv6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

// The server field: "host" for FTP with TLS whenever the server offers it, "ftp://host" for FTP in the
// clear, "ftpes://host" for FTP with TLS required, "sftp://host" for SFTP; the host may carry a port
// ("name:2121", "[::1]:2121"), and anything after a scheme's host from "/" on is a path, not the host.
enum class TServerScheme { None, Plain, Encrypted, SecureShell };

struct TServerField {
  TServerScheme Scheme = TServerScheme::None;
  QString Address;
};

TServerField ReadServerField(const QString& server) {
  const std::pair<TServerScheme, QString> schemes[] = {
      {TServerScheme::Plain, QStringLiteral("ftp://")},
      {TServerScheme::Encrypted, QStringLiteral("ftpes://")},
      {TServerScheme::SecureShell, QStringLiteral("sftp://")},
  };
  for (const auto& [scheme, prefix] : schemes) {
    if (server.startsWith(prefix, Qt::CaseInsensitive)) {
      return {scheme, server.mid(prefix.size()).section(u'/', 0, 0)};
    }
  }
  return {TServerScheme::None, server};
}

TIdFTPTLSMode TLSModeOf(TServerScheme scheme) {
  switch (scheme) {
    case TServerScheme::None:
      return tlsOpportunistic;
    case TServerScheme::Encrypted:
      return tlsRequired;
    case TServerScheme::Plain:
    case TServerScheme::SecureShell:
      break;
  }
  return tlsOff;
}

// These log-ins carry no password of the user's own: nothing is lost when they cross the network in
// the clear.
bool IsAnonymousLogin(const std::string& user) {
  const QString name = QString::fromStdString(user);
  return name.compare(QStringLiteral("anonymous"), Qt::CaseInsensitive) == 0 ||
         name.compare(QStringLiteral("ftp"), Qt::CaseInsensitive) == 0;
}

// The user said no to a security question: the connect ends with this text in the status list and no
// error box, since the user knows what was decided.
class EConnectDeclined : public std::exception {
 public:
  explicit EConnectDeclined(QString statusText) : statusText_(std::move(statusText)) {}
  const char* what() const noexcept override { return "The connection was declined."; }
  const QString& StatusText() const { return statusText_; }

 private:
  QString statusText_;
};

TTrustedCertificates TrustedCertificatesOf(const TFormServices& services) {
  return services.TrustedCertificatesFile.isEmpty() ? TTrustedCertificates()
                                                    : TTrustedCertificates(services.TrustedCertificatesFile);
}

QString ClearTextServersFileBeside(const TTrustedCertificates& trusted) {
  return QFileInfo(trusted.FileName()).dir().filePath(QStringLiteral("clear-text-servers.ini"));
}

// Adds the text to the combo box's list without touching what its text field shows.
void AddItemKeepingText(QComboBox& box, const QString& text, bool sorted) {
  const QString shown = box.currentText();
  if (sorted) {
    AddSortedItem(box, text);
  } else {
    box.addItem(text);
  }
  box.setEditText(shown);
}

}  // namespace

// Counts a handler that is running, so that a close in the middle of it knows to cut the network call
// short instead of waiting for it.
class TForm1::TBusy {
 public:
  explicit TBusy(int& depth) : depth_(depth) { ++depth_; }
  ~TBusy() { --depth_; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  int& depth_;
};

static TTamselIniFile SettingsOf(const QString& executablePath) {
  return executablePath.isEmpty() ? TTamselIniFile() : TTamselIniFile(executablePath);
}

TForm1::TForm1(const TFormServices& services, QWidget* parent)
    : QMainWindow(parent),
      ini(SettingsOf(services.ExecutablePath)),
      TamselHint1(this),
      ui(std::make_unique<Ui::Form1>()),
      dialogs_(*services.Dialogs),
      shell_(*services.Shell),
      services_(services),
      passwordStore_(services.KeyringTimeLimit),
      trustedCertificates_(TrustedCertificatesOf(services)),
      clearTextServers_(ClearTextServersFileBeside(trustedCertificates_)) {
  ui->setupUi(this);
  directoryItems_ = new TListBoxModel(this);
  Clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  SetUpWidgets();
  SetUpStatusBar();
  SetUpComponents();
  SetUpTray();
  ConnectSignals();
  ConnectMenu();
  SetUpFolderTransfers();
  qApp->installEventFilter(this);
  // An error while the window is created shows its box, and the window opens all the same.
  Application::Guarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
  // The events of the client point at this window: nothing may reach it while it is half destroyed.
  DetachSessionEvents(sessionKeeper_.Ftp());
  DetachSessionEvents(sessionKeeper_.Sftp());
  IdFTP1.OnTLSRefused = nullptr;
  IdAntiFreeze1.Pump = nullptr;
  // The filter sees every event of the program, also those of this window's parts as they go.
  qApp->removeEventFilter(this);
}

void TForm1::SetUpWidgets() {
  setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
  struct TButtonPicture {
    QToolButton* button;
    const char* themeName;
    QStyle::StandardPixmap fallback;
  };
  const TButtonPicture pictures[] = {
      {ui->connectbutton, "network-connect", QStyle::SP_DriveNetIcon},
      {ui->Uploadbutton, "go-up", QStyle::SP_ArrowUp},
      {ui->SpeedButton3, "go-down", QStyle::SP_ArrowDown},
      {ui->backbutton, "go-previous", QStyle::SP_ArrowBack},
      {ui->DeleteButton, "edit-delete", QStyle::SP_TrashIcon},
      {ui->AbortButton, "process-stop", QStyle::SP_BrowserStop},
      {ui->createdirbutton, "folder-new", QStyle::SP_FileDialogNewFolder},
      {ui->SpeedButton9, "list-add", QStyle::SP_FileDialogStart},
      {ui->SpeedButton10, "edit-clear", QStyle::SP_DialogResetButton},
      {ui->SpeedButton11, "preferences-desktop-color", QStyle::SP_DesktopIcon},
      {ui->SpeedButton12, "application-exit", QStyle::SP_DialogCloseButton},
      {ui->SpeedButton13, "help-about", QStyle::SP_MessageBoxInformation},
  };
  for (const TButtonPicture& picture : pictures) {
    picture.button->setIcon(
        QIcon::fromTheme(QString::fromLatin1(picture.themeName), style()->standardIcon(picture.fallback)));
    NameAfterHint(*picture.button);
  }
  for (QComboBox* box : findChildren<QComboBox*>()) {
    box->setFixedHeight(21);
  }

  QListView& list = *ui->DirectoryListBox;
  list.setModel(directoryItems_);
  list.setFont(PixelFont(QStringLiteral("Georgia"), 16));
  QPalette colours = list.palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  list.setPalette(colours);
  list.setTextElideMode(Qt::ElideNone);
  directoryItems_->SetItemHeight(kDirectoryItemHeight);
}

void TForm1::SetUpStatusBar() {
  QStatusBar& bar = *ui->StatusBar1;
  bar.setFixedHeight(kStatusBarHeight);
  // The panels sit side by side at the widths given to them, outside any layout: a layout would make
  // their sum the window's minimum width, and panels a third of the window wide each would then push
  // the window wider at every resize.
  auto* strip = new QWidget(&bar);
  strip->setObjectName(QStringLiteral("StatusPanels"));
  strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  strip->setFixedHeight(kStatusBarHeight);
  bar.addWidget(strip, 1);
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(strip);
    panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    panels_[i]->setFrameShape(QFrame::Panel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
  }
  SetPanelWidths(50);
}

void TForm1::SetUpComponents() {
  // The reconnecting sessions pass on what their clients report, and say what they do themselves.
  AttachSessionEvents(sessionKeeper_.Ftp());
  AttachSessionEvents(sessionKeeper_.Sftp());
  // The agent of the desktop session holds the user's keys; a key file with a passphrase is passed
  // over, since the window has no hidden input for it, and the password follows.
  if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent != nullptr) {
    IdSFTP1.AgentSocket = agent;
  }
  IdFTP1.SetIntercept(&IdLogDebug1);
  IdFTP1.MaxLineAction = maException;
  IdFTP1.ReadTimeout = 0;
  IdFTP1.RecvBufferSize = 1024;
  IdFTP1.SendBufferSize = 8092;
  IdFTP1.ProxySettings().ProxyType = fpcmNone;
  IdFTP1.ProxySettings().Port = 0;
  IdFTP1.OnTLSRefused = [this](TIdFTP*, const TIdRFCReply&) { IdFTP1TLSRefused(); };

  IdLogDebug1.Active = true;
  IdLogDebug1.Sink = [this](const std::string& line) {
    std::fprintf(stderr, "%s\n", ShownText(line).toUtf8().constData());
  };
  IdLogDebug1.LogTime = false;

  IdAntiFreeze1.IdleTimeOut = 50;
  IdAntiFreeze1.OnlyWhenIdle = false;
  IdAntiFreeze1.Pump = [this](bool processAll) { pump_(processAll); };

  TamselHint1.Font().setFamily(QStringLiteral("Comic Sans MS"));
  TamselHint1.Font().setPixelSize(11);
  TamselHint1.Font().Color = clWindowText;
  TamselHint1.Color = clWindow;
  TamselHint1.Separate_str = u'*';
  TamselHint1.Active = true;
}

void TForm1::SetUpTray() {
  traymenu_ = new QMenu(this);
  traymenu_->setObjectName(QStringLiteral("traymenu"));
  const auto addItem = [this](const char* name, const QString& caption, void (TForm1::*handler)()) {
    QAction* item = traymenu_->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this,
            [this, handler] { OnToolkitEvent([this, handler] { (this->*handler)(); }); });
  };
  addItem("N2", QStringLiteral("Свернуть"), &TForm1::N2Click);
  addItem("N3", QStringLiteral("Нормальное окно"), &TForm1::N3Click);
  addItem("N4", QStringLiteral("Развернуть"), &TForm1::N4Click);
  trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
  trayIcon_->setToolTip(Application::Title());
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    OnToolkitEvent([this, reason] { TrayIconNotify(reason); });
  });
}

void TForm1::AttachSessionEvents(TIdFileSession& session) {
  TIdComponent& reporter = session.Reporter();
  reporter.OnStatus = [this](TIdComponent*, TIdStatus status, const std::string& text) {
    IdFTP1Status(status, text);
  };
  reporter.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, int64_t max) { IdFTP1WorkBegin(mode, max); };
  reporter.OnWork = [this](TIdComponent*, TWorkMode mode, int64_t count) { IdFTP1Work(mode, count); };
  reporter.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) { IdFTP1WorkEnd(mode); };
  session.SetOnDisconnected([this](TIdComponent*) { IdFTP1Disconnected(); });
}

void TForm1::DetachSessionEvents(TIdFileSession& session) {
  TIdComponent& reporter = session.Reporter();
  reporter.OnStatus = nullptr;
  reporter.OnWorkBegin = nullptr;
  reporter.OnWork = nullptr;
  reporter.OnWorkEnd = nullptr;
  session.SetOnDisconnected(nullptr);
}

void TForm1::OnToolkitEvent(const std::function<void()>& handler) {
  const TBusy busy(busyDepth_);
  Application::Guarded([this, &handler] {
    // A command run by the wait hook inside another: the outer command's end looks at the session.
    if (busyDepth_ > 1) {
      handler();
      return;
    }
    try {
      handler();
    } catch (const std::exception& failure) {
      EndCommand(&failure);
      throw;
    } catch (...) {
      EndCommand(nullptr);
      throw;
    }
    EndCommand(nullptr);
  });
}

void TForm1::EndCommand(const std::exception* failure) {
  if (sessionKeeper_.CommandEnded()) {
    // No further try ends the view of the waiting transfer: it ends here.
    ui->AbortButton->hide();
    ui->ProgressBar1->SetProgress(0);
  }
  if (!ReconnectFailed()) {
    return;
  }
  sessionKeeper_.ForgetReconnects();
  ShowDisconnected();
  const QString text = failure != nullptr ? SecurityFailureText(*failure) : QString();
  if (!text.isEmpty()) {
    throw EIdException(text.toUtf8().toStdString());
  }
}

bool TForm1::ReconnectFailed() {
  return busyDepth_ <= 1 && sessionKeeper_.ReconnectFailed(*session_);
}

void TForm1::RethrowIfReconnectFailed() {
  if (ReconnectFailed()) {
    throw;
  }
}

TSessionKeeper::TView TForm1::KeeperView() {
  TSessionKeeper::TView view;
  view.ShowStatus = [this](const QString& text) { ShowStatusText(text); };
  view.ServerText = [this](const std::string& bytes) { return ShownText(bytes); };
  view.ShowTransferWaiting = [this] { ShowTransferWaiting(); };
  return view;
}

void TForm1::ConnectSignals() {
  const auto onClick = [this](QAbstractButton* button, void (TForm1::*handler)()) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { OnToolkitEvent([this, handler] { (this->*handler)(); }); });
  };
  onClick(ui->connectbutton, &TForm1::connectbuttonClick);
  onClick(ui->Uploadbutton, &TForm1::UploadbuttonClick);
  onClick(ui->SpeedButton3, &TForm1::SpeedButton3Click);
  onClick(ui->backbutton, &TForm1::backbuttonClick);
  onClick(ui->DeleteButton, &TForm1::DeleteButtonClick);
  onClick(ui->AbortButton, &TForm1::AbortButtonClick);
  onClick(ui->createdirbutton, &TForm1::createdirbuttonClick);
  onClick(ui->SpeedButton9, &TForm1::SpeedButton9Click);
  onClick(ui->SpeedButton10, &TForm1::SpeedButton10Click);
  onClick(ui->UsePassive, &TForm1::UsePassiveClick);
  onClick(ui->tracecheckbox, &TForm1::tracecheckboxClick);

  connect(ui->DirectoryListBox, &QListView::doubleClicked, this,
          [this] { OnToolkitEvent([this] { DirectoryListBoxDblClick(); }); });
  connect(ui->DirectoryListBox->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnToolkitEvent([this] { DirectoryListBoxClick(); }); });
  connect(ui->CurrentDirEdit, &QComboBox::activated, this,
          [this] { OnToolkitEvent([this] { CurrentDirEditSelect(); }); });
  onClick(ui->SpeedButton11, &TForm1::SpeedButton11Click);
  onClick(ui->SpeedButton12, &TForm1::SpeedButton12Click);
  onClick(ui->SpeedButton13, &TForm1::SpeedButton13Click);
}

void TForm1::ConnectMenu() {
  // Items that stand for a button run its handler directly: also when the button is disabled or hidden.
  const std::pair<QAction*, void (TForm1::*)()> items[] = {
      {ui->N5, &TForm1::N5Click},
      {ui->N6, &TForm1::connectbuttonClick},
      {ui->N7, &TForm1::UploadbuttonClick},
      {ui->N8, &TForm1::SpeedButton3Click},
      {ui->N9, &TForm1::backbuttonClick},
      {ui->N10, &TForm1::DeleteButtonClick},
      {ui->N11, &TForm1::AbortButtonClick},
      {ui->N12, &TForm1::createdirbuttonClick},
      {ui->N13, &TForm1::SpeedButton9Click},
      {ui->N19, &TForm1::N19Click},
      {ui->N14, &TForm1::SpeedButton10Click},
      {ui->N15, &TForm1::SpeedButton11Click},
      {ui->N18, &TForm1::N18Click},
      {ui->N17, &TForm1::SpeedButton13Click},
      {ui->N16, &TForm1::SpeedButton12Click},
      {ui->N21, &TForm1::N21Click},
  };
  for (const auto& [item, handler] : items) {
    connect(item, &QAction::triggered, this,
            [this, handler = handler] { OnToolkitEvent([this, handler] { (this->*handler)(); }); });
    // Shortcuts act anywhere in the window, the menu bar's pop-up included.
    addAction(item);
  }
}

void TForm1::SetUpFolderTransfers() {
  folderTransfers_ = std::make_unique<TFolderTransfers>(*this, dialogs_);
  TDropTarget::THandlers drops;
  drops.MayUpload = [this] { return folderTransfers_->MayStart(); };
  drops.Upload = [this](const QStringList& paths) {
    OnToolkitEvent([this, &paths] { folderTransfers_->Upload(paths); });
  };
  drops.Queue = [this](const QStringList& paths) {
    OnToolkitEvent([this, &paths] { UploadQueue::Add(*ui->ComboBox2, paths); });
  };
  // Owned by the window, as its other parts are.
  new TDropTarget(*this, *ui->ComboBox2, std::move(drops));
}

bool TForm1::IsMenuShortcut(const QKeyEvent& key) const {
  const QKeySequence pressed(key.keyCombination());
  for (QAction* item : actions()) {
    if (!item->shortcut().isEmpty() && item->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
      return true;
    }
  }
  return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (IsSelectAllInListing(watched, *event)) {
    // Claimed, the key reaches the listing as a key press.
    event->accept();
    return true;
  }
  // A focused text field claims Del, Ctrl+Z, Ctrl+A and others for itself before any shortcut sees
  // them; in this window the menu's shortcuts come first.
  if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this && IsMenuShortcut(*static_cast<QKeyEvent*>(event))) {
    event->ignore();
    return true;
  }
  if (event->type() == QEvent::ToolTipChange) {
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button != nullptr && button->window() == this) {
      NameAfterHint(*button);
    }
  }
  if (IsEnterOnListingLine(watched, *event)) {
    OnToolkitEvent([this] { EnterOnListingLine(); });
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TForm1::IsSelectAllInListing(const QObject* watched, const QEvent& event) const {
  return event.type() == QEvent::ShortcutOverride && watched == ui->DirectoryListBox &&
         static_cast<const QKeyEvent&>(event).matches(QKeySequence::SelectAll);
}

void TForm1::EnterOnListingLine() {
  // On several lines there is nothing to open: they are downloaded, as by the download button.
  if (ui->DirectoryListBox->selectionModel()->selectedRows().size() > 1) {
    SpeedButton3Click();
  } else {
    DirectoryListBoxDblClick();
  }
}

bool TForm1::IsEnterOnListingLine(const QObject* watched, const QEvent& event) const {
  if (event.type() != QEvent::KeyPress || watched != ui->DirectoryListBox) {
    return false;
  }
  const auto& key = static_cast<const QKeyEvent&>(event);
  // The keypad's Enter comes with the keypad modifier.
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
         ui->DirectoryListBox->selectionModel()->hasSelection();
}

// ---- Connect and disconnect ----

void TForm1::AddFieldTextsToHistories() {
  QComboBox* const fields[] = {ui->FTPServerEdit,  ui->FTPPortEdit, ui->UserIDEdit, ui->PasswordEdit,
                               ui->CurrentDirEdit, ui->ComboBox7,   ui->ComboBox8};
  for (QComboBox* field : fields) {
    const QString text = field->currentText();
    if (FindExactIgnoringCase(*field, text) < 0) {
      AddItemKeepingText(*field, text, field == ui->CurrentDirEdit);
    }
  }
  KeepCurrentDirBytesInHistory();
}

void TForm1::KeepCurrentDirBytesInHistory() {
  QComboBox& box = *ui->CurrentDirEdit;
  const int index = box.findText(shownDir_, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (shownDir_.isEmpty() || box.currentText() != shownDir_ || index < 0) {
    return;
  }
  box.setItemData(index, QByteArray::fromStdString(shownDirBytes_), TListBoxModel::RawBytesRole);
}

std::string TForm1::CurrentDirBytes() const {
  const QComboBox& box = *ui->CurrentDirEdit;
  const QString text = box.currentText();
  // A path picked from the history is that item; two items may read alike in different encodings.
  const QVariant picked = box.currentIndex() >= 0 && box.itemText(box.currentIndex()) == text
                              ? box.itemData(box.currentIndex(), TListBoxModel::RawBytesRole)
                              : QVariant();
  if (picked.isValid()) {
    return picked.toByteArray().toStdString();
  }
  return text == shownDir_ && !shownDir_.isEmpty() ? shownDirBytes_ : Bytes(text);
}

void TForm1::connectbuttonClick() {
  AddFieldTextsToHistories();
  ui->connectbutton->setEnabled(false);
  if (session_->IsConnected()) {
    Disconnect();
  } else {
    Connect();
  }
}

void TForm1::ShowDisconnected() {
  directoryItems_->Clear();
  remoteListing_.Clear();
  ui->connectbutton->setToolTip(QStringLiteral("Подключиться"));
  ui->connectbutton->setEnabled(true);
}

void TForm1::Disconnect() {
  sessionKeeper_.ForgetReconnects();
  try {
    // Ending the session stops the transfer under way as Abort does: no message of its own.
    if (session_->TransferRunning()) {
      userStoppedTransfer_ = true;
    }
    // A batch ends with it, as at Abort, naming no file that the goodbye cut off.
    const bool batchStopped = folderTransfers_->Abort();
    if (TransferActive && !batchStopped) {
      session_->AbortTransfer();
    }
    session_->QuitSession();
  } catch (...) {
    ShowDisconnected();
    throw;
  }
  ShowDisconnected();
}

void TForm1::Connect() {
  const auto finish = [this] {
    ui->connectbutton->setEnabled(true);
    if (session_->IsConnected()) {
      ui->connectbutton->setToolTip(QStringLiteral("Отключиться"));
    }
  };
  sessionKeeper_.ForgetReconnects();
  try {
    OpenServerOfFields();
  } catch (const EConnectDeclined& declined) {
    finish();
    ShowStatusText(declined.StatusText());
    return;
  } catch (const std::exception& failure) {
    finish();
    const QString text = SecurityFailureText(failure);
    if (text.isEmpty()) {
      throw;
    }
    throw EIdException(text.toUtf8().toStdString());
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TForm1::OpenServerOfFields() {
  if (ui->UsePassive->isChecked()) {
    IdFTP1.ProxySettings().Host = Bytes(ui->ComboBox7->currentText());
    IdFTP1.ProxySettings().Port = StrToInt(ui->ComboBox8->currentText());
  }
  const TServerField server = ReadServerField(ui->FTPServerEdit->currentText());
  const bool secureShell = server.Scheme == TServerScheme::SecureShell;
  const std::string address = Bytes(server.Address);
  TIdHostAndPort split;
  if (!TIdStack::SplitHostAndPort(address, split)) {
    // The engine gets it as it stands: its look-up reports such a host as it reports any unknown name.
    split = TIdHostAndPort();
    split.Host = address;
  }
  int port = 0;
  if (split.HasPort) {
    port = StrToInt(Text(split.Port));
    // The port field holds the port in use, so that it is saved with the server.
    ui->FTPPortEdit->setEditText(Text(split.Port));
  } else {
    // SFTP has its own port: the port field holds the FTP server's.
    port = secureShell ? kSecureShellPort : StrToInt(ui->FTPPortEdit->currentText());
  }
  session_ = secureShell ? &sessionKeeper_.Sftp() : &sessionKeeper_.Ftp();
  session_->SetLogin(split.Host, port, Bytes(ui->UserIDEdit->currentText()),
                     Bytes(ui->PasswordEdit->currentText()));
  // The key of a trusted certificate holds an IPv6 address without brackets: the settings file ends a
  // section name at the first "]".
  const QString host = Text(split.Host);
  IdFTP1.TLSMode = TLSModeOf(server.Scheme);
  IdFTP1.TLSPinnedFingerprint =
      IdFTP1.TLSMode != tlsOff ? Bytes(trustedCertificates_.PinFor(host, port)) : std::string();
  // A host key trusted once is trusted for that connection only.
  IdSFTP1.KnownHosts.PinnedFingerprint.clear();
  ConnectAndLoginAskingAboutCertificates(host, port);
  sessionKeeper_.HoldTLSDecision();
  ReportEncryption();
  ShowRemoteDir(CurrentDirBytes());
}

void TForm1::ConnectAndLoginAskingAboutCertificates(const QString& host, int port) {
  try {
    session_->ConnectAndLogin(-1);
  } catch (const EIdTLSCertificateRefused& refusal) {
    // Without a certificate there is nothing to trust: the error box says so.
    if (refusal.Fingerprint().empty()) {
      throw;
    }
    // Nothing was sent but AUTH TLS: the user decides, having seen what the checks found.
    const TCertificateAnswer answer = dialogs_.AskAboutCertificate(
        this, HostAndPort(host, port), CertificateProblemText(refusal), Text(refusal.Fingerprint()));
    if (answer == TCertificateAnswer::Cancel) {
      throw EConnectDeclined(QStringLiteral("Сертификат сервера не принят."));
    }
    if (answer == TCertificateAnswer::TrustAlways) {
      trustedCertificates_.Remember(host, port, Text(refusal.Fingerprint()));
    }
    // Pinned, exactly this certificate is accepted and no other.
    IdFTP1.TLSPinnedFingerprint = refusal.Fingerprint();
    session_->ConnectAndLogin(-1);
  } catch (const EIdSSHHostKeyRefused& refusal) {
    ConnectAndLoginAskingAboutHostKey(refusal, host, port);
  }
}

void TForm1::ConnectAndLoginAskingAboutHostKey(const EIdSSHHostKeyRefused& refusal, const QString& host,
                                               int port) {
  const QString server = HostAndPort(host, port);
  if (refusal.Problem() == TIdHostKeyProblem::Changed) {
    // Someone may stand between the user and the server: as OpenSSH does, no answer lets such a key
    // past. Once the change is known to be genuine, the user removes the old entry.
    dialogs_.WarnAboutChangedHostKey(this, server, Text(refusal.KeyType()), Text(refusal.Fingerprint()));
    throw EConnectDeclined(QStringLiteral("Ключ сервера изменился: соединение не установлено."));
  }
  if (refusal.Problem() != TIdHostKeyProblem::Unknown) {
    throw;
  }
  const TCertificateAnswer answer =
      dialogs_.AskAboutHostKey(this, server, Text(refusal.KeyType()), Text(refusal.Fingerprint()));
  if (answer == TCertificateAnswer::Cancel) {
    throw EConnectDeclined(QStringLiteral("Ключ сервера не принят."));
  }
  // Pinned, exactly this key is accepted and no other; nothing of the log-in has been sent before.
  IdSFTP1.KnownHosts.PinnedFingerprint = refusal.Fingerprint();
  session_->ConnectAndLogin(-1);
  if (answer == TCertificateAnswer::TrustAlways) {
    // The key is in use now whether or not the file can take it: a failure to write only gets its box.
    Application::Guarded([this] { IdSFTP1.RememberHostKey(); });
  }
}

void TForm1::IdFTP1TLSRefused() {
  if (IsAnonymousLogin(IdFTP1.Username)) {
    return;
  }
  const QString host = Text(IdFTP1.Host);
  const int port = IdFTP1.Port;
  std::optional<TClearTextAnswer> answer = clearTextServers_.AnswerFor(host, port);
  if (!answer) {
    const TClearTextDecision decision = dialogs_.AskAboutClearText(this, HostAndPort(host, port));
    if (decision.Remember) {
      clearTextServers_.Remember(host, port, decision.Answer);
    }
    answer = decision.Answer;
  }
  if (*answer == TClearTextAnswer::Cancel) {
    throw EConnectDeclined(QStringLiteral("Сервер не предлагает шифрование: подключение отменено."));
  }
}

void TForm1::ReportEncryption() {
  // SFTP always runs over SSH; FTP may run in the clear.
  if (session_ != &sessionKeeper_.Ftp()) {
    return;
  }
  ShowStatusText(IdFTP1.TLSActive()
                     ? QStringLiteral("Соединение зашифровано: ") + Text(IdFTP1.TLSProtocolVersion())
                     : QStringLiteral("Соединение не зашифровано"));
}

void TForm1::ShowStatusText(const QString& text) {
  ui->DebugListBox->addItem(text);
  ui->DebugListBox->setCurrentIndex(ui->DebugListBox->count() - 1);
  SetPanelText(1, text);
}

void TForm1::IdFTP1Status(TIdStatus, const std::string& AStatusText) {
  ShowStatusText(ShownText(AStatusText));
}

void TForm1::IdFTP1Disconnected() {
  SetPanelText(1, QStringLiteral("Отключено."));
}

void TForm1::UsePassiveClick() {
  IdFTP1.Passive = ui->UsePassive->isChecked();
}

void TForm1::tracecheckboxClick() {
  IdLogDebug1.Active = ui->tracecheckbox->isChecked();
  ui->DebugListBox->setVisible(ui->tracecheckbox->isChecked());
}

// ---- Directory view and navigation ----

void TForm1::ShowRemoteDir(const std::string& path) {
  try {
    // CWD without a path is refused by servers: an empty path shows where the server put the user.
    if (!path.empty()) {
      session_->ChangeRemoteDir(path);
    }
    const std::string current = session_->ReadRemoteDir();
    serverCodePage_ = GuessServerCodePage({current}, serverCodePage_);
    ShowCurrentDir(current);
    directoryItems_->Clear();
    remoteListing_.Clear();
    // The list and the kept listing share the listing's text and the places of its lines: no copy.
    auto listing = std::make_unique<TListingText>();
    session_->ListEveryEntryToStream(*listing, std::string());
    remoteListing_.Assign(std::move(listing));
    // A path alone is often too short to tell its code page; its listing tells better.
    serverCodePage_ = GuessServerCodePage(remoteListing_.Lines(), serverCodePage_);
    if (ui->CurrentDirEdit->currentText() == shownDir_) {
      ShowCurrentDir(current);
    }
    ShowListing();
  } catch (...) {
    // Opening a directory reports nothing: what was shown before the failing step stays.
    RethrowIfReconnectFailed();
  }
}

void TForm1::ShowListing() {
  if (!remoteListing_.Text()) {
    directoryItems_->Clear();
    return;
  }
  const std::vector<std::string_view> lines = remoteListing_.ShownLines(ui->N21->isChecked());
  const int width =
      lines.empty()
          ? 0
          : QFontMetrics(ui->DirectoryListBox->font())
                    .horizontalAdvance(ServerText(TRemoteListing::LongestLine(lines), serverCodePage_)) +
                2 * ui->DirectoryListBox->fontMetrics().averageCharWidth();
  directoryItems_->SetItemWidth(width);
  directoryItems_->AssignSorted(remoteListing_.Text(), lines, serverCodePage_);
}

void TForm1::N21Click() {
  SaveHiddenFilesShown(ini, ui->N21->isChecked());
  const TListingSelection selection = TListingSelection::Take(*ui->DirectoryListBox, *directoryItems_);
  ShowListing();
  selection.Restore(*ui->DirectoryListBox, *directoryItems_);
}

QString TForm1::ShownText(const std::string& bytes) const {
  return ServerText(bytes, serverCodePage_);
}

void TForm1::ShowCurrentDir(const std::string& path) {
  shownDirBytes_ = path;
  shownDir_ = ShownText(path);
  ui->CurrentDirEdit->setEditText(shownDir_);
}

int TForm1::DirectoryListBoxItemIndex() const {
  const QItemSelectionModel& selection = *ui->DirectoryListBox->selectionModel();
  // Of several selected lines, the one with the focus is the current one: the line clicked last.
  const QModelIndex focused = selection.currentIndex();
  if (focused.isValid() && selection.isSelected(focused)) {
    return focused.row();
  }
  const QModelIndexList selected = selection.selectedRows();
  return selected.isEmpty() ? -1 : selected.front().row();
}

std::vector<TListingEntry> TForm1::SelectedEntries() const {
  QModelIndexList rows = ui->DirectoryListBox->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end());
  std::vector<TListingEntry> entries;
  entries.reserve(static_cast<size_t>(rows.size()));
  for (const QModelIndex& row : rows) {
    entries.push_back(ParseListingLine(directoryItems_->RawItem(row.row())));
  }
  return entries;
}

void TForm1::DirectoryListBoxClick() {
  // Selecting an entry only selects it.
}

void TForm1::DirectoryListBoxDblClick() {
  if (!session_->IsConnected() || AnotherCommandRunning()) {
    return;
  }
  const TListingEntry entry = ParseListingLine(directoryItems_->RawItem(DirectoryListBoxItemIndex()));
  if (entry.IsDirectory) {
    ShowRemoteDir(entry.Name);
  } else if (entry.IsLink) {
    OpenOrDownloadLink(entry.Name);
  } else {
    DownloadEntry(entry.Name);
  }
}

void TForm1::OpenOrDownloadLink(const std::string& name) {
  // Servers that resolve links report the target's path after CWD; the field shows the path the user
  // followed, made from the path before it.
  std::string parent;
  try {
    parent = session_->ReadRemoteDir();
  } catch (...) {
    // Without it the field keeps the server's path.
    RethrowIfReconnectFailed();
  }
  // The listing does not tell whether a link leads to a directory: the server's answer to CWD does.
  try {
    session_->ChangeRemoteDir(name);
  } catch (const EIdProtocolReplyError&) {
    DownloadEntry(name);
    return;
  } catch (...) {
    // As for any directory that cannot be opened: nothing is reported.
    RethrowIfReconnectFailed();
    return;
  }
  ShowRemoteDir(std::string());
  if (!parent.empty()) {
    ShowCurrentDir(parent.ends_with('/') ? parent + name : parent + '/' + name);
  }
}

void TForm1::backbuttonClick() {
  if (session_->IsConnected() && !AnotherCommandRunning()) {
    ShowRemoteDir("..");
  }
}

void TForm1::CurrentDirEditSelect() {
  if (AnotherCommandRunning()) {
    return;
  }
  ShowRemoteDir(CurrentDirBytes());
}

// ---- Transfers ----

bool TForm1::AnotherCommandRunning() const {
  // A handler runs inside another one only through the wait hook of a command under way.
  return folderTransfers_->Running() || busyDepth_ > 1;
}

void TForm1::SpeedButton3Click() {
  if (AnotherCommandRunning()) {
    return;
  }
  const std::vector<TListingEntry> selection = SelectedEntries();
  if (session_->IsConnected() && TFolderTransfers::NeedsFolder(selection)) {
    folderTransfers_->DownloadSelection(selection);
    return;
  }
  DirectoryListBoxDblClick();
}

void TForm1::DownloadEntry(const std::string& name) {
  const std::optional<QString> chosen = dialogs_.SaveFile(this, ShownText(name), kAllFilesFilter);
  if (!chosen) {
    return;
  }
  // A gauge's size that no transfer took up is not left for the next one.
  const ScopeExit noExpectedSize([this] { ExpectedSize = 0; });
  try {
    userStoppedTransfer_ = false;
    ExpectedSize = session_->RemoteFileSize(name);
    // The save dialog asked nothing about a file there: the box does.
    const QFileInfo chosenFile(*chosen);
    const QDir folder = chosenFile.dir();
    const auto localFile = [&folder](const QString& file) {
      return TExistingFiles::LocalFile(folder.filePath(file));
    };
    TExistingFiles questions(dialogs_, this, false);
    const TExistingDecision target = questions.Resolve(chosenFile.fileName(), localFile, ExpectedSize,
                                                       [this, &name] { return RemoteTimeOf(name); });
    const QString path = folder.filePath(target.Name);
    if (target.Action == TExistingAction::Resume) {
      ResumeDownload(name, path);
    } else if (target.Action == TExistingAction::Replace) {
      TDownloadFile file(Bytes(path));
      try {
        session_->RetrieveToStream(name, file.Stream(), false);
        if (!userStoppedTransfer_) {
          session_->RaiseIfTransferCutShort();
        }
      } catch (...) {
        if (!userStoppedTransfer_) {
          throw;
        }
      }
      // Finished, or stopped by the user, who chose to replace the file and chose to stop: what arrived
      // becomes the file. A download that failed otherwise never reaches here.
      file.Keep();
      if (!userStoppedTransfer_ && keepTimes_) {
        KeepDownloadTime(*session_, *directoryItems_, name, Bytes(path));
      }
    }
  } catch (const std::exception& failure) {
    if (!userStoppedTransfer_) {
      ReportTransferFailure(QString(), failure);
    }
  }
}

void TForm1::ResumeDownload(const std::string& name, const QString& path) {
  // The gauge measures what is still to come.
  const std::optional<TExistingFile> local = TExistingFiles::LocalFile(path);
  if (ExpectedSize >= 0 && local) {
    ExpectedSize = std::max<int64_t>(ExpectedSize - local->Size, 0);
  }
  // Continued in place: a server that cannot resume refuses before a byte is written, in its own words.
  session_->RetrieveToFile(name, Bytes(path), false, true);
  if (userStoppedTransfer_) {
    return;
  }
  session_->RaiseIfTransferCutShort();
  if (keepTimes_) {
    KeepDownloadTime(*session_, *directoryItems_, name, Bytes(path));
  }
}

std::optional<int64_t> TForm1::RemoteTimeOf(const std::string& name) {
  const std::optional<TListingEntry> entry = TExistingFiles::ShownEntry(*directoryItems_, name);
  return entry ? TExistingFiles::RemoteTime(*session_, *entry) : session_->RemoteFileTime(name);
}

void TForm1::ReportTransferFailure(const QString& fileName, const std::exception& failure) {
  const QString message = Application::ExceptionMessage(failure).trimmed();
  SetPanelText(1, QStringLiteral("Ошибка: ") + message.section(u'\n', 0, 0).trimmed());
  if (fileName.isEmpty()) {
    throw EIdException(Bytes(message));
  }
  throw EIdException(Bytes(QStringLiteral("Файл \"%1\" не закачан: %2").arg(fileName, message)));
}

void TForm1::SpeedButton9Click() {
  const QStringList files = dialogs_.OpenFiles(this, kAllFilesFilter);
  const QString shown = ui->ComboBox2->currentText();
  ui->ComboBox2->addItems(files);
  ui->ComboBox2->setEditText(shown);
}

void TForm1::N19Click() {
  const std::optional<QString> folder =
      dialogs_.ChooseFolder(this, QStringLiteral("Взять папку для закачки"));
  if (folder) {
    UploadQueue::Add(*ui->ComboBox2, {*folder});
  }
}

void TForm1::SpeedButton10Click() {
  ui->ComboBox2->clear();
  ui->ComboBox2->clearEditText();
}

void TForm1::UploadbuttonClick() {
  if (!session_->IsConnected() || AnotherCommandRunning()) {
    return;
  }
  const int count = ui->ComboBox2->count();
  if (count == 0) {
    return;
  }
  // Folders go with all they hold, and the queue with them as one batch.
  if (const QStringList queue = UploadQueue::Items(*ui->ComboBox2); UploadQueue::HoldsFolder(queue)) {
    folderTransfers_->Upload(queue);
    return;
  }
  // The answer "for all" of a queue of several files stands until the queue ends.
  TExistingFiles questions(dialogs_, this, count > 1);
  UploadIndex = 0;
  for (int sent = 0; sent < count; ++sent) {
    // The queue may have changed while the previous file was on its way: the batch ends quietly.
    if (UploadIndex >= ui->ComboBox2->count()) {
      return;
    }
    const QString path = ui->ComboBox2->itemText(UploadIndex);
    if (!UploadQueueFile(path, Bytes(ExtractFileName(path)), questions)) {
      return;
    }
    ++UploadIndex;
  }
}

bool TForm1::UploadQueueFile(const QString& path, std::string remoteName, TExistingFiles& questions) {
  userStoppedTransfer_ = false;
  bool sent = false;
  try {
    int64_t resumeAt = -1;
    // A file that cannot be read fails as it is sent; only one that can is worth a question.
    if (QFileInfo(path).isFile()) {
      // The name as it is shown goes back to the server as the bytes it came from; a new one as typed.
      const QString shownName = ShownText(remoteName);
      const auto bytesOf = [&](const QString& name) { return name == shownName ? remoteName : Bytes(name); };
      const auto remoteFile = [&](const QString& name) {
        return TExistingFiles::RemoteFile(*session_, bytesOf(name), *directoryItems_);
      };
      const TExistingDecision target =
          questions.Resolve(shownName, remoteFile, QFileInfo(path).size(),
                            [&path] { return QFileInfo(path).lastModified().toSecsSinceEpoch(); });
      if (target.Action == TExistingAction::Skip || target.Action == TExistingAction::Cancel) {
        return target.Action == TExistingAction::Skip;
      }
      remoteName = bytesOf(target.Name);
      if (target.Action == TExistingAction::Resume) {
        // The server's own count of what it holds, where it gives one: the listing may be older.
        const int64_t held = session_->RemoteFileSize(remoteName);
        resumeAt = held >= 0 ? held : target.ExistingSize;
      }
    }
    TFileStream source(Bytes(path), TFileStream::TMode::OpenRead);
    sent = true;
    if (resumeAt >= 0) {
      session_->StoreFromStreamAt(source, remoteName, resumeAt);
    } else {
      session_->StoreFromStream(source, remoteName, false);
    }
    if (!userStoppedTransfer_) {
      session_->RaiseIfTransferCutShort();
      if (keepTimes_) {
        KeepUploadedFileTime(*session_, Bytes(path), remoteName);
      }
    }
  } catch (const std::exception& failure) {
    // A stopped or refused upload may have left part of a file there: the listing shows it.
    RefreshAfterUpload(sent);
    // The first failure ends the batch; one the user asked for needs no message.
    if (!userStoppedTransfer_) {
      ReportTransferFailure(ShownText(remoteName), failure);
    }
    return false;
  }
  const QString shownName = ShownText(remoteName);
  setWindowTitle(Application::Title() + QStringLiteral(" - ") + shownName);
  SetPanelText(2, shownName);
  // The file is stored; a listing that cannot be refreshed ends the batch without a message. The server
  // may close an aborted upload with a normal reply: the batch still ends here.
  return RefreshAfterUpload(true) && !userStoppedTransfer_;
}

bool TForm1::RefreshAfterUpload(bool sent) {
  if (!sent) {
    return true;
  }
  try {
    ShowRemoteDir(session_->ReadRemoteDir());
    return true;
  } catch (...) {
    RethrowIfReconnectFailed();
    return false;
  }
}

void TForm1::AbortButtonClick() {
  // A batch stops its file at once and starts no other.
  if (folderTransfers_->Abort()) {
    return;
  }
  AbortRequested = true;
  // A transfer that waits on a silent server sends no further progress event to act on: it stops now.
  if (session_->TransferRunning()) {
    userStoppedTransfer_ = true;
    AbortRequested = false;
    session_->AbortTransfer();
  }
}

void TForm1::IdFTP1WorkBegin(TWorkMode, int64_t AWorkCountMax) {
  TransferActive = true;
  ui->AbortButton->show();
  AbortRequested = false;
  // The next try of a broken transfer goes on with the first one's time, speed and gauge.
  if (sessionKeeper_.TakeContinuedTry()) {
    return;
  }
  TransferStart = Now();
  lastWorkCount_ = 0;
  // A download whose size the server did not give (-1) shows an empty gauge.
  ui->ProgressBar1->SetMaxValue(AWorkCountMax > 0 ? AWorkCountMax : std::max<int64_t>(ExpectedSize, 0));
  TransferSpeed = 0;
  lastSpeedShown_ = -1;
}

void TForm1::IdFTP1Work(TWorkMode AWorkMode, int64_t AWorkCount) {
  const int64_t elapsed = Now() - TransferStart;
  if (elapsed > 0) {
    TransferSpeed = static_cast<double>(AWorkCount) / 1024.0 / (static_cast<double>(elapsed) / 1000.0);
  }
  ShowSpeed(AWorkMode, false);
  lastWorkCount_ = AWorkCount;
  if (AbortRequested) {
    userStoppedTransfer_ = true;
    if (!folderTransfers_->Abort()) {
      session_->AbortTransfer();
    }
  }
  ui->ProgressBar1->SetProgress(AWorkCount);
  AbortRequested = false;
}

void TForm1::ShowTransferWaiting() {
  ui->AbortButton->show();
  ui->ProgressBar1->SetProgress(lastWorkCount_);
}

void TForm1::ShowSpeed(TWorkMode mode, bool force) {
  // A fast transfer reports every 1024 bytes; the text changes at most once per frame, which is as
  // often as a screen can show it.
  const int64_t now = Now();
  if (!force && lastSpeedShown_ >= 0 && now - lastSpeedShown_ < TEventPump::FrameMilliseconds) {
    return;
  }
  lastSpeedShown_ = now;
  const QString speed = FormatTwoDecimals(TransferSpeed) + QStringLiteral(" KБ/с");
  SetPanelText(1, (mode == wmRead ? QStringLiteral("Скорость скачивания: ")
                                  : QStringLiteral("Скорость закачивания: ")) +
                      speed);
}

void TForm1::IdFTP1WorkEnd(TWorkMode) {
  ui->AbortButton->hide();
  SetPanelText(1, QStringLiteral("Выполнено."));
  ExpectedSize = 0;
  TransferActive = false;
  ui->ProgressBar1->SetProgress(0);
  TransferSpeed = 0;
}

// ---- Remote file management ----

void TForm1::DeleteButtonClick() {
  if (!session_->IsConnected() || AnotherCommandRunning()) {
    return;
  }
  const TListingEntry entry = ParseListingLine(directoryItems_->RawItem(DirectoryListBoxItemIndex()));
  if (entry.IsDirectory) {
    session_->RemoveRemoteDir(entry.Name);
  } else {
    session_->DeleteRemoteFile(entry.Name);
  }
  ShowRemoteDir(session_->ReadRemoteDir());
}

void TForm1::createdirbuttonClick() {
  if (AnotherCommandRunning()) {
    return;
  }
  const QString name = dialogs_.InputBox(this, QStringLiteral("Создать новую директорию"),
                                         QStringLiteral("Название"), QString());
  if (name.isEmpty()) {
    return;
  }
  session_->MakeRemoteDir(Bytes(name));
  ShowRemoteDir(CurrentDirBytes());
}

// ---- Start-up, shutdown and saved settings ----

TConnectionFields TForm1::ConnectionFields() const {
  TConnectionFields fields;
  fields.FTPServerEdit = ui->FTPServerEdit;
  fields.FTPPortEdit = ui->FTPPortEdit;
  fields.UserIDEdit = ui->UserIDEdit;
  fields.PasswordEdit = ui->PasswordEdit;
  fields.CurrentDirEdit = ui->CurrentDirEdit;
  fields.ComboBox7 = ui->ComboBox7;
  fields.ComboBox8 = ui->ComboBox8;
  return fields;
}

void TForm1::ReportStoreStatus(const QString& text) {
  SetPanelText(1, text);
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void TForm1::FormCreate() {
  // First: a history file that cannot be read ends the restore, and the window must still never wait
  // without a limit.
  sessionKeeper_.ApplyStallLimit(TSessionKeeper::StallLimitSeconds(ini));
  keepTimes_ = ReadKeepTimes(ini);
  ui->N21->setChecked(ReadHiddenFilesShown(ini));
  RestoreGeometry();
  const int third = frameGeometry().width() / 3;
  ui->ProgressBar1->setParent(ui->StatusBar1);
  ui->ProgressBar1->move(1, 2);
  ui->ProgressBar1->show();
  ui->ProgressBar1->raise();
  SetStatusWidths(third);
  RestoreSettings(ConnectionFields(), ini, passwordStore_, HistoryFolderName(),
                  [this](const QString& text) { ReportStoreStatus(text); });
}

void TForm1::RestoreGeometry() {
  const int top = ini.ReadSettingInt(QStringLiteral("FORM"), QStringLiteral("Top"));
  const int left = ini.ReadSettingInt(QStringLiteral("FORM"), QStringLiteral("Left"));
  const int width = ini.ReadSettingInt(QStringLiteral("FORM"), QStringLiteral("Width"));
  const int height = ini.ReadSettingInt(QStringLiteral("FORM"), QStringLiteral("Height"));
  // Without saved settings the designed place and size stay: a window of size 0 would be a speck.
  if (width <= 0 || height <= 0) {
    return;
  }
  QRect outer(left, top, width, height);
  // A place on no screen any more (a monitor unplugged since) moves onto the primary screen.
  bool onAScreen = false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    onAScreen = onAScreen || screen->availableGeometry().intersects(outer);
  }
  if (!onAScreen && QGuiApplication::primaryScreen() != nullptr) {
    outer.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
  }
  move(outer.topLeft());
  savedOuterSize_ = outer.size();
  resize(savedOuterSize_ - (frameGeometry().size() - size()));
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The frame's size is known only once the window is shown: the saved outer size is met then.
  if (savedOuterSize_.isValid() && frameGeometry().size() != savedOuterSize_) {
    resize(savedOuterSize_ - (frameGeometry().size() - size()));
  }
  savedOuterSize_ = QSize();
}

void TForm1::FormResize() {
  SetStatusWidths(frameGeometry().width() / 3);
}

void TForm1::SetStatusWidths(int width) {
  ui->ProgressBar1->resize(width, ui->ProgressBar1->height());
  SetPanelWidths(width);
}

void TForm1::SetPanelWidths(int width) {
  for (int i = 0; i < 3; ++i) {
    panels_[i]->setGeometry(i * width, 0, width, kStatusBarHeight);
  }
}

void TForm1::FormActivate() {
  // Only the first activation: hiding again at every activation would hide the window each time the
  // user brings it back from the tray.
  if (!services_.StartedWithArguments || hiddenToTrayAtStart_) {
    return;
  }
  hiddenToTrayAtStart_ = true;
  if (TrayAvailable()) {
    HideToTray();
    AddTrayIcon();
  } else {
    showMinimized();
  }
}

void TForm1::FormClose() {
  SaveSettings(ConnectionFields(), ini, passwordStore_, HistoryFolderName(),
               [this](const QString& text) { ReportStoreStatus(text); });
  const QRect outer = frameGeometry();
  ini.WriteSettingInt(QStringLiteral("FORM"), QStringLiteral("Top"), outer.top());
  ini.WriteSettingInt(QStringLiteral("FORM"), QStringLiteral("Left"), outer.left());
  ini.WriteSettingInt(QStringLiteral("FORM"), QStringLiteral("Width"), outer.width());
  ini.WriteSettingInt(QStringLiteral("FORM"), QStringLiteral("Height"), outer.height());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Application::Guarded([this] { FormResize(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool saved = false;
  Application::Guarded([this, &saved] {
    FormClose();
    saved = true;
  });
  if (!saved) {
    // A history file could not be written: the window stays open, as the box told.
    event->ignore();
    return;
  }
  if (busyDepth_ > 0) {
    // A command is still waiting on the network: cut its connections so that it returns at once,
    // and keep its failure out of an error box the user would see after the window has gone.
    Application::SetErrorBoxesSuppressed(true);
    Application::Guarded([this] { session_->DropConnection(); });
  }
  event->accept();
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    Application::Guarded([this] { FormActivate(); });
  } else if (event->type() == QEvent::WindowStateChange && isMinimized() && !settingStateFromMenu_) {
    // The user minimised the window: to the tray, where the desktop has one; else it stays minimised,
    // reachable from the task bar.
    if (TrayAvailable()) {
      // Hidden once the state change is through: hiding in the middle of it would leave the platform
      // window half minimised.
      QTimer::singleShot(0, this, [this] {
        Application::Guarded([this] {
          HideToTray();
          AddTrayIcon();
        });
      });
    }
  }
}

// ---- Tray icon and window state ----

bool TForm1::TrayAvailable() const {
  return services_.TrayAvailable ? services_.TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TForm1::AddTrayIcon() {
  trayIcon_->setIcon(windowIcon());
  trayIcon_->show();
}

void TForm1::RemoveTrayIcon() {
  trayIcon_->hide();
}

bool TForm1::TrayIconShown() const {
  return trayIcon_->isVisible();
}

void TForm1::HideToTray() {
  // Hidden, the window has no task bar button either; its elements keep their own visibility.
  hide();
}

void TForm1::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void TForm1::PopupTrayMenu() {
  activateWindow();
  traymenu_->popup(QCursor::pos());
}

void TForm1::TrayIconNotify(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::Context:
      PopupTrayMenu();
      break;
    case QSystemTrayIcon::DoubleClick:
      RemoveTrayIcon();
      RestoreFromTray();
      break;
    default:
      break;
  }
}

void TForm1::SetFormState(Qt::WindowState state) {
  const Qt::WindowStates current = windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
  if (current == Qt::WindowStates(state)) {
    return;
  }
  // A state chosen from the tray menu shows the window in it; it is no minimise by the user.
  settingStateFromMenu_ = true;
  switch (state) {
    case Qt::WindowMinimized:
      showMinimized();
      break;
    case Qt::WindowMaximized:
      showMaximized();
      break;
    default:
      showNormal();
      break;
  }
  settingStateFromMenu_ = false;
}

void TForm1::N2Click() {
  SetFormState(Qt::WindowMinimized);
}

void TForm1::N3Click() {
  SetFormState(Qt::WindowNoState);
}

void TForm1::N4Click() {
  SetFormState(Qt::WindowMaximized);
}

// ---- Menu, about box, help and colour ----

void TForm1::N5Click() {
  shell_.StartProgram(QCoreApplication::applicationFilePath());
}

void TForm1::N18Click() {
  // The help in the current folder; else the copy installed beside the program, for a program started
  // from the desktop's menu. Neither there: nothing, as a missing file never gave a message.
  const QString name = QStringLiteral("Help.rtf");
  for (const QString& folder : {QDir::currentPath(), QCoreApplication::applicationDirPath()}) {
    const QFileInfo help(QDir(folder).filePath(name));
    if (help.isFile()) {
      shell_.OpenUrl(QUrl::fromLocalFile(help.absoluteFilePath()));
      return;
    }
  }
}

void TForm1::SpeedButton11Click() {
  const std::optional<QColor> colour = dialogs_.ChooseColor(this, palette().color(QPalette::Window));
  if (!colour) {
    return;
  }
  QPalette colours = palette();
  colours.setColor(QPalette::Window, *colour);
  setPalette(colours);
  setAutoFillBackground(true);
}

void TForm1::SpeedButton12Click() {
  shell_.Terminate();
}

void TForm1::SpeedButton13Click() {
  AboutBox::ShowModal(
      this, [this] { Application::Guarded([this] { Action1Execute(); }); },
      [this] { Application::Guarded([this] { Action2Execute(); }); });
}

void TForm1::Action1Execute() {
  shell_.OpenUrl(QUrl(QString::fromUtf8(AboutBox::kWebAddress)));
}

void TForm1::Action2Execute() {
  shell_.OpenUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(AboutBox::kEmailAddress)));
}

QString TForm1::PanelText(int panel) const {
  return panels_[panel]->text();
}

int TForm1::PanelWidth(int panel) const {
  return panels_[panel]->width();
}

void TForm1::SetPanelText(int panel, const QString& text) {
  panels_[panel]->setText(text);
}

int64_t TForm1::Now() const {
  return Clock();
}
