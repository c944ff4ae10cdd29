#pragma once
// A file session that outlives its connection. It wraps the protocol's session and, when an action
// finds the connection gone (a 421 reply, the end of the stream, a reset, the stall limit), opens it
// again with what the wrapped session holds for this run (server, port, login, the password in memory
// only, the TLS settings and the certificates or host keys trusted so far), enters again the directory
// that was current, and goes on with the action. A transfer that breaks once bytes have moved is tried
// again, at most Retries times, RetryDelayMs apart, each time after a reconnect, continuing from what
// arrived: a download from what its destination holds, an upload from the size the server reports.
//
// Never retried: a refusal (any other reply the action does not accept, an SFTP status), a transfer
// the user stopped (AbortTransfer), and anything after the user's own QuitSession or DropConnection,
// which this session never undoes. A reconnect that fails leaves the session closed, as a disconnect
// does, and raises why.
//
// Only a session opened through ConnectAndLogin here is opened again. The status texts of the wrapped
// session come through Reporter() as they are; its work events too, except that a transfer tried again
// reports from its second try on the bytes of the earlier tries as already done, against the size its
// first try announced, so that a gauge or a progress line goes on where it stood.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "IdComponent.h"
#include "IdFileSession.h"

class TResilientSession : public TIdComponent, public TIdFileSession {
 public:
  // Before the session is opened again. cause: the failure that showed the connection gone; empty when
  // it was found gone before the action began.
  using TReconnectEvent = std::function<void(const std::exception_ptr& cause)>;
  // Before the pause that precedes each retry of a broken transfer: attempt counts from 1 to attempts;
  // remoteName is the transfer's remote name as the caller gave it.
  using TRetryEvent = std::function<void(int attempt, int attempts, const std::string& remoteName,
                                         const std::exception_ptr& cause)>;

  static constexpr int kDefaultRetries = 2;
  static constexpr int kDefaultRetryDelayMs = 3000;

  // session must outlive this object; its reporter's events become this object's (set the handlers on
  // Reporter() here, not on the wrapped session).
  explicit TResilientSession(TIdFileSession& session);
  ~TResilientSession() override;

  int Retries = kDefaultRetries;
  // The pause before each retry, in milliseconds; the wait hook runs during it, and an abort or the
  // user's disconnect ends it (and the transfer).
  int RetryDelayMs = kDefaultRetryDelayMs;
  TReconnectEvent OnReconnecting;
  TRetryEvent OnRetrying;

  TIdFileSession& Wrapped() { return session_; }

  // Whether the failure means that the connection is gone rather than that the server refused or the
  // user stopped: what makes a reconnect and a retry.
  static bool IsConnectionBreak(const std::exception_ptr& failure);

  TIdComponent& Reporter() override { return *this; }
  void SetOnDisconnected(TNotifyEvent handler) override;
  void SetLogin(const std::string& host, int port, const std::string& user,
                const std::string& password) override;

  void ConnectAndLogin(int connectTimeout) override;
  // True from a successful ConnectAndLogin until QuitSession, DropConnection or a failed reconnect,
  // also while the connection is gone and the next action will open it again.
  bool IsConnected() override;
  // A goodbye that meets a broken connection still closes the session, without a failure.
  void QuitSession() override;
  void DropConnection() override;

  void ChangeRemoteDir(const std::string& path) override;
  std::string ReadRemoteDir() override;
  void ListDirectory(TStrings* destination, const std::string& specifier, bool details) override;
  // Taken again after a reconnect only when nothing had reached destination.
  void ListDirectoryToStream(TStream& destination, const std::string& specifier, bool details) override;
  // Taken again after a reconnect only when nothing had reached destination.
  void ListEveryEntryToStream(TStream& destination, const std::string& specifier) override;
  TDirectoryEntries ListEntries() override;
  int64_t RemoteFileSize(const std::string& name) override;
  [[noreturn]] void RaiseLastRefusal() override;
  std::optional<int64_t> RemoteFileTime(const std::string& name) override;
  bool SetRemoteFileTime(const std::string& name, int64_t time) override;
  void MakeRemoteDir(const std::string& name) override;
  void RemoveRemoteDir(const std::string& name) override;
  void DeleteRemoteFile(const std::string& name) override;

