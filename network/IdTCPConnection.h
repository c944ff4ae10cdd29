#pragma once
// A TCP connection that exchanges text lines, numeric replies and byte blocks with one peer. Every
// received byte waits in PendingInput until a reader takes it (bytes read ahead count as still in the
// socket until a read hands them on). Every operation blocks; while it waits, the wait hook runs the
// window's events, whose handlers may even close this connection: each wait keeps its socket handler
// alive for the call and checks the state again afterwards.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "IdComponent.h"
#include "IdIOHandler.h"
#include "IdIntercept.h"
#include "IdManagedBuffer.h"
#include "IdRFCReply.h"
#include "IdSimpleBuffer.h"
#include "Stream.h"

class TSocketSink;

enum TIdMaxLineAction { maException, maSplit };

// Reply codes a caller accepts; empty accepts any.
using TIdReplyCodes = std::initializer_list<int16_t>;

class TIdTCPConnection : public TIdComponent, private TIdInterceptUser {
 public:
  TIdTCPConnection();
  ~TIdTCPConnection() override;

  // Published settings.
  int MaxLineLength = 16384;  // counts a CR before the LF; 0: no limit
  TIdMaxLineAction MaxLineAction = maException;
  int ReadTimeout = 0;  // milliseconds; 0 waits without limit
  int RecvBufferSize = 32768;
  int SendBufferSize = 32768;
  TNotifyEvent OnDisconnected;

  TIdIOHandler* IOHandler() const { return ioHandler_.get(); }
  // Frees an owned previous handler and clears OwnsSocketHandler.
  void SetIOHandler(std::shared_ptr<TIdIOHandler> handler);
  bool OwnsSocketHandler() const { return ownsSocketHandler_; }
  TIdConnectionIntercept* Intercept() const { return intercept_; }
  void SetIntercept(TIdConnectionIntercept* intercept);

  TIdManagedBuffer& PendingInput() { return pendingInput_; }
  bool PeerClosed() const { return peerClosed_; }
  TIdRFCReply& LastReply() { return lastReply_; }
  TIdRFCReply& WelcomeReply() { return welcomeReply_; }

  // Connection state and lines.
  bool IsConnected();
  void DetectPeerClose(bool raiseIfClosed, bool ignoreBuffer);
  // One block into PendingInput: the byte count, 0 when the connection closed, -1 on a time-out that
  // does not raise. A timeout of -1 is ReadTimeout (0 there: no limit); -2 is no limit.
  int FillInputBuffer(bool raiseIfClosed, int timeout, bool raiseOnTimeout);
  // Takes into PendingInput what has already arrived, without waiting and without running the hook.
  void ReceiveWaitingInput();
  // Every wait of this connection for input ends at the latest the given time from now, also a wait
  // already running (a handler run by the wait hook may set the limit); it ends as a time-out does.
  void LimitWaits(int milliseconds);
  void ClearWaitLimit() { waitLimit_.reset(); }
  bool WaitLimitReached() const;
  std::string ReadLine();
  void WriteText(const std::string& text);
  void WriteLine(const std::string& text);
  void WriteBytes(const void* buffer, int64_t n);
  void DropSocket();
  virtual void CloseConnection();
  virtual void ResetInput();

  // Replies and command exchange.
  std::string ReadNonBlankLine();
  int ReadReply(TIdReplyCodes allowed = {});
  int ExecuteCommand(const std::string& command, TIdReplyCodes allowed = {});
  // The single-code form: -1 accepts any code.
  int ExecuteCommand(const std::string& command, int16_t code);
  int CheckReplyCode(int code, TIdReplyCodes allowed);
  [[noreturn]] void RaiseReplyError();

  // Stream transfer.
  void ReadBytes(void* buffer, int64_t n);
  void ReadIntoStream(TStream& stream, int64_t count, bool untilClose);
  virtual void WriteFromStream(TStream& stream, bool fromStart, bool sendCount, int64_t size);
  static void PresizeStream(TStream& stream, int64_t size);

