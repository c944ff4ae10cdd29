#pragma once
// The worker that makes one blocking connect on a socket handle while the UI thread waits. It records
// the message of a failure and then sets its finished flag; the waiting thread reads the message only
// after it has seen the flag or joined the thread.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TIdSocketHandle;

class TIdConnectThread {
 public:
  explicit TIdConnectThread(TIdSocketHandle& binding);
  // Joins the worker: by then the connect has returned.
  ~TIdConnectThread();
  TIdConnectThread(const TIdConnectThread&) = delete;
  TIdConnectThread& operator=(const TIdConnectThread&) = delete;

  void Start();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Asks the worker to stop: a worker that has not begun its connect yet skips it. A connect already in
  // progress is ended by closing the handle, which wakes it first.
  void Terminate() { terminated_.store(true, std::memory_order_release); }
  void WaitFor();
  // Waits up to ms milliseconds for the worker to finish; true when it has.
  bool WaitFinished(int ms);
  // The message of the exception the connect raised; empty when none. Read after Finished or WaitFor.
  const std::string& ConnectError() const { return connectError_; }
  // The socket code of that failure; 0 when there was none or it was not the socket layer's.
  int ConnectErrorCode() const { return connectErrorCode_; }

 private:
  void Execute();

  TIdSocketHandle& binding_;
  std::thread thread_;
  std::string connectError_;
  int connectErrorCode_ = 0;
  std::mutex finishLock_;
  std::condition_variable finishedSignal_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
};
