#include "IdIOHandlerSocket.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdConnectThread.h"
#include "IdException.h"
#include "IdStack.h"
#include "ScopeExit.h"

TIdIOHandlerSocket::TIdIOHandlerSocket() = default;

TIdIOHandlerSocket::~TIdIOHandlerSocket() = default;

bool TIdIOHandlerSocket::HandlerConnected() {
  return binding_ != nullptr && binding_->SocketOpen();
}

bool TIdIOHandlerSocket::HandlerReadable(int ms) {
  if (binding_ == nullptr) {
    throw EIdConnClosedGracefully();
  }
  return binding_->WaitReadable(ms);
}

int TIdIOHandlerSocket::HandlerReceive(void* block, int size) {
  if (!HandlerConnected()) {
    throw EIdClosedSocket();
  }
  return binding_->ReceiveBytes(block, size);
}

int TIdIOHandlerSocket::PlainDataSocket() {
  return HandlerConnected() ? binding_->SocketId() : -1;
}

int TIdIOHandlerSocket::HandlerReceiveWaiting(void* block, int size) {
  if (!HandlerConnected()) {
    throw EIdClosedSocket();
  }
  const int n = binding_->ReceiveWaiting(block, size);
  return (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? kNothingWaiting : n;
}

int TIdIOHandlerSocket::HandlerSend(const void* block, int size) {
  if (!HandlerConnected()) {
    throw EIdClosedSocket();
  }
  return binding_->SendBytes(block, size);
}

// Only where the bytes go onto the socket as they are: a handler that encrypts them sends through its
// own layer.
int TIdIOHandlerSocket::HandlerSendWhatFits(const void* block, int size) {
  if (PlainDataSocket() < 0) {
    return kNothingWaiting;
  }
  const int n = binding_->SendWhatFits(block, size);
  return (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? kNothingWaiting : n;
}

void TIdIOHandlerSocket::CloseHandler() {
  if (binding_ != nullptr) {
    binding_->ShutdownAndClose();
  }
}

void TIdIOHandlerSocket::PrepareHandler() {
  if (binding_ == nullptr) {
    binding_ = std::make_unique<TIdSocketHandle>();
  } else {
    binding_->ClearBinding();
  }
}

namespace {

// Failures that say nothing about the name's other addresses: the next one may still be reachable.
bool LeavesOtherAddressesOpen(int socketCode) {
  switch (socketCode) {
    case 10047:  // address family not supported: no IPv6 here, say
    case 10049:
    case 10050:
    case 10051:
    case 10052:
    case 10053:
    case 10054:
    case 10060:
    case 10061:
    case 10064:
    case 10065:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TIdIOHandlerSocket::ConnectHandler(const std::string& host, int port, int timeout,
                                        const std::string& boundIP, int boundPort) {
  if (!TIdStack::IsAddressLiteral(host)) {
    ReportStatus(hsResolving, {host});
  }
  const std::vector<std::string> addresses = TIdStack::LookUpHostAddresses(host);
  // When every address fails, the first failure is the one reported: it is the IPv4 address's,
  // the same a name without IPv6 addresses gives.
  std::exception_ptr firstFailure;
  const auto keepGoing = [this, &firstFailure](int socketCode) {
    // A window handler run during the wait may have closed the connection: then nothing more is tried.
    if (!LeavesOtherAddressesOpen(socketCode) || !binding_->SocketOpen()) {
      return false;
    }
    if (firstFailure == nullptr) {
      firstFailure = std::current_exception();
    }
    return true;
  };
  for (const std::string& address : addresses) {
    try {
      ConnectToAddress(address, port, timeout, boundIP, boundPort);
      return;
    } catch (const EIdSocketError& failure) {
      if (!keepGoing(failure.SocketErrorCode())) {
        throw;
      }
    } catch (const EIdConnectException& failure) {
      if (!keepGoing(failure.SocketErrorCode())) {
        throw;
      }
    }
  }
  std::rethrow_exception(firstFailure);
}

void TIdIOHandlerSocket::ConnectToAddress(const std::string& address, int port, int timeout,
                                          const std::string& boundIP, int boundPort) {
  binding_->OpenStreamSocket(TIdStack::AddressVersion(address));
  binding_->IP = boundIP;
  binding_->Port = boundPort;
  binding_->ClientPortMin = 0;
  binding_->ClientPortMax = 0;
  binding_->BindLocal();
  binding_->SetRemote(address, port);
  ReportStatus(hsConnecting, {binding_->RemoteIP});
  if (timeout != -1 && timeout != 0) {
    WaitForConnect(timeout);
  } else if (TIdAntiFreeze::ActiveInstance() != nullptr) {
    WaitForConnect(kDefaultConnectTimeout);
  } else {
    TIdStack::CheckSocketResult(binding_->ConnectToPeer());
  }
}

void TIdIOHandlerSocket::WaitForConnect(int timeout) {
  TIdConnectThread worker(*binding_);
  // However the wait ends, a connect still running is woken by closing the socket before the
  // worker is joined, so that leaving never waits for the system's own connect limit.
  const ScopeExit stopWorker([&] {
    if (!worker.Finished()) {
      worker.Terminate();
      CloseHandler();
    }
  });
  worker.Start();

  int step = 125;
  if (const TIdAntiFreeze* hook = TIdAntiFreeze::ActiveInstance()) {
    step = std::min(hook->IdleTimeOut, 125);
  }
  const bool unlimited = timeout == -2;
  int remaining = unlimited ? step + 1 : timeout;
  // Each step ends early when the worker finishes, so a quick connect is not held back by the step.
  while (remaining > step) {
    worker.WaitFinished(step);
    remaining = unlimited ? step + 1 : remaining - step;
    TIdAntiFreeze::DoProcess(true);
    if (worker.Finished()) {
      remaining = 0;
      break;
    }
  }
  worker.WaitFinished(remaining);

  if (!worker.Finished()) {
    worker.Terminate();
    CloseHandler();
    worker.WaitFor();
    throw EIdConnectTimeout();
  }
  worker.WaitFor();
  if (!worker.ConnectError().empty()) {
    throw EIdConnectException(worker.ConnectError(), worker.ConnectErrorCode());
  }
  CheckConnected();
}

void TIdIOHandlerSocket::CheckConnected() {
  // A window handler run by the wait hook may have closed the socket while the connect ran.
  if (!HandlerConnected()) {
    throw EIdNotConnected();
  }
}
