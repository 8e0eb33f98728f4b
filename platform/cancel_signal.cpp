/*
 * Spreads cancellation down a tree of signals. An explicit fire sets a flag under the mutex, wakes
 * the waiters and then runs the listeners; each child registers one with its parent, so the fire
 * travels on downwards. A deadline is instead copied into the child when it is made and compared
 * with the clock.
 */
#include "platform/cancel_signal.h"

#include <algorithm>
#include <utility>

namespace platform {

CancelSignal::Subscription::Subscription(std::weak_ptr<CancelSignal> signal, std::uint64_t id)
    : signal_(std::move(signal)), id_(id) {}

CancelSignal::Subscription::Subscription(Subscription&& other) noexcept
    : signal_(std::move(other.signal_)), id_(std::exchange(other.id_, 0)) {}

CancelSignal::Subscription& CancelSignal::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    release();
    signal_ = std::move(other.signal_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelSignal::Subscription::~Subscription() { release(); }

void CancelSignal::Subscription::release() {
  // Ids start at 1, so 0 marks a subscription that is empty, moved from or already released.
  if (id_ == 0) return;
  if (auto signal = signal_.lock()) {
    std::lock_guard lock(signal->mu_);
    std::erase_if(signal->listeners_, [&](const auto& entry) { return entry.first == id_; });
  }
  id_ = 0;
  signal_.reset();
}

SignalPtr CancelSignal::make() { return SignalPtr(new CancelSignal()); }

SignalPtr CancelSignal::child(Clock::duration timeout) {
  const auto own = Clock::now() + timeout;
  return makeChild(deadline_ ? std::min(*deadline_, own) : own);
}

SignalPtr CancelSignal::child() { return makeChild(deadline_); }

SignalPtr CancelSignal::makeChild(std::optional<Clock::time_point> deadline) {
  SignalPtr kid(new CancelSignal());
  kid->deadline_ = deadline;
  // The child owns its parent, while the parent's listener holds the child only weakly, so the two
  // form no ownership cycle.
  kid->parent_ = shared_from_this();
  std::weak_ptr<CancelSignal> weakKid = kid;
  kid->parentLink_ = onFire([weakKid] {
    if (auto k = weakKid.lock()) k->fire();
  });
  return kid;
}

CancelSignal::~CancelSignal() = default;

void CancelSignal::fire() {
  std::vector<std::pair<std::uint64_t, Listener>> listeners;
  {
    std::lock_guard lock(mu_);
    if (fired_) return;
    fired_ = true;
    // Taken out under the lock but run after its release, so that a listener can call back into
    // this signal without deadlocking on mu_.
    listeners.swap(listeners_);
  }
  cv_.notify_all();
  for (auto& entry : listeners) entry.second();
}

bool CancelSignal::firedLocked() const {
  return fired_ || (deadline_ && Clock::now() >= *deadline_);
}

bool CancelSignal::fired() const {
  std::lock_guard lock(mu_);
  return firedLocked();
}

void CancelSignal::wait() const {
  std::unique_lock lock(mu_);
  if (deadline_) {
    cv_.wait_until(lock, *deadline_, [&] { return fired_; });
  } else {
    cv_.wait(lock, [&] { return fired_; });
  }
}

bool CancelSignal::waitFor(Clock::duration timeout) const {
  auto until = Clock::now() + timeout;
  if (deadline_) until = std::min(until, *deadline_);
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, until, [&] { return fired_; });
  // A deadline that ended the wait counts as fired: with a timeout of 5 s and 2 s left to the
  // deadline, this returns true after about 2 s.
  return firedLocked();
}

CancelSignal::Subscription CancelSignal::onFire(Listener listener) {
  std::unique_lock lock(mu_);
  if (fired_) {
    lock.unlock();
    listener();
    return {};
  }
  const auto id = nextId_++;
  listeners_.emplace_back(id, std::move(listener));
  return Subscription(weak_from_this(), id);
}

}  // namespace platform