  // A retry writes on from destination's position where the server can resume, else it starts again at
  // the position the first try began at; a destination that cannot go back then ends the transfer.
  void RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume) override;
  void RetrieveToFile(const std::string& remoteName, const std::string& localPath, bool mayOverwrite,
                      bool resume) override;
  // Sends source from its position (in either data connection mode). A retry appends from the size the
  // server reports; where it reports none, or one that does not fit, a replacing upload starts again
  // and an appending one ends.
  void StoreFromStream(TStream& source, const std::string& remoteName, bool append) override;
  // Goes on at offset as the wrapped session does (REST before STOR where the server takes it); a retry
  // goes on from the size the server reports, or sends the file again whole where it reports none that
  // fits.
  void StoreFromStreamAt(TStream& source, const std::string& remoteName, int64_t offset) override;
  void StoreFromFile(const std::string& localPath, const std::string& remoteName, bool append) override;
  // Also ends the pause before a retry, and keeps the stopped transfer from being tried again.
  void AbortTransfer() override;
  // Also during the pause and the reconnect between the tries of a transfer.
  bool TransferRunning() override;
  bool CanResume() override;
  void RaiseIfTransferCutShort() override;

 private:
  // One transfer as the retry loop drives it.
  struct TTransferTries {
    // The first try, as the caller asked for it.
    std::function<void()> Start;
    // A later try, after a reconnect: works out where to go on and goes on; false when it cannot.
    std::function<bool()> Continue;
    // A measure that grows while bytes move: whether a try moved any.
    std::function<int64_t()> Progress;
  };
  // What the work events of the running call need.
  struct TCallState {
    int64_t ContinuedFrom = 0;
    std::array<std::optional<int64_t>, 2> WorkMax;
  };
  // One call of this session under way, from its start to its return: what its abort and its work
  // events refer to.
  class TCallScope {
   public:
    TCallScope(TResilientSession& owner, bool transfer);
    ~TCallScope();
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

   private:
    TResilientSession& owner_;
    // A handler run by the wait hook may start a call of its own: the interrupted call's state
    // comes back when it returns.
    TCallState saved_;
    bool transfer_;
  };

  void ForwardEvents();
  void WorkBegin(TWorkMode mode, int64_t max);
  void Work(TWorkMode mode, int64_t count);
  // Runs action; a broken connection (found before, or by action when retake allows it) is opened again
  // and action runs once more.
  void Act(const std::function<void()>& action, const std::function<bool()>& retake = {});
  void RunTransfer(const std::string& remoteName, const TTransferTries& tries);
  bool MayReconnect(const std::exception_ptr& failure, uint64_t generation) const;
  void ReconnectIfGone();
  void Reconnect(const std::exception_ptr& cause);
  void EnterDirectoryAgain();
  bool PauseBeforeRetry(uint64_t generation);
  void NoteDirectoryChange(const std::string& path);

  TIdFileSession& session_;
  int connectTimeout_ = -1;
  // The user wants the session open: set by ConnectAndLogin, cleared by QuitSession, DropConnection and
  // a failed reconnect.
  bool wanted_ = false;
  // Counts the user's own connects and disconnects: a call that sees it change stops reconnecting.
  uint64_t generation_ = 0;
  int callDepth_ = 0;
  int transferDepth_ = 0;
  bool abortRequested_ = false;
  TCallState call_;
  // The current directory: the last one known by its absolute path, and the relative changes since.
  std::optional<std::string> knownDirectory_;
  std::vector<std::string> directorySteps_;
};
