#pragma once
// A hook on one connection's traffic: it sees the connect and every disconnect, and every block of
// bytes exactly as it crosses the wire, and may change a block before it goes on.

#include <vector>

#include "MemoryStream.h"

class TIdTCPConnection;

// Told when an intercept it refers to is destroyed, so that the reference is cleared.
class TIdInterceptUser {
 public:
  virtual void InterceptDestroyed() = 0;

 protected:
  ~TIdInterceptUser() = default;
};

class TIdConnectionIntercept {
 public:
  TIdConnectionIntercept() = default;
  TIdConnectionIntercept(const TIdConnectionIntercept&) = delete;
  TIdConnectionIntercept& operator=(const TIdConnectionIntercept&) = delete;
  virtual ~TIdConnectionIntercept();

  // After the socket has connected, before "Connected." is reported.
  virtual void Connect(TIdTCPConnection& connection);
  // At every drop of the socket, before it closes.
  virtual void Disconnect();
  // Every received block, positioned at its start; what it holds afterwards goes on.
  virtual void Receive(TMemoryStream& block);
  // Every block about to be sent, positioned at its start; what it holds afterwards is sent.
  virtual void Send(TMemoryStream& block);

  void AddUser(TIdInterceptUser* user);
  void RemoveUser(TIdInterceptUser* user);

 private:
  std::vector<TIdInterceptUser*> users_;
};
