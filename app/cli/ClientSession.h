#pragma once
// The engine's FTP client set up from the command line: host, login, mode, type, block sizes, the
// time limits, the trace and the status texts; opened with its connect limit and closed politely.

#include <optional>
#include <string>

#include "CommandLine.h"
#include "ControlTap.h"
#include "IdFTP.h"

class ClientSession {
 public:
  ClientSession(const CommandLine& options, const std::string& password);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  TIdFTP& Client() { return ftp_; }
  ControlTap& Tap() { return tap_; }

  // Connects within the connect limit, logs in, and enters the directory of --cwd.
  void Open();
  // Says QUIT when the connection is still there; a failure here changes nothing for the user.
  void Close() noexcept;
  // Raises the server's final reply as a refusal when the last transfer ended with 426 or 450. The
  // engine ends such a transfer normally and only reports "Transfer aborted", as the window wants; for
  // a script it is a failure like any other.
  void CheckTransferNotAborted();

 private:
  void WatchTransfer(TIdStatus status);

  const CommandLine& options_;
  // Declared first so that it outlives the client, which reports its last disconnect to it.
  ControlTap tap_;
  TIdFTP ftp_;
  // What the server sent from the abort reply on, when the last transfer was aborted.
  std::optional<std::string> abortReply_;
};
