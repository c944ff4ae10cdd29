#pragma once
// The main window: a controller over the named widgets of its form (Unit1.ui). It owns the FTP client
// and calls it synchronously; while a call waits, the wait hook runs the window's events, so any
// handler here may run inside another one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>

#include "EventPump.h"
#include "IdAntiFreeze.h"
#include "IdFTP.h"
#include "IdLogDebug.h"

class QComboBox;
class QLabel;
class QListView;
class QToolButton;
class QCheckBox;
class TDialogs;
class TGauge;
class TListBoxModel;

namespace Ui {
class Form1;
}

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // The clock of the speed text, in milliseconds; replaceable so that tests can set the time.
  using TClock = std::function<int64_t()>;

  explicit TForm1(TDialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // Components placed on the window.
  TIdLogDebug IdLogDebug1;
  TIdFTP IdFTP1;
  TIdAntiFreeze IdAntiFreeze1;

  // Transfer state.
  bool TransferActive = false;
  bool AbortRequested = false;
  int64_t ExpectedSize = 0;
  int64_t TransferStart = 0;  // milliseconds of Clock
  double TransferSpeed = 0;   // units of 1024 bytes per second
  int UploadIndex = 0;
  TClock Clock;

  // Connect and disconnect.
  void connectbuttonClick();
  void IdFTP1Status(TIdStatus AStatus, const std::string& AStatusText);
  void IdFTP1Disconnected();
  void UsePassiveClick();
  void tracecheckboxClick();

  // Directory view and navigation.
  void ShowRemoteDir(const std::string& path);
  void DirectoryListBoxClick();
  void DirectoryListBoxDblClick();
  void backbuttonClick();
  void CurrentDirEditSelect();

  // Transfers.
  void SpeedButton3Click();
  void SpeedButton9Click();
  void SpeedButton10Click();
  void UploadbuttonClick();
  void AbortButtonClick();
  void IdFTP1WorkBegin(TWorkMode AWorkMode, int64_t AWorkCountMax);
  void IdFTP1Work(TWorkMode AWorkMode, int64_t AWorkCount);
  void IdFTP1WorkEnd(TWorkMode AWorkMode);

  // Remote file management.
  void DeleteButtonClick();
  void createdirbuttonClick();

  // Start-up layout.
  void FormCreate();
  void FormResize();

  // The listing as the list box holds it.
  TListBoxModel& DirectoryItems() const { return *directoryItems_; }
  // The selected entry of DirectoryListBox, or -1.
  int DirectoryListBoxItemIndex() const;
  // A status bar panel (0 to 2).
  QString PanelText(int panel) const;
  int PanelWidth(int panel) const;
  // How often the pump ran Qt's events: for the benchmarks.
  const TEventPump& Pump() const { return pump_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class TBusy;

  void SetUpWidgets();
  void SetUpStatusBar();
  void SetUpComponents();
  void ConnectSignals();
  // Runs the handler inside the error guard, counted as a running command.
  void OnToolkitEvent(const std::function<void()>& handler);
  void AddFieldTextsToHistories();
  void Disconnect();
  void Connect();
  void DownloadEntry(const std::string& name);
  void ShowSpeed(TWorkMode mode, bool force);
  void SetPanelText(int panel, const QString& text);
  void SetStatusWidths(int width);
  void SetPanelWidths(int width);
  int64_t Now() const;

  std::unique_ptr<Ui::Form1> ui;
  TDialogs& dialogs_;
  TListBoxModel* directoryItems_;
  QLabel* panels_[3]{};
  TEventPump pump_;
  int busyDepth_ = 0;
  bool abortedDuringTransfer_ = false;
  int64_t lastSpeedShown_ = -1;  // Clock time of the last speed text, -1 before the first
};
