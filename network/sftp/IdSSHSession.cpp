#include "IdSSHSession.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdSSHException.h"

namespace {

// How far the server may send ahead of the reads.
constexpr uint32_t kReceiveWindow = 2 * 1024 * 1024;

// Short enough for the window to stay responsive while a wait lasts, long enough to cost nothing.
constexpr int kSliceMs = 50;

}  // namespace

// Marks a call in progress: a drop requested meanwhile frees the connection only when the outermost
// call returns, never under a libssh call or a loop that still holds the channel.
class TIdSSHSession::Busy {
 public:
  explicit Busy(TIdSSHSession& owner) : owner_(owner) { ++owner_.busyDepth_; }
  ~Busy() {
    if (--owner_.busyDepth_ == 0 && owner_.dropped_) {
      owner_.Release();
    }
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  TIdSSHSession& owner_;
};

TIdSSHSession::TIdSSHSession() = default;

TIdSSHSession::~TIdSSHSession() {
  Release();
}

ssh_session TIdSSHSession::Prepare(const std::string& host, int port, const std::string& user) {
  Release();
  dropped_ = false;
  broken_ = false;
  received_.clear();
  session_ = ssh_new();
  if (session_ == nullptr) {
    throw EIdSSHError("Cannot create an SSH session.");
  }
  const unsigned int portNumber = static_cast<unsigned int>(port);
  // The user's ~/.ssh/config would silently change the host, the port, the user or the keys that this
  // program shows and checks: it is not read.
  const int noConfig = 0;
  if (ssh_options_set(session_, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_PORT, &portNumber) != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str()) != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &noConfig) != SSH_OK) {
    const std::string reason = LastError();
    Release();
    throw EIdSSHError("Cannot set up the SSH session: " + reason);
  }
  // The few waits libssh makes itself (the goodbye's flush) get the same limit as ours.
  if (ReadTimeout > 0) {
    const long microseconds = static_cast<long>(ReadTimeout) * 1000;
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
  }
  ssh_set_blocking(session_, 0);
  return session_;
}

void TIdSSHSession::Connect(int connectTimeout) {
  const Busy busy(*this);
  const Clock::time_point deadline = connectTimeout > 0
                                         ? Clock::now() + std::chrono::milliseconds(connectTimeout)
                                         : Clock::time_point::max();
  while (true) {
    CheckUsable();
    const int answer = ssh_connect(session_);
    if (answer == SSH_OK) {
      return;
    }
    if (answer != SSH_AGAIN) {
      throw EIdConnectException(LastError());
    }
    WaitOnce(deadline, [this] { Fail(EIdConnectTimeout()); });
  }
}

void TIdSSHSession::OpenSubsystem(const char* name) {
  const Busy busy(*this);
  CheckUsable();
  channel_ = ssh_channel_new(session_);
  if (channel_ == nullptr) {
    throw EIdSSHError("Cannot open an SSH channel: " + LastError());
  }
  if (Repeat([this] { return ssh_channel_open_session(channel_); }, SSH_AGAIN) != SSH_OK) {
    throw EIdSSHError("The server opened no SSH channel: " + LastError());
  }
  if (Repeat([this, name] { return ssh_channel_request_subsystem(channel_, name); }, SSH_AGAIN) != SSH_OK) {
    throw EIdSSHError(std::string("The server offers no ") + name + " subsystem: " + LastError());
  }
}

int TIdSSHSession::Repeat(const std::function<int()>& step, int again) {
  const Busy busy(*this);
  Clock::time_point deadline = SilenceDeadline();
  while (true) {
    CheckUsable();
    const int answer = step();
    if (answer != again) {
      return answer;
    }
    WaitOnce(deadline, [this] { Fail(EIdReadTimeout()); });
  }
}

void TIdSSHSession::Send(const std::string& bytes) {
  const Busy busy(*this);
  size_t sent = 0;
  Clock::time_point deadline = SilenceDeadline();
  while (sent < bytes.size()) {
    CheckUsable();
    // Never more than the server's window: libssh would otherwise wait for it itself.
    const uint32_t room = std::min<uint64_t>(ssh_channel_window_size(channel_), bytes.size() - sent);
    int written = 0;
    if (room > 0) {
      written = ssh_channel_write(channel_, bytes.data() + sent, room);
      if (written < 0) {
        Fail(EIdSSHError("Cannot send to the server: " + LastError()));
      }
    }
    if (written > 0) {
      sent += static_cast<size_t>(written);
      deadline = SilenceDeadline();
      continue;
    }
    // Only between packets: a packet cut short would leave the server reading the next as its rest.
    if (sent == 0) {
      CheckNotInterrupted();
    }
    // The window grows with the server's messages, which libssh handles only while the channel's
    // data is read: the answers that came meanwhile are kept for the next Receive.
    WaitOnce(deadline, [this] { Fail(EIdReadTimeout()); });
    TakeIn(received_);
  }
}

