#pragma once
// The window's side of the wait hook: runs Qt's pending events while a network call waits.
// The engine calls the hook after every block it moves; running the whole event loop each time would
// cost a fast transfer most of its speed, so back-to-back calls run the events at most once per frame
// and skip the rest for the price of a clock reading. A call after a longer pause always runs them.

#include <QElapsedTimer>

class TEventPump {
 public:
  // About one frame of a 60 Hz screen.
  static constexpr qint64 FrameMilliseconds = 16;

  // The hook's pump: processAll is the hook's ApplicationHasPriority (the window's is true).
  void operator()(bool processAll);

  // How many times events actually ran: for the benchmarks.
  long long Runs() const { return runs_; }

 private:
  QElapsedTimer sinceLastRun_;
  long long runs_ = 0;
};
