#pragma once
// The client side of a connection: the server's host and port, and the opening.

#include <string>

#include "IdTCPConnection.h"

class TIdTCPClient : public TIdTCPConnection {
 public:
  std::string BoundIP;  // local address to bind; empty: any
  int BoundPort = 0;    // local port to bind; 0: any
  std::string Host;     // a host name or a dotted IPv4 address
  TNotifyEvent OnConnected;
  std::string Password;
  int Port = 0;
  std::string Username;

  // Opens the connection to Host:Port. A timeout of -1 or 0 is the default: a waited connect of
  // 120000 ms while the wait hook is active on the main thread, else a direct connect.
  virtual void OpenConnection(int timeout = -1);
};
