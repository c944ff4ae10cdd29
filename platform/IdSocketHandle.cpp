#include "IdSocketHandle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdStack.h"

namespace {

// Under a send limit a blocked send wakes after at most this long to look at the peer's progress.
constexpr int kSendLimitSliceMs = 250;

// A socket address of either family with its length.
struct TSocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&storage); }
  const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

int FamilyOf(TIdIPVersion version) {
  return version == TIdIPVersion::Id_IPv6 ? AF_INET6 : AF_INET;
}

[[noreturn]] void RaiseAddressFailure(int code) {
  TIdStack::SetLastSocketError(code);
  throw EIdSocketError(code);
}

// The address for a socket of the given family; an empty address is any address of that family.
TSocketAddress MakeAddress(const std::string& address, int port, TIdIPVersion version) {
  const int family = FamilyOf(version);
  TSocketAddress result;
  if (address.empty()) {
    result.storage.ss_family = static_cast<sa_family_t>(family);
    result.length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  } else {
    const std::string resolved = TIdStack::LookUpHostAddress(address);
    if (TIdStack::AddressVersion(resolved) != version) {
      RaiseAddressFailure(10047);  // an address of the other family
    }
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(resolved.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
      RaiseAddressFailure(10022);
    }
    std::memcpy(&result.storage, found->ai_addr, found->ai_addrlen);
    result.length = found->ai_addrlen;
    freeaddrinfo(found);
  }
  const auto networkPort = htons(static_cast<uint16_t>(port));
  if (family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&result.storage)->sin6_port = networkPort;
  } else {
    reinterpret_cast<sockaddr_in*>(&result.storage)->sin_port = networkPort;
  }
  return result;
}

