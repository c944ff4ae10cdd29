#pragma once
// What a connection needs of the object that owns its socket.

#include <string>

#include "IdComponent.h"

class TIdIOHandler : public TIdComponent {
 public:
  // A socket is open.
  virtual bool HandlerConnected() = 0;
  // Waits up to ms milliseconds (-2: no limit); true when data or a close can be received.
  virtual bool HandlerReadable(int ms) = 0;
  // The byte count; 0 when the peer closed, -1 on failure. EIdClosedSocket without an open socket.
  virtual int HandlerReceive(void* block, int size) = 0;
  // What HandlerReceiveWaiting gives when nothing is waiting.
  static constexpr int kNothingWaiting = -2;
  // As HandlerReceive, but takes only what is already waiting and never blocks: kNothingWaiting when
  // there is nothing. A handler that cannot tell without waiting never has anything waiting.
  virtual int HandlerReceiveWaiting(void* /*block*/, int /*size*/) { return kNothingWaiting; }
  // The socket when the bytes it carries are the data itself (nothing encrypts them): a reader may then
  // have them moved out of it without receiving them. -1 otherwise.
  virtual int PlainDataSocket() { return -1; }
  virtual int HandlerSend(const void* block, int size) = 0;
  // As HandlerSend, but queues only what fits at once and never blocks: kNothingWaiting when nothing
  // fits. A handler that cannot tell without waiting never has room, and its sender waits in
  // HandlerSend as before.
  virtual int HandlerSendWhatFits(const void* /*block*/, int /*size*/) { return kNothingWaiting; }
  virtual void CloseHandler() = 0;
  // Makes the handler ready for a new connect.
  virtual void PrepareHandler() = 0;
  virtual void ConnectHandler(const std::string& host, int port, int timeout, const std::string& boundIP,
                              int boundPort) = 0;
};
