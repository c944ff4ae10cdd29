#pragma once
// The wait hook: while a network call waits on the UI thread, the hook runs the window's pending
// messages so that the window repaints and its commands (abort, disconnect) still work. The engine
// knows nothing of the window; the window plugs its message pump in as Pump.

#include <functional>

class TIdAntiFreeze {
 public:
  // Runs pending messages: all of them when processAll is true, else at most one.
  using TPump = std::function<void(bool processAll)>;

  // A new instance becomes the process's hook; destroying it leaves the process without one.
  TIdAntiFreeze();
  ~TIdAntiFreeze();
  TIdAntiFreeze(const TIdAntiFreeze&) = delete;
  TIdAntiFreeze& operator=(const TIdAntiFreeze&) = delete;

  bool Active = true;
  bool ApplicationHasPriority = true;
  int IdleTimeOut = 250;
  bool OnlyWhenIdle = true;
  TPump Pump;

  // The hook itself: runs the pump when active on the main thread and idle (or not OnlyWhenIdle).
  void Process(bool idle);

  // The process's hook, or none.
  static TIdAntiFreeze* Instance();
  // The process's hook when it exists, is Active and the caller is the main thread; else none.
  static TIdAntiFreeze* ActiveInstance();
  // Runs the process's hook when there is an active one.
  static void DoProcess(bool idle);
  // The thread that started the program.
  static bool IsMainThread();
};
