#pragma once
// The main window: a controller over the named widgets of its form (Unit1.ui). It owns the clients and
// calls the one in use through the file session, synchronously; while a call waits, the wait hook runs the
// window's events, so any handler here may run inside another one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>

#include "ClearTextServers.h"
#include "EventPump.h"
#include "IdAntiFreeze.h"
#include "IdFTP.h"
#include "IdFTPSession.h"
#include "IdLogDebug.h"
#include "IdSFTP.h"
#include "ListingLine.h"
#include "PasswordStore.h"
#include "RemoteListing.h"
#include "ServerText.h"
#include "SessionKeeper.h"
#include "TamselHint.h"
#include "TamselIniFile.h"
#include "TrustedCertificates.h"

class QComboBox;
class QLabel;
class QListView;
class QToolButton;
class QCheckBox;
class QKeyEvent;
class QMenu;
class TDialogs;
class TExistingFiles;
class TFolderTransfers;
class TGauge;
class TListBoxModel;
class TShell;
struct TConnectionFields;

// What the window needs from outside: the dialogs and desktop services (scripted in tests), the program
// it runs as, and whether it was started with arguments.
struct TFormServices {
  TDialogs* Dialogs = nullptr;
  TShell* Shell = nullptr;
  // The settings file is named after it; empty: the running program.
  QString ExecutablePath;
  bool StartedWithArguments = false;
  std::chrono::milliseconds KeyringTimeLimit = std::chrono::seconds(5);
  // Whether the desktop has a notification area; empty: ask Qt.
  std::function<bool()> TrayAvailable;
  // Where trusted server certificates are remembered; empty: the user's configuration folder. The
  // answers about logging in without encryption are kept beside them.
  QString TrustedCertificatesFile;
};

