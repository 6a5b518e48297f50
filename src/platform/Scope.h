// Scope guards: an action that runs when a scope is left, written once where the code
// would otherwise pair a step with its undo by hand (or catch, undo and rethrow).
//
//   ScopeExit restore([&] { busy_ = false; });     runs on every exit
//   ScopeFail undo([&] { list.Remove(item); });   runs only when an exception leaves
//
// Dismiss() cancels the action (the step succeeded and its result is kept). An action that
// throws while an exception is already leaving the scope has its own exception dropped,
// so that the first failure is the one the caller sees; a ScopeExit action that throws on
// a normal exit passes its exception on.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace kestro {

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F action) noexcept(std::is_nothrow_move_constructible_v<F>) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() noexcept(false) {
    if (!active_) return;
    if (std::uncaught_exceptions() > uncaught_) {
      try {
        action_();
      } catch (...) {
        // An exception is already on its way out: a second one would end the process.
      }
    } else {
      action_();
    }
  }
  void Dismiss() noexcept { active_ = false; }

 private:
  F action_;
  int uncaught_ = std::uncaught_exceptions();
  bool active_ = true;
};

template <class F>
class ScopeFail {
 public:
  explicit ScopeFail(F action) noexcept(std::is_nothrow_move_constructible_v<F>) : action_(std::move(action)) {}
  ScopeFail(const ScopeFail&) = delete;
  ScopeFail& operator=(const ScopeFail&) = delete;
  ~ScopeFail() {
    if (!active_ || std::uncaught_exceptions() <= uncaught_) return;
    try {
      action_();
    } catch (...) {
      // The failure that runs this action is the one the caller hears.
    }
  }
  void Dismiss() noexcept { active_ = false; }

 private:
  F action_;
  int uncaught_ = std::uncaught_exceptions();
  bool active_ = true;
};

}  // namespace kestro
