#pragma once
// Runs a clean-up however the scope ends. A clean-up that raises while no exception is on its way
// passes its exception on; during unwinding its exception is dropped, since the first one matters.

#include <exception>
#include <utility>

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)), exceptions_(std::uncaught_exceptions()) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() > exceptions_) {
      try {
        action_();
      } catch (...) {
      }
    } else {
      action_();
    }
  }

 private:
  Action action_;
  int exceptions_;
};
