#pragma once
// A mutex around a value that is poisoned for good when a guard is unwound by
// an exception, so later users know the value may be half-updated. A poisoned
// lock still hands out the value; callers decide whether to go on, and
// TOVRIN_LOCK_OR_RETURN spells the decision to give up (logged or not) in one
// token, TOVRIN_LOCK_OR_ERROR the same with the poisoned-lock text as the error.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "core/result.h"

namespace tovrin {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// The `log` of TOVRIN_LOCK_OR_RETURN where a poisoned lock leaves no record.
inline constexpr auto unlogged = [](const auto&...) {};

template <typename T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_),
          poisoned_(other.poisoned_) {}
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_.store(true);
      }
    }

    // True when the mutex was poisoned before this guard took it.
    bool poisoned() const { return poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          exceptions_at_lock_(std::uncaught_exceptions()),
          poisoned_(owner.poisoned_.load()) {}

    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
    bool poisoned_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  Guard lock() { return Guard(*this); }
  bool is_poisoned() const { return poisoned_.load(); }
  // Tests reach the poisoned paths without throwing through real code.
  void poison_for_test() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tovrin

// The one way a poisoned lock is met: the guard of `mutex` locked, or, when it
// is poisoned, a record "Failed to lock <what>: <kPoisonedLockText>" through
// `log` (a logger's level call, e.g. `logger()->error`, or tovrin::unlogged
// where the program gives up without a record) and a return of __VA_ARGS__
// from the enclosing function, with the guard still held while that value is
// made:
//   auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in f", {});
// A GCC statement expression.
#define TOVRIN_LOCK_OR_RETURN(mutex, log, what, ...)                   \
  ({                                                                   \
    auto tovrin_guard_ = (mutex).lock();                               \
    if (tovrin_guard_.poisoned()) {                                    \
      log("Failed to lock {}: {}", what, ::tovrin::kPoisonedLockText); \
      return __VA_ARGS__;                                              \
    }                                                                  \
    std::move(tovrin_guard_);                                          \
  })

// For a function answering a Result (a command body): the guard, or the
// poisoned-lock text as its error, with nothing logged.
//   auto db = TOVRIN_LOCK_OR_ERROR(state.db);
#define TOVRIN_LOCK_OR_ERROR(mutex) \
  TOVRIN_LOCK_OR_RETURN(mutex, ::tovrin::unlogged, "", ::tovrin::make_error(::tovrin::kPoisonedLockText))
