#pragma once
// The engine's client set up from the command line, FTP or SFTP: host, login, the time limits, the
// trace and the status texts; opened with its connect limit and closed politely. With --retries it is
// opened again when its connection breaks, and a broken transfer is tried again. The commands see it
// as a file session only, whatever protocol carries it.

#include <memory>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "ControlTap.h"
#include "IdFTP.h"
#include "IdFTPSession.h"
#include "IdFileSession.h"
#include "IdSFTP.h"
#include "ResilientSession.h"

class ClientSession {
 public:
  ClientSession(const CommandLine& options, const std::string& password);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  TIdFileSession& Files() { return *files_; }

  // Connects within the connect limit, logs in, and enters the directory of --cwd.
  void Open();
  // Says goodbye when the connection is still there; a failure here changes nothing for the user.
  void Close() noexcept;
  // Raises the server's final reply as a refusal when the last transfer ended with 426 or 450. The
  // engine ends such a transfer normally and only reports "Transfer aborted", as the window wants; for
  // a script it is a failure like any other.
  void CheckTransferNotAborted();
  // Sends one raw FTP command line and returns the reply as it arrived; a refusal is raised.
  std::string RawCommand(const std::string& line);

 private:
  void SetUpFtp(const std::string& password);
  void SetUpSftp(const std::string& password);
  void ReportStatus(TIdStatus status, const std::string& text);
  void WatchTransfer(TIdStatus status);
  void ReportRetry(int attempt, int attempts, const std::string& remoteName, const std::exception_ptr& cause);

  const CommandLine& options_;
  // Declared first so that it outlives the client, which reports its last disconnect to it.
  ControlTap tap_;
  std::unique_ptr<TIdFTP> ftp_;  // FTP only
  std::unique_ptr<TIdFTPSession> ftpSession_;
  std::unique_ptr<TIdSFTP> sftp_;                 // SFTP only
  std::unique_ptr<TResilientSession> resilient_;  // --retries only
  TIdFileSession* files_ = nullptr;
  // What the server sent from the abort reply on, when the last transfer was aborted.
  std::optional<std::string> abortReply_;
};
