// One command of the main window against an FTP server, timed: the window is made and shown on the
// offscreen platform, connects through its fields and its connect button, runs the command and prints
// its figures, one "name value" line each, for bench/window/compare.sh to collect.
//
// Usage: window_bench SERVER PORT USER SCENARIO [ARGUMENTS]
//   SERVER as typed in the server field: ftp://127.0.0.1 for plain FTP (a bare address would have the
//   window ask the server for TLS first)
//   list DIRECTORY    ShowRemoteDir(DIRECTORY), as opening a directory does
//   get NAME LOCAL    selects the entry NAME of the listing, presses the download button and answers
//                     the save dialog with the path LOCAL
//   put LOCAL         adds the file LOCAL to the upload queue through the open dialog, then presses
//                     the upload button; the file goes to the current remote directory under its name
//   get-tree NAME LOCAL  selects the directory NAME of the listing, presses the download button and
//                     answers the folder chooser with LOCAL: NAME arrives as LOCAL/NAME with all it holds
// The password comes from the environment variable QUORVEL_PASSWORD, so that it stands on no command
// line. The window runs as a user would have it: its buffer sizes, its wait hook and its handlers. The
// hook's pump is wrapped so that every run of Qt's events is noted: the longest time without one is how
// long the window would have looked frozen.
//
// Figures:
//   session_s, session_cpu_s   from the click on the connect button to the end of the command: what
//                              curl's whole run does (log-in, the command)
//   command_s, command_cpu_s   the command alone
//   transfer_s                 time inside data transfers during the command (work begin to work end)
//   process_s, process_cpu_s   the whole program, Qt's start included
//   peak_rss_kib               the program's peak resident size (getrusage)
//   peak_rss_before_kib        the same just before the command: the difference is what the command took
//   pump_runs                  runs of Qt's events during the command
//   longest_gap_ms             longest time without a run while a transfer ran, its edges included
//   longest_gap_command_ms     the same over the whole command (for a listing: the sorting after it too)
//   width_before, width_after  the window's width in pixels before and after the command: the window
//                              should keep the size it was given
//   lines                      entries in the list box after the command
//   local_bytes                size of the downloaded file
// Exit status 0 when the command did what it should, 1 when not, 2 for a wrong command line.

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QTemporaryDir>

#include "Application.h"
#include "Dialogs.h"
#include "EventPump.h"
#include "ListBoxModel.h"
#include "ListingLine.h"
#include "QtShell.h"
#include "Unit1.h"

namespace {

using TSteadyClock = std::chrono::steady_clock;

double Seconds(TSteadyClock::duration span) {
  return std::chrono::duration<double>(span).count();
}

struct TUsage {
  double CpuSeconds = 0;  // user and system time of all threads so far
  long PeakKib = 0;

  static TUsage Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
  }
};

// The user's answers: the one path to save to, the folder to download into and the files to upload;
// any other dialog is cancelled.
class TBenchDialogs : public TDialogs {
 public:
  QString SavePath;
  QString FolderPath;
  QStringList OpenPaths;

  std::optional<QString> ChooseFolder(QWidget*, const QString&) override {
    if (FolderPath.isEmpty()) {
      return std::nullopt;
    }
    return FolderPath;
  }
  QStringList OpenFiles(QWidget*, const QString&) override { return OpenPaths; }
  std::optional<QString> SaveFile(QWidget*, const QString&, const QString&) override {
    if (SavePath.isEmpty()) {
      return std::nullopt;
    }
    return SavePath;
  }
  std::optional<QColor> ChooseColor(QWidget*, const QColor&) override { return std::nullopt; }
  QString InputBox(QWidget*, const QString&, const QString&, const QString& defaultText) override {
    return defaultText;
  }
  TCertificateAnswer AskAboutCertificate(QWidget*, const QString&, const QString&, const QString&) override {
    return TCertificateAnswer::Cancel;
  }
};

// The window's services in the benchmark: its own dialog answers, and a keyring asked only briefly.
TFormServices BenchServices(TDialogs& dialogs, TShell& shell) {
  TFormServices services;
  services.Dialogs = &dialogs;
  services.Shell = &shell;
  services.KeyringTimeLimit = std::chrono::seconds(1);
  return services;
}

