// A cancellation signal: fired once, waited on, asked whether it has fired.
// A child may carry a deadline and fires with its parent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class CancelSignal;
using SignalPtr = std::shared_ptr<CancelSignal>;
using Clock = std::chrono::steady_clock;

class CancelSignal : public std::enable_shared_from_this<CancelSignal> {
 public:
  // A listener runs once, on the thread that fires the signal (or at once, on
  // the caller's thread, when the signal had already fired). It must not block,
  // and it must own what it touches: a fire already under way may still run
  // it after its Subscription is gone.
  using Listener = std::function<void()>;

  // Unsubscribes on destruction, so later fires no longer run the listener.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<CancelSignal> signal, std::uint64_t id);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

   private:
    void release();
    std::weak_ptr<CancelSignal> signal_;
    std::uint64_t id_ = 0;
  };

  static SignalPtr make();
  // A signal that fires when this one fires or when `timeout` has passed.
  SignalPtr child(Clock::duration timeout);
  // A signal that fires when this one fires, or on its own; it keeps this
  // one's deadline, if any.
  SignalPtr child();

  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;
  ~CancelSignal();

  void fire();
  bool fired() const;
  // The earliest deadline of this signal and its ancestors, if any.
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  void wait() const;
  // True when the signal fired before `timeout` passed.
  bool waitFor(Clock::duration timeout) const;

  // Listeners hear an explicit fire of this signal or of an ancestor; a
  // passing deadline is seen only by fired() and the waits, so code that
  // waits on something else as well must also bound its wait by deadline().
  Subscription onFire(Listener listener);

 private:
  CancelSignal() = default;
  SignalPtr makeChild(std::optional<Clock::time_point> deadline);
  bool firedLocked() const;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ = false;
  std::optional<Clock::time_point> deadline_;
  std::uint64_t nextId_ = 1;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  SignalPtr parent_;
  Subscription parentLink_;
};

}  // namespace platform
