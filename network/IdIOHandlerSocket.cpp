#include "IdIOHandlerSocket.h"

#include <algorithm>
#include <cerrno>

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

void TIdIOHandlerSocket::ConnectHandler(const std::string& host, int port, int timeout,
                                        const std::string& boundIP, int boundPort) {
  binding_->OpenStreamSocket();
  binding_->IP = boundIP;
  binding_->Port = boundPort;
  binding_->ClientPortMin = 0;
  binding_->ClientPortMax = 0;
  binding_->BindLocal();
  if (!TIdStack::IsDottedQuad(host)) {
    ReportStatus(hsResolving, {host});
  }
  binding_->SetRemote(TIdStack::LookUpHostAddress(host), port);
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
    throw EIdConnectException(worker.ConnectError());
  }
  CheckConnected();
}

void TIdIOHandlerSocket::CheckConnected() {
  // A window handler run by the wait hook may have closed the socket while the connect ran.
  if (!HandlerConnected()) {
    throw EIdNotConnected();
  }
}