// The longest stretch without a run of Qt's events within an open span; a span's start and end count
// as edges, since the window was just as frozen before the first run as between two.
class TGapMeter {
 public:
  void Open(TSteadyClock::time_point now) {
    open_ = true;
    mark_ = now;
  }
  void Mark(TSteadyClock::time_point now) {
    if (!open_) {
      return;
    }
    longest_ = std::max(longest_, now - mark_);
    mark_ = now;
  }
  void Close(TSteadyClock::time_point now) {
    Mark(now);
    open_ = false;
  }
  bool IsOpen() const { return open_; }
  double LongestMs() const { return Seconds(longest_) * 1000; }

 private:
  bool open_ = false;
  TSteadyClock::time_point mark_;
  TSteadyClock::duration longest_{};
};

// What the wrapped pump and the wrapped work events saw during the command.
class TPumpWatch {
 public:
  void CommandBegins(TSteadyClock::time_point now) { command_.Open(now); }
  void CommandEnds(TSteadyClock::time_point now) { command_.Close(now); }
  void EventsRan(TSteadyClock::time_point now) {
    if (command_.IsOpen()) {
      ++runs_;
    }
    command_.Mark(now);
    transfer_.Mark(now);
  }
  // Only the outermost work report fires begin and end, so spans never nest.
  void TransferBegins(TSteadyClock::time_point now) {
    if (command_.IsOpen()) {
      transfer_.Open(now);
      transferStart_ = now;
    }
  }
  void TransferEnds(TSteadyClock::time_point now) {
    if (transfer_.IsOpen()) {
      transfer_.Close(now);
      inTransfers_ += now - transferStart_;
    }
  }

  long long Runs() const { return runs_; }
  double TransferSeconds() const { return Seconds(inTransfers_); }
  double LongestTransferGapMs() const { return transfer_.LongestMs(); }
  double LongestCommandGapMs() const { return command_.LongestMs(); }

 private:
  TGapMeter command_;
  TGapMeter transfer_;
  long long runs_ = 0;
  TSteadyClock::time_point transferStart_;
  TSteadyClock::duration inTransfers_{};
};

struct TCommandLine {
  QString Host;
  QString Port;
  QString User;
  std::string Scenario;
  std::vector<std::string> Arguments;
};

std::optional<TCommandLine> ParseCommandLine(int argc, char** argv) {
  if (argc < 5) {
    return std::nullopt;
  }
  TCommandLine line{QString::fromLocal8Bit(argv[1]),
                    QString::fromLocal8Bit(argv[2]),
                    QString::fromLocal8Bit(argv[3]),
                    argv[4],
                    {}};
  for (int i = 5; i < argc; ++i) {
    line.Arguments.emplace_back(argv[i]);
  }
  const bool complete = (line.Scenario == "list" && line.Arguments.size() == 1) ||
                        (line.Scenario == "get" && line.Arguments.size() == 2) ||
                        (line.Scenario == "get-tree" && line.Arguments.size() == 2) ||
                        (line.Scenario == "put" && line.Arguments.size() == 1);
  if (!complete) {
    return std::nullopt;
  }
  return line;
}

class TWindowRun {
 public:
  TWindowRun(const TCommandLine& line, const QString& password) : line_(line), password_(password) {
    Application::SetErrorBoxPresenter(
        [this](const QString& text) { errorBoxes_.push_back(text.toStdString()); });
    form_.IdLogDebug1.Sink = [](const std::string&) {
      // The trace is formatted as the window has it on; where its lines go is not measured.
    };
    form_.IdAntiFreeze1.Pump = [this](bool processAll) {
      const long long before = pump_.Runs();
      pump_(processAll);
      if (pump_.Runs() != before) {
        watch_.EventsRan(TSteadyClock::now());
      }
    };
    WrapEvents();
    form_.show();
    QCoreApplication::processEvents();
  }

  ~TWindowRun() { Application::SetErrorBoxPresenter(nullptr); }
  TWindowRun(const TWindowRun&) = delete;
  TWindowRun& operator=(const TWindowRun&) = delete;

