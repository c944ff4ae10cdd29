#pragma once
// One TCP socket of the socket layer, IPv4 or IPv6. Addresses are numeric text ("127.0.0.1", "::1"). Every
// operation runs on the caller's thread; only ConnectToPeer may run on a second thread, and while it does,
// the socket is never closed under it: ShutdownAndClose first wakes the connect and waits for it to return.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "IdStack.h"

class TIdSocketHandle {
 public:
  TIdSocketHandle() = default;
  ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  int SocketId() const { return socketId_; }
  bool SocketOpen() const { return socketOpen_; }

  std::string IP;  // local side
  int Port = 0;
  int ClientPortMin = 0;
  int ClientPortMax = 0;
  std::string RemoteIP;
  int RemotePort = 0;

  // Closes any previous socket and makes a new stream socket of the family (EIdInvalidSocket on
  // failure). Addresses given to it later must be of the same family (10047 otherwise).
  void OpenStreamSocket(TIdIPVersion version = TIdIPVersion::Id_IPv4);
  // The family of the open socket (an accepted one has its listener's).
  TIdIPVersion IPVersion() const { return ipVersion_; }
  // Binds to IP and Port, or to the first free port of the client port range, then reads both back.
  void BindLocal();
  void SetRemote(const std::string& address, int port);
  // Forgets the socket without closing it.
  void ClearBinding();
  // Connects to RemoteIP:RemotePort; 0 on success (both addresses read back), -1 on failure with errno
  // set. A connect woken by ShutdownAndClose from another thread fails with EBADF.
  int ConnectToPeer();
  void StartListening(int backlog);
  // Accepts one connection of the listening socket into this handle: false for 10004 and 10038.
  bool AcceptPeer(int listenSocketId);
  static void CloseSocketHandle(int socketId);
  // Takes the socket and addresses of another handle, which is left without a socket.
  void TakeOver(TIdSocketHandle& other);
  // Waits up to ms milliseconds (-2: no limit) until data or a close can be received. Raises
  // EIdConnClosedGracefully when the socket is not open. With an active wait hook on the main thread
  // the wait is cut into slices of its IdleTimeOut and the hook runs after each one; a socket closed by
  // the hook's handlers ends the wait with true, so that the caller meets the close.
  bool WaitReadable(int ms);
  int ReceiveBytes(void* buffer, int size);
  // As ReceiveBytes, but never blocks: -1 with errno EAGAIN when nothing is waiting.
  int ReceiveWaiting(void* buffer, int size);
  // Blocks until the whole block or a part of it is queued. Under a send limit a send that queues
  // nothing while the peer acknowledges nothing for the limit fails with ETIMEDOUT.
  int SendBytes(const void* buffer, int size);
  // As SendBytes, but queues only what fits at once and never blocks: -1 with errno EAGAIN when
  // nothing fits.
  int SendWhatFits(const void* buffer, int size);
  // The send limit of the open socket in milliseconds; 0 (as for every new socket): none. It bounds
  // how long the peer may take no data, not how long a send takes: a slow peer never reaches it.
  void SetSendTimeout(int ms);
  void ShutdownAndClose();

 private:
  bool PollReadable(int ms) const;
  int Receive(void* buffer, int size, int flags);
  int SendWithinLimit(const void* buffer, int size);
  int SendBlockingWithinLimit(const char* buffer, int size);
  int UnacknowledgedBytes() const;
  void ReadBackAddresses();
  void BindTo(const std::string& address, int port);
  void InterruptConnectAndWait(std::unique_lock<std::mutex>& guard);

  int socketId_ = -1;
  bool socketOpen_ = false;
  int sendTimeout_ = 0;
  TIdIPVersion ipVersion_ = TIdIPVersion::Id_IPv4;

  // The wake-up descriptor of a connect in progress, and whether one is in progress.
  std::mutex connectLock_;
  std::condition_variable connectDone_;
  int connectWakeFd_ = -1;
  bool connecting_ = false;
};
