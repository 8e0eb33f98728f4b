// A transfer handed to the network thread, seen from the thread that waits
// for it: bound to a cancellation signal and its deadline, and abandoned to
// the network thread when the caller stops waiting.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cancel_signal.h"
#include "platform/curl_network.h"
#include "platform/curl_transfer.h"
#include "platform/http.h"

namespace platform::curl {

class Call;

struct CallStart {
  std::unique_ptr<Call> call;
  std::string error;
};

class Call {
 public:
  enum class Wait { Ready, Cancelled, DeadlinePassed };

  // Checks and sends `request`; the call is null and `error` says why when
  // it could not be sent. Nothing is sent once the signal has fired.
  static CallStart start(const HttpRequest& request, const SignalPtr& signal,
                         std::size_t pauseAbove, Delivery delivery);

  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Abandons the transfer if it is still running; never waits for it.
  ~Call();

  Transfer& transfer() { return *transfer_; }

  // With `lock` held on transfer().mu: waits until `ready` holds, the
  // signal fires or the deadline passes. Cancellation wins over readiness,
  // so a transfer that failed because it was abandoned reads as cancelled.
  template <typename Ready>
  Wait waitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    for (;;) {
      if (transfer_->cancelled) return Wait::Cancelled;
      if (ready()) return Wait::Ready;
      if (!deadline_) {
        transfer_->changed.wait(lock);
      } else if (Clock::now() >= *deadline_) {
        return Wait::DeadlinePassed;
      } else {
        transfer_->changed.wait_until(lock, *deadline_);
      }
    }
  }

  // Ends the transfer; call without holding transfer().mu.
  void abandon();
  // Lets a paused transfer go on; call without holding transfer().mu.
  void resume();

  static std::string describe(Wait stop);

 private:
  Call(std::shared_ptr<Transfer> transfer, Network& network, std::optional<Clock::time_point> deadline);

  std::shared_ptr<Transfer> transfer_;
  Network& network_;
  std::optional<Clock::time_point> deadline_;
  CancelSignal::Subscription subscription_;
};

}  // namespace platform::curl