  bool Run() {
    const TSteadyClock::time_point sessionStart = TSteadyClock::now();
    const TUsage sessionUsage = TUsage::Now();
    if (!Connect()) {
      return false;
    }
    if (!Prepare()) {
      return false;
    }
    widthBefore_ = form_.width();
    before_ = TUsage::Now();
    const TSteadyClock::time_point commandStart = TSteadyClock::now();
    watch_.CommandBegins(commandStart);
    RunCommand();
    const TSteadyClock::time_point commandEnd = TSteadyClock::now();
    watch_.CommandEnds(commandEnd);
    after_ = TUsage::Now();
    sessionSeconds_ = Seconds(commandEnd - sessionStart);
    sessionCpu_ = after_.CpuSeconds - sessionUsage.CpuSeconds;
    commandSeconds_ = Seconds(commandEnd - commandStart);
    lines_ = form_.DirectoryItems().Count();
    widthAfter_ = form_.width();
    const bool done = CommandDone();
    // Leave as a user does; the figures are taken already.
    Click("connectbutton");
    return done;
  }

  void PrintFigures(TSteadyClock::time_point processStart) const {
    const TUsage end = TUsage::Now();
    std::printf("scenario %s\n", line_.Scenario.c_str());
    std::printf("session_s %.6f\n", sessionSeconds_);
    std::printf("session_cpu_s %.6f\n", sessionCpu_);
    std::printf("command_s %.6f\n", commandSeconds_);
    std::printf("command_cpu_s %.6f\n", after_.CpuSeconds - before_.CpuSeconds);
    std::printf("transfer_s %.6f\n", watch_.TransferSeconds());
    std::printf("process_s %.6f\n", Seconds(TSteadyClock::now() - processStart));
    std::printf("process_cpu_s %.6f\n", end.CpuSeconds);
    std::printf("peak_rss_kib %ld\n", end.PeakKib);
    std::printf("peak_rss_before_kib %ld\n", before_.PeakKib);
    std::printf("pump_runs %lld\n", watch_.Runs());
    std::printf("longest_gap_ms %.3f\n", watch_.LongestTransferGapMs());
    std::printf("longest_gap_command_ms %.3f\n", watch_.LongestCommandGapMs());
    std::printf("width_before %d\n", widthBefore_);
    std::printf("width_after %d\n", widthAfter_);
    std::printf("lines %d\n", lines_);
    if (line_.Scenario == "get") {
      std::error_code error;
      const auto size = std::filesystem::file_size(line_.Arguments[1], error);
      std::printf("local_bytes %lld\n", error ? -1LL : static_cast<long long>(size));
    }
  }

  void PrintDiagnosis() const {
    for (const std::string& text : errorBoxes_) {
      std::fprintf(stderr, "window_bench: error box: %s\n", text.c_str());
    }
    std::fprintf(stderr, "window_bench: the last status texts:\n");
    for (const std::string& text : statusTexts_) {
      std::fprintf(stderr, "  %s\n", text.c_str());
    }
  }

 private:
  static constexpr size_t kStatusTextsKept = 12;

  void WrapEvents() {
    TIdFTP& ftp = form_.IdFTP1;
    ftp.OnWorkBegin = [this, window = ftp.OnWorkBegin](TIdComponent* sender, TWorkMode mode, int64_t max) {
      watch_.TransferBegins(TSteadyClock::now());
      window(sender, mode, max);
    };
    ftp.OnWorkEnd = [this, window = ftp.OnWorkEnd](TIdComponent* sender, TWorkMode mode) {
      window(sender, mode);
      watch_.TransferEnds(TSteadyClock::now());
    };
    ftp.OnStatus = [this, window = ftp.OnStatus](TIdComponent* sender, TIdStatus status,
                                                 const std::string& text) {
      statusTexts_.push_back(text);
      if (statusTexts_.size() > kStatusTextsKept) {
        statusTexts_.pop_front();
      }
      window(sender, status, text);
    };
  }

  QComboBox* Field(const char* name) const { return form_.findChild<QComboBox*>(QString::fromLatin1(name)); }

  void Click(const char* name) { form_.findChild<QAbstractButton*>(QString::fromLatin1(name))->click(); }

  bool Connect() {
    Field("FTPServerEdit")->setEditText(line_.Host);
    Field("FTPPortEdit")->setEditText(line_.Port);
    Field("UserIDEdit")->setEditText(line_.User);
    Field("PasswordEdit")->setEditText(password_);
    Click("connectbutton");
    if (!form_.IdFTP1.IsConnected()) {
      std::fprintf(stderr, "window_bench: the window did not connect\n");
      return false;
    }
    return true;
  }

