#pragma once
// One SSH connection with one channel on it, run without blocking: every wait is a poll on the
// connection's descriptor in short slices, with the wait hook run between them, so that the window
// stays alive, Abort and Disconnect work, and the limits bound every wait. A handler run by the hook
// may drop the connection: the libssh objects then live on until the outermost call has returned, and
// the interrupted call fails with "Disconnected.".

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TIdSSHSession {
 public:
  using Clock = std::chrono::steady_clock;

  TIdSSHSession();
  ~TIdSSHSession();
  TIdSSHSession(const TIdSSHSession&) = delete;
  TIdSSHSession& operator=(const TIdSSHSession&) = delete;

  // The longest silence of the server, in milliseconds; 0: no limit.
  int ReadTimeout = 0;

  // A new session for host and port with the options every connection here gets; any earlier one goes.
  ssh_session Prepare(const std::string& host, int port, const std::string& user);
  // Opens the TCP connection and exchanges keys within the limit (milliseconds, <= 0: no limit).
  void Connect(int connectTimeout);
  // Opens a session channel and starts the subsystem on it.
  void OpenSubsystem(const char* name);
  // Runs step (a libssh call in non-blocking mode) until it answers anything but again, waiting for
  // the server between tries, at most ReadTimeout of silence. Returns the last answer.
  int Repeat(const std::function<int()>& step, int again);

  void Send(const std::string& bytes);
  // Appends what the channel holds to buffer; waits for at least one byte.
  void Receive(std::string& buffer);

  // Makes the wait of a Receive, or of a Send that has not begun its bytes, end with EIdSSHInterrupted
  // at once; safe from a handler the wait hook runs. Cleared by ClearInterrupt.
  void Interrupt() { interrupted_ = true; }
  void ClearInterrupt() { interrupted_ = false; }

  bool Connected() const;
  // Says goodbye (when there still is a connection) and frees the connection.
  void Close();
  // Cuts the connection without a word; safe from a handler the wait hook runs.
  void Drop();
  ssh_session Handle() const { return session_; }
  // The libssh error text of the session, for a failure's message.
  std::string LastError() const;

 private:
  class Busy;
  friend class Busy;

  // Polls the descriptor once for at most the slice, then runs the wait hook; raises when the
  // connection was dropped meanwhile or the deadline has passed (timedOut raises the right failure).
  void WaitOnce(Clock::time_point deadline, const std::function<void()>& timedOut);
  Clock::time_point SilenceDeadline() const;
  void CheckUsable() const;
  void CheckNotInterrupted() const;
  // Reads what the channel holds into readBlock_; returns its length, 0 or a libssh error.
  int ReceiveSome();
  // Appends everything the channel holds now to buffer; returns whether anything came.
  bool TakeIn(std::string& buffer);
  // Marks the connection broken (a limit passed, the link failed) and raises failure: the SSH stream
  // may stand in the middle of a packet, so the connection is used for nothing more, not even a goodbye.
  template <class Failure>
  [[noreturn]] void Fail(const Failure& failure) {
    broken_ = true;
    throw failure;
  }
  void Release();

  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  bool dropped_ = false;
  bool broken_ = false;
  bool interrupted_ = false;
  // Data that came while a Send waited for the server's window.
  std::string received_;
  std::vector<char> readBlock_;
  int busyDepth_ = 0;
};
