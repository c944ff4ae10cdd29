#pragma once
// The window's hold on its server across lost connections. Each protocol client of the window (FTP,
// also over TLS, and SFTP) sits behind a reconnecting session of the engine, which opens a dropped
// connection again at the user's next action and tries a broken transfer again; the keeper gives that
// session the window's stall limit and the security decisions of this run, says in the window's words
// what happens, and tells the window when a reconnect has failed, so that the window can show the
// state a disconnect leaves.

#include <functional>
#include <string>
#include <utility>

#include <QString>

#include "ResilientSession.h"

class TIdFTP;
class TIdSFTP;
class TTamselIniFile;

class TSessionKeeper {
 public:
  // What the keeper shows through the window.
  struct TView {
    // A status text of the window's own: the status list and the status bar.
    std::function<void(const QString& text)> ShowStatus;
    // A server's bytes as the window shows them.
    std::function<QString(const std::string& bytes)> ServerText;
    // A broken transfer waits for its next try: the view shows it as still under way.
    std::function<void()> ShowTransferWaiting;
  };

  static constexpr int kDefaultStallLimitSeconds = 60;

  // ftpSession is the file session over ftp. The clients must outlive the keeper.
  TSessionKeeper(TIdFTP& ftp, TIdFileSession& ftpSession, TIdSFTP& sftp, TView view);
  TSessionKeeper(const TSessionKeeper&) = delete;
  TSessionKeeper& operator=(const TSessionKeeper&) = delete;

  // The session the window drives for each protocol.
  TResilientSession& Ftp() { return ftp_; }
  TResilientSession& Sftp() { return sftp_; }

  // The pause before each retry, in milliseconds, for both protocols.
  void SetRetryDelayMs(int milliseconds);

  // "Timeout" of "SETTINGS": the longest silence of a server, in seconds, while a command or a
  // transfer waits; absent, or no whole number of 0 and above: kDefaultStallLimitSeconds; 0: no limit.
  static int StallLimitSeconds(const TTamselIniFile& ini);
  // Sets the limit on every wait of both clients: FTP replies and data, SFTP replies.
  void ApplyStallLimit(int seconds);

  // The user's connect succeeded over FTP: what it settled about TLS holds for every reconnect of this
  // session. A session that ran over TLS is opened again over TLS only, so that a reconnect cannot be
  // talked down into the clear; one the user let go on in the clear is opened again in the clear,
  // without asking again.
  void HoldTLSDecision();

  // Whether a reconnect of session failed, closing it, since the reconnects were last forgotten.
  bool ReconnectFailed(TIdFileSession& session) const;
  // The user connects or disconnects, or the window has shown the failed reconnect.
  void ForgetReconnects() { reconnectBegun_ = false; }

  // Whether the transfer that begins now is the next try of a broken one, which its view continues.
  // True once per try.
  bool TakeContinuedTry();
  // The user's command has returned: no try of its transfers is still to come. Whether one was: the
  // transfer then ended between two tries (stopped in the pause, or not taken up again).
  bool CommandEnded() { return std::exchange(tryContinues_, false); }

 private:
  void Reconnecting();
  void Retrying(int attempt, int attempts, const std::string& remoteName);

  TIdFTP& ftpClient_;
  TIdSFTP& sftpClient_;
  TResilientSession ftp_;
  TResilientSession sftp_;
  TView view_;
  bool reconnectBegun_ = false;
  bool tryContinues_ = false;
};