  bool Prepare() {
    if (line_.Scenario == "get") {
      return SelectEntry(line_.Arguments[0]) && SetSavePath(line_.Arguments[1]);
    }
    if (line_.Scenario == "get-tree") {
      dialogs_.FolderPath = QFileInfo(QString::fromLocal8Bit(line_.Arguments[1])).absoluteFilePath();
      return SelectEntry(line_.Arguments[0]);
    }
    if (line_.Scenario == "put") {
      const QString path = QFileInfo(QString::fromLocal8Bit(line_.Arguments[0])).absoluteFilePath();
      dialogs_.OpenPaths = {path};
      Click("SpeedButton9");
      return true;
    }
    return true;
  }

  bool SelectEntry(const std::string& name) {
    const TListBoxModel& items = form_.DirectoryItems();
    for (int row = 0; row < items.Count(); ++row) {
      if (ParseListingLine(items.RawItem(row)).Name == name) {
        QListView* list = form_.findChild<QListView*>(QStringLiteral("DirectoryListBox"));
        list->selectionModel()->setCurrentIndex(
            items.index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
      }
    }
    std::fprintf(stderr, "window_bench: no entry %s in the listing\n", name.c_str());
    return false;
  }

  bool SetSavePath(const std::string& path) {
    dialogs_.SavePath = QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath();
    return true;
  }

  void RunCommand() {
    if (line_.Scenario == "list") {
      form_.ShowRemoteDir(line_.Arguments[0]);
    } else if (line_.Scenario == "get" || line_.Scenario == "get-tree") {
      Click("SpeedButton3");
    } else {
      Click("Uploadbutton");
    }
  }

  // Downloads and uploads drop their errors silently, so success is read off what they leave behind.
  bool CommandDone() const {
    if (!errorBoxes_.empty()) {
      return false;
    }
    if (line_.Scenario == "list") {
      return lines_ > 0;
    }
    if (line_.Scenario == "get") {
      return QFile::exists(dialogs_.SavePath);
    }
    if (line_.Scenario == "get-tree") {
      // A batch says so once every file arrived; the caller counts what it left on the disk.
      return form_.PanelText(1) == QStringLiteral("Выполнено.");
    }
    // The second panel shows a file's name only once the server took the whole file.
    return form_.PanelText(2) == QFileInfo(dialogs_.OpenPaths.front()).fileName();
  }

  const TCommandLine& line_;
  const QString password_;
  // The pump and the watch outlive the window, whose hook and events point at them.
  TEventPump pump_;
  TPumpWatch watch_;
  TBenchDialogs dialogs_;
  TQtShell shell_;
  TForm1 form_{BenchServices(dialogs_, shell_)};
  std::deque<std::string> statusTexts_;
  std::vector<std::string> errorBoxes_;
  TUsage before_;
  TUsage after_;
  double sessionSeconds_ = 0;
  double sessionCpu_ = 0;
  double commandSeconds_ = 0;
  int widthBefore_ = 0;
  int widthAfter_ = 0;
  int lines_ = 0;  // entries the list box showed after the command, before the log-out cleared it
};

}  // namespace

int main(int argc, char** argv) {
  const TSteadyClock::time_point processStart = TSteadyClock::now();
  const std::optional<TCommandLine> line = ParseCommandLine(argc, argv);
  const char* password = getenv("QUORVEL_PASSWORD");
  if (!line || password == nullptr) {
    std::fprintf(stderr,
                 "usage: QUORVEL_PASSWORD=... window_bench HOST PORT USER list DIRECTORY\n"
                 "                                         HOST PORT USER get NAME LOCAL\n"
                 "                                         HOST PORT USER put LOCAL\n"
                 "                                         HOST PORT USER get-tree NAME LOCAL\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt wants a runtime folder of the user's own; a private one keeps the run away from the desktop's.
  QTemporaryDir runtimeDir;
  if (runtimeDir.isValid()) {
    QFile::setPermissions(runtimeDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", QDir::toNativeSeparators(runtimeDir.path()).toLocal8Bit().constData(), 1);
  }
  QApplication application(argc, argv);
  TWindowRun run(*line, QString::fromLocal8Bit(password));
  const bool done = run.Run();
  run.PrintFigures(processStart);
  if (!done) {
    run.PrintDiagnosis();
    return 1;
  }
  return 0;
}
