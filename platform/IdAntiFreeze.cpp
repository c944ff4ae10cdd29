/*
 * Lets waiting code run the window's message pump through one process-wide pointer, which the
 * constructor sets and the static calls read. DoProcess finds the active hook and hands over to
 * Process, which applies the idle rule and calls Pump.
 */
#include "IdAntiFreeze.h"

#include <thread>

namespace {
TIdAntiFreeze* processHook = nullptr;
// Static initialisation runs on the thread that starts the program.
const std::thread::id mainThreadId = std::this_thread::get_id();
}  // namespace

TIdAntiFreeze::TIdAntiFreeze() {
  processHook = this;
}

TIdAntiFreeze::~TIdAntiFreeze() {
  // A later instance may have taken over the pointer; destroying the older one must not clear it.
  if (processHook == this) {
    processHook = nullptr;
  }
}

void TIdAntiFreeze::Process(bool idle) {
  if (!Active || !IsMainThread() || !Pump) {
    return;
  }
  if (idle || !OnlyWhenIdle) {
    Pump(ApplicationHasPriority);
  }
}

TIdAntiFreeze* TIdAntiFreeze::Instance() {
  return processHook;
}

TIdAntiFreeze* TIdAntiFreeze::ActiveInstance() {
  TIdAntiFreeze* hook = processHook;
  return (hook != nullptr && hook->Active && IsMainThread()) ? hook : nullptr;
}

void TIdAntiFreeze::DoProcess(bool idle) {
  if (TIdAntiFreeze* hook = ActiveInstance()) {
    hook->Process(idle);
  }
}

bool TIdAntiFreeze::IsMainThread() {
  return std::this_thread::get_id() == mainThreadId;
}
