#pragma once
// The engine's FTP client set up from the command line: host, login, mode, type, block sizes, the
// trace and the status texts; opened with its connect limit and closed politely.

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

 private:
  const CommandLine& options_;
  // Declared first so that it outlives the client, which reports its last disconnect to it.
  ControlTap tap_;
  TIdFTP ftp_;
};