void AddressToText(const TSocketAddress& address, std::string& ip, int& port) {
  char text[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(address.Raw(), address.length, text, sizeof text, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = text;
    port = std::atoi(service);
  }
}

// poll, restarted after a signal with what is left of the time.
int PollRestarting(pollfd* fds, nfds_t count, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  while (true) {
    const int result = poll(fds, count, ms);
    if (result >= 0 || errno != EINTR) {
      return result;
    }
    if (ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
  }
}

}  // namespace

TIdSocketHandle::~TIdSocketHandle() {
  ShutdownAndClose();
}

void TIdSocketHandle::OpenStreamSocket(TIdIPVersion version) {
  ShutdownAndClose();
  const int socketId = socket(FamilyOf(version), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socketId < 0) {
    TIdStack::SetLastSocketError(TIdStack::TranslateErrno(errno));
    throw EIdInvalidSocket();
  }
  socketId_ = socketId;
  socketOpen_ = true;
  sendTimeout_ = 0;
  ipVersion_ = version;
}

void TIdSocketHandle::BindTo(const std::string& address, int port) {
  const TSocketAddress local = MakeAddress(address, port, ipVersion_);
  if (bind(socketId_, local.Raw(), local.length) != 0) {
    if (errno == EADDRINUSE) {
      TIdStack::SetLastSocketError(IdSocketCode::AddressInUse);
      throw EIdCouldNotBindSocket();
    }
    TIdStack::CheckSocketResult(-1);
  }
}

void TIdSocketHandle::BindLocal() {
  const bool useRange = Port == 0 && ClientPortMin != 0 && ClientPortMax != 0;
  if (useRange) {
    if (ClientPortMin > ClientPortMax) {
      throw EIdInvalidPortRange(ClientPortMin, ClientPortMax);
    }
    bool bound = false;
    for (int port = ClientPortMax; port >= ClientPortMin && !bound; --port) {
      const TSocketAddress local = MakeAddress(IP, port, ipVersion_);
      if (bind(socketId_, local.Raw(), local.length) == 0) {
        bound = true;
      } else if (errno != EADDRINUSE) {
        TIdStack::CheckSocketResult(-1);
      }
    }
    if (!bound) {
      throw EIdCanNotBindPortInRange(ClientPortMin, ClientPortMax);
    }
  } else if (!IP.empty() || Port != 0) {
    BindTo(IP, Port);
  }
  // Binding to any address and port 0 is left to connect or listen: the kernel then picks the port
  // from the pool meant for outgoing connections instead of reserving one per bind.
  ReadBackAddresses();
}

void TIdSocketHandle::SetRemote(const std::string& address, int port) {
  RemoteIP = address;
  RemotePort = port;
}

void TIdSocketHandle::ClearBinding() {
  socketOpen_ = false;
  socketId_ = -1;
  sendTimeout_ = 0;
  ipVersion_ = TIdIPVersion::Id_IPv4;
  IP.clear();
  Port = 0;
  RemoteIP.clear();
  RemotePort = 0;
}

int TIdSocketHandle::ConnectToPeer() {
  TSocketAddress remote;
  try {
    remote = MakeAddress(RemoteIP, RemotePort, ipVersion_);
  } catch (const EIdSocketError&) {
    errno = EINVAL;
    return -1;
  }
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    return -1;
  }
  int socketId = -1;
  {
    // Taken under the lock that ShutdownAndClose holds while it gives the descriptor up: either the
    // socket is already closed, or it stays open until this connect has unregistered.
    std::lock_guard<std::mutex> guard(connectLock_);
    if (socketOpen_) {
      socketId = socketId_;
      connectWakeFd_ = wakeFd;
      connecting_ = true;
    }
  }
  if (socketId < 0) {
    close(wakeFd);
    errno = EBADF;
    return -1;
  }
  // A blocking connect cannot be woken on Linux by closing its descriptor, so the connect runs
  // non-blocking and waits for the socket or for the wake-up descriptor, whichever comes first.
  int failure = 0;
  const int flags = fcntl(socketId, F_GETFL);
  if (flags < 0 || fcntl(socketId, F_SETFL, flags | O_NONBLOCK) < 0) {
    failure = errno;
  } else if (connect(socketId, remote.Raw(), remote.length) != 0) {
    failure = errno;
    if (failure == EINPROGRESS || failure == EINTR) {
      pollfd fds[2] = {{socketId, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
      failure = PollRestarting(fds, 2, -1) < 0 ? errno : 0;
      if (failure == 0 && (fds[1].revents & POLLIN) != 0) {
        failure = EBADF;  // given up by the waiting thread: as if the socket were closed under it
      } else if (failure == 0) {
        socklen_t length = sizeof failure;
        if (getsockopt(socketId, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) {
          failure = errno;
        }
      }
    }
  }
  if (failure == 0 && fcntl(socketId, F_SETFL, flags) < 0) {
    failure = errno;
  }
  if (failure == 0) {
    ReadBackAddresses();  // still registered: the descriptor cannot be closed meanwhile
  }
  {
    std::lock_guard<std::mutex> guard(connectLock_);
    connectWakeFd_ = -1;
    connecting_ = false;
  }
  connectDone_.notify_all();
  close(wakeFd);
  if (failure != 0) {
    errno = failure;
    return -1;
  }
  return 0;
}

void TIdSocketHandle::InterruptConnectAndWait(std::unique_lock<std::mutex>& guard) {
  if (!connecting_) {
    return;
  }
  const uint64_t one = 1;
  if (write(connectWakeFd_, &one, sizeof one) < 0) {
    // The counter cannot overflow with one write per close; nothing else can fail here.
  }
  connectDone_.wait(guard, [this] { return !connecting_; });
}

void TIdSocketHandle::StartListening(int backlog) {
  TIdStack::CheckSocketResult(listen(socketId_, backlog));
  // An unbound socket got its port from listen.
  ReadBackAddresses();
}

bool TIdSocketHandle::AcceptPeer(int listenSocketId) {
  ClearBinding();
  int accepted;
  do {
    accepted = accept4(listenSocketId, nullptr, nullptr, SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  if (accepted < 0) {
    if (TIdStack::CheckSocketResult(-1, {IdSocketCode::Interrupted, IdSocketCode::NotSocket})) {
      return false;
    }
  }
  socketId_ = accepted;
  socketOpen_ = true;
  ReadBackAddresses();
  return true;
}

void TIdSocketHandle::TakeOver(TIdSocketHandle& other) {
  ShutdownAndClose();
  socketId_ = other.socketId_;
  socketOpen_ = other.socketOpen_;
  sendTimeout_ = other.sendTimeout_;
  ipVersion_ = other.ipVersion_;
  IP = other.IP;
  Port = other.Port;
  RemoteIP = other.RemoteIP;
  RemotePort = other.RemotePort;
  other.ClearBinding();
}

void TIdSocketHandle::CloseSocketHandle(int socketId) {
  if (socketId >= 0) {
    close(socketId);
  }
}

bool TIdSocketHandle::PollReadable(int ms) const {
  pollfd fds{socketId_, POLLIN, 0};
  const int result = PollRestarting(&fds, 1, ms < 0 ? -1 : ms);
  return result > 0 && (fds.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool TIdSocketHandle::WaitReadable(int ms) {
  if (!socketOpen_) {
    throw EIdConnClosedGracefully();
  }
  TIdAntiFreeze* hook = TIdAntiFreeze::ActiveInstance();
  if (hook == nullptr) {
    // Without a limit and without a hook to run, the receive that follows waits just as well: the
    // readiness wait would only cost a system call per block.
    return ms < 0 ? true : PollReadable(ms);
  }
  const int slice = hook->IdleTimeOut > 0 ? hook->IdleTimeOut : 0;
  const bool unlimited = ms < 0;
  int piece = slice;
  int remaining = 0;
  if (!unlimited) {
    // The first piece is what is left over the whole slices, so that the wait ends on time.
    const int wholeSlices = (ms > 0 && slice > 0) ? ((ms - 1) / slice) * slice : 0;
    piece = ms - wholeSlices;
    remaining = wholeSlices;
  }
  while (true) {
    const bool readable = PollReadable(piece);
    TIdAntiFreeze::DoProcess(!readable);
    if (readable || !socketOpen_) {
      return true;
    }
    if (!unlimited) {
      if (remaining <= 0) {
        return false;
      }
      remaining -= slice;
    }
    piece = slice;
  }
}

int TIdSocketHandle::ReceiveBytes(void* buffer, int size) {
  return Receive(buffer, size, 0);
}

int TIdSocketHandle::ReceiveWaiting(void* buffer, int size) {
  return Receive(buffer, size, MSG_DONTWAIT);
}

int TIdSocketHandle::Receive(void* buffer, int size, int flags) {
  ssize_t result;
  do {
    result = recv(socketId_, buffer, static_cast<size_t>(size), flags);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(result);
}

int TIdSocketHandle::SendBytes(const void* buffer, int size) {
  if (sendTimeout_ > 0) {
    return SendWithinLimit(buffer, size);
  }
  ssize_t result;
  do {
    result = send(socketId_, buffer, static_cast<size_t>(size), MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(result);
}

int TIdSocketHandle::SendWhatFits(const void* buffer, int size) {
  ssize_t result;
  do {
    result = send(socketId_, buffer, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(result);
}

void TIdSocketHandle::SetSendTimeout(int ms) {
  if (!socketOpen_) {
    return;
  }
  const int slice = ms > 0 ? std::min(ms, kSendLimitSliceMs) : 0;
  const timeval wait{slice / 1000, (slice % 1000) * 1000};
  TIdStack::CheckSocketResult(setsockopt(socketId_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait));
  sendTimeout_ = std::max(ms, 0);
}

// The socket's own send time-out ends a send after a slice in which it could queue nothing. That alone
// says nothing about the peer: a slow reader frees room only now and then. The queue of bytes the peer
// has not acknowledged does: while it shrinks, the peer is taking data. Most sends queue at once:
// only one that has to wait looks at the queue. What did not fit at once is still sent before the
// return, as a blocking send would, so that a block is not cut where the queue happened to be full.
int TIdSocketHandle::SendWithinLimit(const void* buffer, int size) {
  const int queued = SendWhatFits(buffer, size);
  if (queued == size || (queued < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    return queued;
  }
  const int first = std::max(queued, 0);
  const int rest = SendBlockingWithinLimit(static_cast<const char*>(buffer) + first, size - first);
  // A failure after a part went out shows at the caller's next send.
  return rest < 0 ? (first > 0 ? first : rest) : first + rest;
}

int TIdSocketHandle::SendBlockingWithinLimit(const char* buffer, int size) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastProgress = Clock::now();
  int unacknowledged = UnacknowledgedBytes();
  while (true) {
    const ssize_t result = send(socketId_, buffer, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (result >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return static_cast<int>(result);
    }
    const int nowUnacknowledged = UnacknowledgedBytes();
    if (nowUnacknowledged < unacknowledged) {
      lastProgress = Clock::now();
    }
    unacknowledged = nowUnacknowledged;
    if (Clock::now() - lastProgress >= std::chrono::milliseconds(sendTimeout_)) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
}

int TIdSocketHandle::UnacknowledgedBytes() const {
  int bytes = 0;
  return ioctl(socketId_, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

void TIdSocketHandle::ShutdownAndClose() {
  int socketId = -1;
  {
    std::unique_lock<std::mutex> guard(connectLock_);
    InterruptConnectAndWait(guard);
    if (!socketOpen_) {
      return;
    }
    socketOpen_ = false;
    socketId = std::exchange(socketId_, -1);
  }
  shutdown(socketId, SHUT_WR);
  close(socketId);
}

void TIdSocketHandle::ReadBackAddresses() {
  TSocketAddress address;
  address.length = sizeof address.storage;
  if (getsockname(socketId_, address.Raw(), &address.length) == 0) {
    ipVersion_ = address.storage.ss_family == AF_INET6 ? TIdIPVersion::Id_IPv6 : TIdIPVersion::Id_IPv4;
    AddressToText(address, IP, Port);
  }
  address.length = sizeof address.storage;
  if (getpeername(socketId_, address.Raw(), &address.length) == 0) {
    AddressToText(address, RemoteIP, RemotePort);
  }
}
