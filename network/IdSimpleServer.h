#pragma once
// A connection that comes into being by accepting one incoming connection: the data connection of an
// active-mode transfer. Its socket handler's binding first holds the listening socket, then the
// accepted connection, so that afterwards it works like any open connection.

#include <string>

#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdTCPConnection.h"

// The server did not connect within the accept limit.
class EIdAcceptTimeout : public EIdException {
 public:
  EIdAcceptTimeout() : EIdException("Accept timed out.") {}
};

class TIdSimpleServer : public TIdTCPConnection {
 public:
  TIdSimpleServer() = default;
  ~TIdSimpleServer() override;

  std::string BoundIP;  // local address to listen on; empty: any
  int BoundPort = 0;    // 0: the system picks a free port
  // Wait of each readiness poll while accepting, in milliseconds.
  int AcceptPollWait = 0;
  // How long the accept waits in all before it gives up with EIdAcceptTimeout; -2: no limit.
  int AcceptTimeout = 60000;
  // When set, an incoming connection from any other address is closed at once and the wait goes on.
  std::string AllowedPeerIP;

  int ListenSocket() const { return listenSocket_; }
  bool Listening() const { return listening_; }
  bool AcceptCancelled() const { return acceptCancelled_; }
  // The listener binding: none while the server has no socket handler.
  TIdSocketHandle* Binding();

  // Makes a running accept return false at its next poll.
  virtual void CancelAccept();
  // Creates the binding when there is none, binds it and listens with a backlog of 15.
  virtual void OpenListener();
  virtual void BindListener();
  virtual void CloseListener();
  // Waits for one connection from the peer and accepts it; the listening socket is closed afterwards
  // in every case. True when a connection was accepted.
  virtual bool AcceptDataConnection();

  void CreateListenerBinding();
  // Besides the input, forgets the accept state and frees the socket handler with its binding.
  void ResetInput() override;

 private:
  bool WaitForIncoming(TIdSocketHandle& binding, int64_t deadlineMs);
  void CloseListeningSocket();

  int listenSocket_ = -1;
  bool listening_ = false;
  bool acceptCancelled_ = false;
};
