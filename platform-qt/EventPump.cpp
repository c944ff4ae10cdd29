#include "EventPump.h"

#include <QCoreApplication>

void TEventPump::operator()(bool processAll) {
  if (sinceLastRun_.isValid() && sinceLastRun_.elapsed() < FrameMilliseconds) {
    return;
  }
  // Qt has no call that runs exactly one pending event; without priority the pump runs what is
  // pending for at most one frame.
  if (processAll) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(FrameMilliseconds));
  }
  ++runs_;
  sinceLastRun_.start();
}