int TIdSSHSession::ReceiveSome() {
  // libssh opens its receive window only as far as a read asks: asking for a lot keeps the server
  // from waiting on every window adjustment. A timeout of 0 makes the read one pass, without a wait.
  readBlock_.resize(kReceiveWindow);
  return ssh_channel_read_timeout(channel_, readBlock_.data(), kReceiveWindow, 0, 0);
}

bool TIdSSHSession::TakeIn(std::string& buffer) {
  bool taken = false;
  int n = 0;
  // Until the channel is empty: only a read of an empty channel lets libssh handle what else came.
  while ((n = ReceiveSome()) > 0) {
    buffer.append(readBlock_.data(), static_cast<size_t>(n));
    taken = true;
  }
  if (n < 0 && !ssh_channel_is_eof(channel_)) {
    Fail(EIdSSHError("Cannot receive from the server: " + LastError()));
  }
  return taken;
}

void TIdSSHSession::Receive(std::string& buffer) {
  const Busy busy(*this);
  const Clock::time_point deadline = SilenceDeadline();
  while (true) {
    CheckUsable();
    if (!received_.empty()) {
      buffer += received_;
      received_.clear();
      return;
    }
    if (TakeIn(buffer)) {
      return;
    }
    if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) {
      Fail(EIdConnClosedGracefully());
    }
    CheckNotInterrupted();
    WaitOnce(deadline, [this] { Fail(EIdReadTimeout()); });
    CheckNotInterrupted();
  }
}

void TIdSSHSession::WaitOnce(Clock::time_point deadline, const std::function<void()>& timedOut) {
  const Clock::time_point now = Clock::now();
  if (now >= deadline) {
    timedOut();
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  pollfd wanted{ssh_get_fd(session_), POLLIN, 0};
  if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
    wanted.events |= POLLOUT;
  }
  const int ready = ::poll(&wanted, 1, static_cast<int>(std::min<int64_t>(left, kSliceMs)));
  if (ready < 0 && errno != EINTR) {
    Fail(EIdSocketError(errno));
  }
  TIdAntiFreeze::DoProcess(ready <= 0);
  // The hook's handlers may have dropped the connection.
  CheckUsable();
}

TIdSSHSession::Clock::time_point TIdSSHSession::SilenceDeadline() const {
  return ReadTimeout > 0 ? Clock::now() + std::chrono::milliseconds(ReadTimeout) : Clock::time_point::max();
}

void TIdSSHSession::CheckUsable() const {
  if (dropped_ || session_ == nullptr) {
    throw EIdClosedSocket();
  }
}

void TIdSSHSession::CheckNotInterrupted() const {
  if (interrupted_) {
    throw EIdSSHInterrupted();
  }
}

bool TIdSSHSession::Connected() const {
  return !dropped_ && !broken_ && session_ != nullptr && ssh_is_connected(session_) != 0 &&
         (channel_ == nullptr || ssh_channel_is_open(channel_) != 0);
}

std::string TIdSSHSession::LastError() const {
  return session_ != nullptr ? ssh_get_error(session_) : std::string("no session");
}

void TIdSSHSession::Close() {
  if (session_ != nullptr && !dropped_ && !broken_ && ssh_is_connected(session_) != 0) {
    // The goodbye goes out in one try: a server that does not take it at once is left as it is. A
    // broken connection gets none: its server may be the one that stopped answering.
    if (channel_ != nullptr) {
      ssh_channel_close(channel_);
      // Freed before the disconnect, which frees the session's channels itself.
      ssh_channel_free(channel_);
      channel_ = nullptr;
    }
    ssh_disconnect(session_);
  }
  Drop();
}

void TIdSSHSession::Drop() {
  dropped_ = true;
  if (busyDepth_ == 0) {
    Release();
  }
}

void TIdSSHSession::Release() {
  if (channel_ != nullptr) {
    ssh_channel_free(channel_);
    channel_ = nullptr;
  }
  if (session_ != nullptr) {
    ssh_free(session_);
    session_ = nullptr;
  }
}
