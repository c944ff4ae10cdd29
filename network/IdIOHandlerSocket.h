#pragma once
// The socket handler of a connection: one socket handle, resolved, bound and connected here, with a
// waited connect on a worker thread while the UI thread keeps its events flowing.

#include <memory>

#include "IdIOHandler.h"
#include "IdSocketHandle.h"

class TIdIOHandlerSocket : public TIdIOHandler {
 public:
  TIdIOHandlerSocket();
  ~TIdIOHandlerSocket() override;

  // The socket handle; none before the first PrepareHandler.
  TIdSocketHandle* Binding() { return binding_.get(); }

  bool HandlerConnected() override;
  bool HandlerReadable(int ms) override;
  int HandlerReceive(void* block, int size) override;
  int HandlerReceiveWaiting(void* block, int size) override;
  int PlainDataSocket() override;
  int HandlerSend(const void* block, int size) override;
  int HandlerSendWhatFits(const void* block, int size) override;
  void CloseHandler() override;
  void PrepareHandler() override;
  // Connects to the host's addresses in turn (see TIdStack::LookUpHostAddresses) until one answers;
  // only a failure that leaves the others reachable (refused, unreachable, no such family) moves on.
  void ConnectHandler(const std::string& host, int port, int timeout, const std::string& boundIP,
                      int boundPort) override;

  // The default limit of a waited connect, in milliseconds.
  static constexpr int kDefaultConnectTimeout = 120000;

 private:
  void ConnectToAddress(const std::string& address, int port, int timeout, const std::string& boundIP,
                        int boundPort);
  void WaitForConnect(int timeout);
  void CheckConnected();

  std::unique_ptr<TIdSocketHandle> binding_;
};
