#include "IdSimpleServer.h"

#include <chrono>
#include <memory>

#include "IdAntiFreeze.h"
#include "IdIOHandlerSocket.h"
#include "IdStack.h"
#include "ScopeExit.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Without a wait hook nothing else can run between polls, so a poll may as well sleep until the
// connection arrives; a slice keeps the cancel flag and the limit checked.
constexpr int kQuietPollSlice = 100;

}  // namespace

TIdSimpleServer::~TIdSimpleServer() {
  CloseListeningSocket();
}

TIdSocketHandle* TIdSimpleServer::Binding() {
  auto* handler = dynamic_cast<TIdIOHandlerSocket*>(IOHandler());
  return handler == nullptr ? nullptr : handler->Binding();
}

void TIdSimpleServer::CancelAccept() {
  acceptCancelled_ = true;
}

void TIdSimpleServer::ResetInput() {
  TIdTCPConnection::ResetInput();
  acceptCancelled_ = false;
  listening_ = false;
  CloseListeningSocket();
  FreeIOHandler();
}

void TIdSimpleServer::CreateListenerBinding() {
  auto handler = std::make_shared<TIdIOHandlerSocket>();
  handler->PrepareHandler();
  SetOwnedIOHandler(std::move(handler));
}

void TIdSimpleServer::OpenListener() {
  if (Binding() == nullptr) {
    ResetInput();
    CreateListenerBinding();
  }
  try {
    if (listenSocket_ == -1) {
      BindListener();
    }
    Binding()->StartListening(15);
    listening_ = true;
  } catch (...) {
    // The handler's binding owns the socket: freeing it closes the socket too.
    listenSocket_ = -1;
    FreeIOHandler();
    throw;
  }
}

void TIdSimpleServer::BindListener() {
  TIdSocketHandle& binding = *Binding();
  try {
    // The listener takes the family of its address; with none it listens on IPv4.
    binding.OpenStreamSocket(TIdStack::AddressVersion(BoundIP));
    listenSocket_ = binding.SocketId();
    binding.IP = BoundIP;
    binding.Port = BoundPort;
    binding.BindLocal();
  } catch (...) {
    listenSocket_ = -1;
    throw;
  }
}

void TIdSimpleServer::CloseListener() {
  ResetInput();
}

void TIdSimpleServer::CloseListeningSocket() {
  // The listening socket belongs to the binding until a connection is accepted; close it through the
  // binding so that a descriptor is never closed twice.
  TIdSocketHandle* binding = Binding();
  if (listenSocket_ != -1 && binding != nullptr && binding->SocketOpen() &&
      binding->SocketId() == listenSocket_) {
    binding->ShutdownAndClose();
  }
  listenSocket_ = -1;
}

bool TIdSimpleServer::WaitForIncoming(TIdSocketHandle& binding, int64_t deadlineMs) {
  int wait = AcceptPollWait;
  if (TIdAntiFreeze::ActiveInstance() == nullptr && wait <= 0) {
    wait = kQuietPollSlice;
  }
  if (deadlineMs >= 0) {
    wait = static_cast<int>(std::min<int64_t>(wait, std::max<int64_t>(deadlineMs - NowMs(), 0)));
  }
  return binding.WaitReadable(wait);
}

bool TIdSimpleServer::AcceptDataConnection() {
  if (!listening_) {
    OpenListener();
  }
  // Holds the handler for the call: the polls run window handlers that may close this connection.
  const std::shared_ptr<TIdIOHandler> handler = SharedIOHandler();
  TIdSocketHandle& binding = *Binding();
  const ScopeExit closeListener([this] { CloseListeningSocket(); });
  const int64_t deadline = AcceptTimeout < 0 ? -1 : NowMs() + AcceptTimeout;
  while (!acceptCancelled_) {
    if (WaitForIncoming(binding, deadline) && binding.SocketOpen()) {
      TIdSocketHandle incoming;
      if (incoming.AcceptPeer(listenSocket_)) {
        if (AllowedPeerIP.empty() || incoming.RemoteIP == AllowedPeerIP) {
          // The binding now holds the data connection; the listening socket has served.
          CloseListeningSocket();
          binding.TakeOver(incoming);
          return true;
        }
        // A connection from anyone but the server is refused; its handle closes it here.
      }
    }
    if (deadline >= 0 && NowMs() >= deadline) {
      throw EIdAcceptTimeout();
    }
  }
  return false;
}
