/*
 * Opens the connection on the attached handler, or on a new owned one, and closes the socket again
 * if a later step fails.
 */
#include "IdTCPClient.h"

#include <memory>

#include "IdException.h"
#include "IdIOHandlerSocket.h"

void TIdTCPClient::OpenConnection(int timeout) {
  if (IOHandler() != nullptr && IOHandler()->HandlerConnected()) {
    throw EIdAlreadyConnected();
  }
  if (IOHandler() == nullptr) {
    auto handler = std::make_shared<TIdIOHandlerSocket>();
    handler->OnStatus = OnStatus;
    SetOwnedIOHandler(std::move(handler));
  }
  // Held for the call: the connect wait runs window handlers that may close this connection.
  const std::shared_ptr<TIdIOHandler> handler = SharedIOHandler();
  try {
    handler->PrepareHandler();
    // Clears the peer-closed flag that an earlier DropSocket left set; otherwise the new
    // connection would count as closed.
    ResetInput();
    handler->ConnectHandler(Host, Port, timeout, BoundIP, BoundPort);
    if (Intercept() != nullptr) {
      Intercept()->Connect(*this);
    }
    ReportStatus(hsConnected, {Host});
    if (OnConnected) {
      OnConnected(this);
    }
  } catch (...) {
    // An exception from the intercept or OnConnected also ends here; the handler itself stays
    // attached.
    DropSocket();
    throw;
  }
}