namespace Ui {
class Form1;
}

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // The clock of the speed text, in milliseconds; replaceable so that tests can set the time.
  using TClock = std::function<int64_t()>;

  explicit TForm1(const TFormServices& services, QWidget* parent = nullptr);
  ~TForm1() override;

  // Components placed on the window. The FTP client's own settings (passive mode, TLS, proxy, trace)
  // are made on IdFTP1; everything else goes through Session().
  TIdLogDebug IdLogDebug1;
  TIdFTP IdFTP1;
  TIdSFTP IdSFTP1;
  TIdAntiFreeze IdAntiFreeze1;
  TTamselIniFile ini;
  TTamselHint TamselHint1;

  // Transfer state.
  bool TransferActive = false;
  bool AbortRequested = false;
  int64_t ExpectedSize = 0;
  int64_t TransferStart = 0;  // milliseconds of Clock
  double TransferSpeed = 0;   // units of 1024 bytes per second
  int UploadIndex = 0;
  TClock Clock;

  // The client of the connection, open or last opened.
  TIdFileSession& Session() { return *session_; }
  // What keeps the connection across its losses; tests shorten its pause before a retry.
  TSessionKeeper& Keeper() { return sessionKeeper_; }

  // Connect and disconnect.
  void connectbuttonClick();
  void IdFTP1Status(TIdStatus AStatus, const std::string& AStatusText);
  void IdFTP1Disconnected();
  // The server refused AUTH TLS: a log-in with a name of the user's own goes on in the clear only when
  // the user agrees, now or earlier for this server, and otherwise ends quietly; an anonymous one goes
  // on without a question.
  void IdFTP1TLSRefused();
  void UsePassiveClick();
  void tracecheckboxClick();

  // Directory view and navigation.
  void ShowRemoteDir(const std::string& path);
  // "Скрытые файлы" of the menu "Вид": the listing shows or hides the entries whose names begin with ".".
  void N21Click();
  void DirectoryListBoxClick();
  void DirectoryListBoxDblClick();
  // Opens a symbolic link as a directory, or downloads it under its own name when the server refuses CWD.
  void OpenOrDownloadLink(const std::string& name);
  void backbuttonClick();
  void CurrentDirEditSelect();

  // Transfers.
  void SpeedButton3Click();
  void SpeedButton9Click();
  // A folder for the upload queue, from the menu.
  void N19Click();
  void SpeedButton10Click();
  void UploadbuttonClick();
  void AbortButtonClick();
  void IdFTP1WorkBegin(TWorkMode AWorkMode, int64_t AWorkCountMax);
  void IdFTP1Work(TWorkMode AWorkMode, int64_t AWorkCount);
  void IdFTP1WorkEnd(TWorkMode AWorkMode);

  // Remote file management.
  void DeleteButtonClick();
  void createdirbuttonClick();

  // Start-up, shutdown and saved settings.
  void FormCreate();
  void FormResize();
  void FormActivate();
  // Throws when a history file cannot be written; the window then stays open.
  void FormClose();

  // Tray icon and window state.
  void AddTrayIcon();
  void RemoveTrayIcon();
  void HideToTray();
  void RestoreFromTray();
  void PopupTrayMenu();
  void TrayIconNotify(QSystemTrayIcon::ActivationReason reason);
  void N2Click();
  void N3Click();
  void N4Click();
  bool TrayIconShown() const;
  QMenu& traymenu() const { return *traymenu_; }

  // Menu, about box, help and colour.
  void N5Click();
  void N18Click();
  void SpeedButton11Click();
  void SpeedButton12Click();
  void SpeedButton13Click();
  void Action1Execute();
  void Action2Execute();

  // The listing as the list box holds it.
  TListBoxModel& DirectoryItems() const { return *directoryItems_; }
  // Whether a transferred file gets the time of its source's last change ("KeepTimes" of the settings).
  bool KeepsTimes() const { return keepTimes_; }
  // The selected entry of DirectoryListBox, or -1.
  int DirectoryListBoxItemIndex() const;
  // A status bar panel (0 to 2).
  QString PanelText(int panel) const;
  void SetPanelText(int panel, const QString& text);
  int PanelWidth(int panel) const;
  // How often the pump ran Qt's events: for the benchmarks.
  const TEventPump& Pump() const { return pump_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TBusy;

  void SetUpWidgets();
  void SetUpStatusBar();
  void SetUpComponents();
  void SetUpTray();
  void ConnectSignals();
  void AttachSessionEvents(TIdFileSession& session);
  void DetachSessionEvents(TIdFileSession& session);
  void ConnectMenu();
  TConnectionFields ConnectionFields() const;
  void RestoreGeometry();
  void ReportStoreStatus(const QString& text);
  void SetFormState(Qt::WindowState state);
  bool TrayAvailable() const;
  // A menu shortcut that a focused text field would otherwise take for itself.
  bool IsMenuShortcut(const QKeyEvent& key) const;
  // Enter on a selected listing line: the keyboard's double click.
  bool IsEnterOnListingLine(const QObject* watched, const QEvent& event) const;
  // Ctrl+A in the listing selects every line there, instead of opening the about box.
  bool IsSelectAllInListing(const QObject* watched, const QEvent& event) const;
  void EnterOnListingLine();
  // The selected listing lines, read as entries, in the order the list shows them.
  std::vector<TListingEntry> SelectedEntries() const;
  void SetUpFolderTransfers();
  // While a batch moves files, or another command waits on the server (a single transfer included),
  // the commands that would use the session or move it to another directory do nothing: they would
  // act where the batch is, not where the user looks, or start a second transfer inside the first.
  bool AnotherCommandRunning() const;
  // Text from the server as the window shows it, in the code page of the listing shown.
  QString ShownText(const std::string& bytes) const;
  // The lines of the kept listing that the list shows, as the menu "Вид" says.
  void ShowListing();
  // Shows the path the server reported and keeps its bytes.
  void ShowCurrentDir(const std::string& path);
  // The bytes of the path in CurrentDirEdit: the server's own where the path came from the server.
  std::string CurrentDirBytes() const;
  // The history item of the path the server reported keeps the server's bytes.
  void KeepCurrentDirBytesInHistory();
  // Runs the handler inside the error guard, counted as a running command.
  void OnToolkitEvent(const std::function<void()>& handler);
  // The user's command has returned: a reconnect that failed in it leaves the window as a disconnect
  // does, and the box then says why in the window's words where it is about security.
  void EndCommand(const std::exception* failure);
  // Whether a reconnect of the user's command failed; a command run by the wait hook inside another
  // may find that one's reconnect under way, and so never sees one failed.
  bool ReconnectFailed();
  // For handlers that drop their errors: a failed reconnect still reaches the error box.
  void RethrowIfReconnectFailed();
  TSessionKeeper::TView KeeperView();
  // A broken transfer waits for its next try: Abort stays at hand, the gauge where the try left it.
  void ShowTransferWaiting();
  // What Disconnect leaves: no listing, the button ready to connect.
  void ShowDisconnected();
  void AddFieldTextsToHistories();
  void Disconnect();
  void Connect();
  // Connects to the server of the fields, logs in and shows the start directory.
  void OpenServerOfFields();
  // Log-in; a refused certificate is put to the user, who may trust it once or from now on.
  void ConnectAndLoginAskingAboutCertificates(const QString& host, int port);
  // An unknown host key may be trusted once or from now on; a changed one is refused with a warning.
  // Called while the refusal is handled: the user's no ends the connect quietly, and any other refusal
  // is raised again.
  void ConnectAndLoginAskingAboutHostKey(const EIdSSHHostKeyRefused& refusal, const QString& host, int port);
  // Says in the status list whether the FTP session runs over TLS.
  void ReportEncryption();
  // A status text of the window's own, shown as the client's are.
  void ShowStatusText(const QString& text);
  void DownloadEntry(const std::string& name);
  // Continues the local file at path with the rest of the remote file.
  void ResumeDownload(const std::string& name, const QString& path);
  // Sends the queue's file at path under remoteName, asking first about a file of that name on the
  // server; false when the user cancelled the queue.
  bool UploadQueueFile(const QString& path, std::string remoteName, TExistingFiles& questions);
  // After an upload was tried (sent): the listing shows what the server holds now. False when it cannot.
  bool RefreshAfterUpload(bool sent);
  // The remote file's time: its listing line's where the listing shows it, else the server's.
  std::optional<int64_t> RemoteTimeOf(const std::string& name);
  // Shows the failure in the status bar, then raises it for the error box, naming the file of an
  // upload.
  [[noreturn]] void ReportTransferFailure(const QString& fileName, const std::exception& failure);
  void ShowSpeed(TWorkMode mode, bool force);
  void SetStatusWidths(int width);
  void SetPanelWidths(int width);
  int64_t Now() const;

  TIdFTPSession ftpSession_{IdFTP1};
  TSessionKeeper sessionKeeper_{IdFTP1, ftpSession_, IdSFTP1, KeeperView()};
  TIdFileSession* session_ = &sessionKeeper_.Ftp();
  std::unique_ptr<Ui::Form1> ui;
  TDialogs& dialogs_;
  TShell& shell_;
  TFormServices services_;
  TPasswordStore passwordStore_;
  TTrustedCertificates trustedCertificates_;
  TClearTextServers clearTextServers_;
  QSystemTrayIcon* trayIcon_;
  QMenu* traymenu_;
  bool hiddenToTrayAtStart_ = false;
  bool settingStateFromMenu_ = false;
  // The outer size read from the settings, applied again once the frame's size is known.
  QSize savedOuterSize_;
  TListBoxModel* directoryItems_;
  // The listing on view, whole: the list shows some of its lines.
  TRemoteListing remoteListing_;
  bool keepTimes_ = true;
  // The legacy code page of the server's names, judged from the last listing.
  TServerCodePage serverCodePage_ = TServerCodePage::Windows1251;
  // The path the server last reported, as shown and as sent.
  QString shownDir_;
  std::string shownDirBytes_;
  QLabel* panels_[3]{};
  std::unique_ptr<TFolderTransfers> folderTransfers_;
  TEventPump pump_;
  int busyDepth_ = 0;
  // The running transfer was stopped by the user (Abort, or Disconnect): it keeps what arrived and
  // shows no error.
  bool userStoppedTransfer_ = false;
  int64_t lastSpeedShown_ = -1;  // Clock time of the last speed text, -1 before the first
  int64_t lastWorkCount_ = 0;    // of the running transfer, for the gauge between its tries
};
