/*
 * Runs one connect on its own thread and keeps the failure's text and code for the waiting thread.
 * Start launches the worker, which stores any failure before it sets the finished flag and wakes
 * waiters.
 */
#include "IdConnectThread.h"

#include <chrono>

#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdStack.h"

TIdConnectThread::TIdConnectThread(TIdSocketHandle& binding) : binding_(binding) {}

TIdConnectThread::~TIdConnectThread() {
  WaitFor();
}

void TIdConnectThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void TIdConnectThread::WaitFor() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool TIdConnectThread::WaitFinished(int ms) {
  // A negative ms counts as 0: the flag is checked without waiting.
  std::unique_lock<std::mutex> guard(finishLock_);
  return finishedSignal_.wait_for(guard, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                  [this] { return Finished(); });
}

void TIdConnectThread::Execute() {
  if (!terminated_.load(std::memory_order_acquire)) {
    // An exception that left the thread's function would end the process, so failures are stored
    // instead.
    try {
      // 10009 and 10038 are what a connect meets when its socket is closed under it: not a failure.
      TIdStack::CheckSocketResult(binding_.ConnectToPeer(),
                                  {IdSocketCode::BadFileNumber, IdSocketCode::NotSocket});
    } catch (const EIdSocketError& failure) {
      connectError_ = failure.what();
      connectErrorCode_ = failure.SocketErrorCode();
    } catch (const std::exception& failure) {
      connectError_ = failure.what();
    }
  }
  {
    // Without the lock, the flag could change between a waiter's check and its sleep, and the
    // wake-up would be lost.
    std::lock_guard<std::mutex> guard(finishLock_);
    finished_.store(true, std::memory_order_release);
  }
  finishedSignal_.notify_all();
}
