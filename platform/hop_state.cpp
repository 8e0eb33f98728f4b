/*
 * Carries one hop's reply from the thread that receives it to the owner that waits for it. The
 * receiving side reports the head, body bytes and the outcome; the owner blocks in wait() and
 * empties the buffer with take(). One mutex guards what they share, and the first end or failure
 * is final: later reports are dropped.
 */
#include <utility>

#include "platform/http_transport.h"

namespace platform {

bool HopState::met(Want want) const {
  if (interrupted_ || seen_.ended || seen_.failed) return true;
  switch (want) {
    case Want::Head:
      return seen_.headKnown;
    case Want::Piece:
      return !received_.empty();
    case Want::Whole:
      // Reaching the limit has to count as whole, because the sender pauses there and no end would
      // arrive until take() makes room.
      return received_.size() >= pauseAbove_;
  }
  return true;
}

bool HopState::wakes() const { return wanted_ && met(*wanted_); }

void HopState::setHead(long status, std::string location, std::optional<bool> reused) {
  std::unique_lock lock(mu_);
  if (seen_.headKnown || seen_.ended || seen_.failed) return;
  seen_.headKnown = true;
  seen_.status = status;
  seen_.location = std::move(location);
  seen_.reused = reused;
  notify(lock);
}

bool HopState::pauseIfFull() {
  const std::lock_guard lock(mu_);
  // Checked before a piece is added, so the buffer can overshoot: with a limit of 10 and pieces of
  // 6, two get in (12 bytes) and the third is paused. An empty buffer never counts as full, so
  // even a limit of 0 lets one piece through.
  const bool full = !received_.empty() && received_.size() >= pauseAbove_;
  if (full) paused_ = true;
  return full;
}

void HopState::append(std::string_view bytes) {
  std::unique_lock lock(mu_);
  if (seen_.ended || seen_.failed) return;
  received_.append(bytes);
  notify(lock);
}

void HopState::end() {
  std::unique_lock lock(mu_);
  if (seen_.ended || seen_.failed) return;
  seen_.ended = true;
  notify(lock);
}

void HopState::fail(std::string failure) { failWith(std::move(failure), Loss::Unknown); }

void HopState::failUnsent(std::string failure) { failWith(std::move(failure), Loss::Unsent); }

void HopState::failUnanswered(std::string failure) { failWith(std::move(failure), Loss::Unanswered); }

void HopState::failWith(std::string failure, Loss loss) {
  std::unique_lock lock(mu_);
  if (seen_.ended || seen_.failed) return;
  seen_.failed = true;
  seen_.loss = loss;
  seen_.failure = std::move(failure);
  notify(lock);
}

void HopState::notify(std::unique_lock<std::mutex>& lock) {
  const bool wake = wakes();
  lock.unlock();
  // After the unlock, so that the caller does not wake only to wait for the lock.
  if (wake) wake_.notify_all();
}

HopState::Seen HopState::wait(Want want, std::optional<Clock::time_point> until) {
  std::unique_lock lock(mu_);
  // Holds a single want, so only one thread may wait at a time.
  wanted_ = want;
  while (!met(want)) {
    if (!until) {
      wake_.wait(lock);
    } else if (wake_.wait_until(lock, *until) == std::cv_status::timeout) {
      break;
    }
  }
  wanted_.reset();
  return seenLocked();
}

bool HopState::take(std::string& out) {
  const std::lock_guard lock(mu_);
  if (out.empty()) {
    out.swap(received_);
  } else {
    out += received_;
  }
  received_.clear();
  // Reports each pause once; on true the caller must resume the transfer.
  return std::exchange(paused_, false);
}

void HopState::interrupt() {
  {
    const std::lock_guard lock(mu_);
    // Never reset, so later waits return at once too.
    interrupted_ = true;
  }
  wake_.notify_all();
}

HopState::Seen HopState::snapshot() const {
  const std::lock_guard lock(mu_);
  return seenLocked();
}

HopState::Seen HopState::seenLocked() const {
  Seen seen = seen_;
  seen.waiting = received_.size();
  return seen;
}

bool HopState::over() const {
  const std::lock_guard lock(mu_);
  return seen_.ended || seen_.failed;
}

}  // namespace platform