 protected:
  // Runs before ExecuteCommand sends its command.
  virtual void BeforeCommand() {}
  // Handlers own their socket handler through this; waits hold a second reference for the call.
  std::shared_ptr<TIdIOHandler> SharedIOHandler() const { return ioHandler_; }
  void SetOwnedIOHandler(std::shared_ptr<TIdIOHandler> handler);
  void FreeIOHandler();

 private:
  // Bytes taken from the socket ahead of the readers: one receive takes everything waiting, and the
  // reads hand it on in blocks of RecvBufferSize, each as if it had just come from the socket. Until
  // then the bytes count as still in the socket: a close drops them, and a reader run by the wait
  // hook meets them in their order.
  struct TReadAhead {
    std::unique_ptr<char[]> Bytes;
    int Capacity = 0;
    int Begin = 0;
    int End = 0;
    // A receive taken without a wait that met the peer's close (0) or a failure (-1), with its errno:
    // it stands for the socket while the hook runs before it.
    std::optional<int> Result;
    int Error = 0;

    bool HoldsInput() const { return Begin < End || Result.has_value(); }
    void Clear() {
      Begin = End = 0;
      Result.reset();
    }
  };

  void InterceptDestroyed() override;
  void NotifyPeerClosed();
  int ReceiveOneBlock(bool raiseIfClosed, int timeout, bool raiseOnTimeout);
  // The readiness wait, ended early by the wait limit: false when the time-out or the limit came first.
  bool WaitForInput(TIdIOHandler& handler, int timeout);
  int TakeReceiveResult(int n);
  bool ReadsAhead() const;
  // One receive into the read-ahead, of everything waiting (onlyWaiting) or after a wait: false when
  // nothing was waiting.
  bool ReceiveAhead(TIdIOHandler& handler, bool onlyWaiting);
  // The next block of the read-ahead into the input, as the receive result it stands for.
  int EnterBlockAhead();
  void RunHookOverReadAhead();
  // One receive into the input; onlyWaiting: only what is already waiting, else kNothingWaiting.
  int ReceiveBlock(TIdIOHandler& handler, bool onlyWaiting);
  int ReceiveIntoInput(TIdIOHandler& handler, bool onlyWaiting);
  int ReceiveThroughIntercept(TIdIOHandler& handler, bool onlyWaiting);
  int EnterThroughIntercept(int n);
  // What every write checks first: the connection is still open.
  void CheckWritable();
  void SendBlock(const char* data, int64_t n);
  // One send, and what follows each: the hook runs, a close or failure raises. onlyWhatFits: queue
  // only what fits at once, kNothingWaiting when nothing does. Never -1.
  int SendOnce(TIdIOHandler& handler, const char* data, int size, bool onlyWhatFits);
  // Reads up to size bytes of the stream: fewer only where it ends. EIdNoDataToRead when it has none.
  static int64_t ReadGathered(TStream& stream, char* buffer, int64_t size);
  void SendGathered(const char* data, int64_t n, int64_t block, bool lastPiece);
  bool MoveIntoSink(TSocketSink& sink, TStream& stream);
  bool MoveBlocksIntoSink(TSocketSink& sink, int64_t& unreported);

  std::shared_ptr<TIdIOHandler> ioHandler_;
  TIdConnectionIntercept* intercept_ = nullptr;
  bool peerClosed_ = false;
  TIdRFCReply welcomeReply_;
  bool ownsSocketHandler_ = false;
  TIdManagedBuffer pendingInput_;
  TIdRFCReply lastReply_;
  TIdSimpleBuffer receiveBlock_;
  // The last receive filled its whole block, so more is probably waiting in the socket.
  bool lastReceiveFull_ = false;
  TReadAhead readAhead_;
  std::optional<std::chrono::steady_clock::time_point> waitLimit_;
};
