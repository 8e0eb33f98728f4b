/*
 * Prepares a request, ties it to a cancellation signal and hands it to the network thread. Once
 * submitted, the transfer is steered through flags set under its mutex, each followed by a wake so
 * that the network thread acts on them.
 */
#include "platform/curl_call.h"

#include <utility>

#include "platform/http_request_check.h"

namespace platform::curl {

CallStart Call::start(const HttpRequest& request, const SignalPtr& signal, std::size_t pauseAbove,
                      Delivery delivery) {
  if (auto problem = checkRequest(request); !problem.empty()) return {nullptr, std::move(problem)};
  if (const auto& load = loadLibrary(); !load.library) return {nullptr, load.error};
  Network* network = Network::get();
  if (!network) return {nullptr, "cannot start the HTTP client"};
  auto prepared = prepareTransfer(request, pauseAbove, delivery);
  if (!prepared.transfer) return {nullptr, std::move(prepared.error)};

  const auto deadline = signal ? signal->deadline() : std::nullopt;
  std::unique_ptr<Call> call(new Call(prepared.transfer, *network, deadline));
  if (signal) {
    // The listener may run on the thread that fires after this call is
    // gone, so it holds the transfer itself; the network outlives both.
    call->subscription_ = signal->onFire([transfer = prepared.transfer, network] {
      {
        std::lock_guard lock(transfer->mu);
        transfer->cancelled = true;
        transfer->abandoned = true;
      }
      transfer->changed.notify_all();
      network->wake();
    });
    // Catches a signal that fired before or while the listener was added; returning ahead of
    // submit() means nothing is sent. The clock then tells a passed deadline from a cancellation.
    if (signal->fired()) {
      const bool late = deadline && Clock::now() >= *deadline;
      return {nullptr, describe(late ? Wait::DeadlinePassed : Wait::Cancelled)};
    }
  }
  // The call took its own shared reference above, so moving this one away leaves both sides
  // holding the transfer.
  network->submit(std::move(prepared.transfer));
  return {std::move(call), {}};
}

Call::Call(std::shared_ptr<Transfer> transfer, Network& network,
           std::optional<Clock::time_point> deadline)
    : transfer_(std::move(transfer)), network_(network), deadline_(deadline) {}

Call::~Call() { abandon(); }

void Call::abandon() {
  {
    std::lock_guard lock(transfer_->mu);
    // Makes a repeat harmless, such as the destructor running after an explicit abandon().
    if (transfer_->finished || transfer_->abandoned) return;
    transfer_->abandoned = true;
  }
  network_.wake();
}

void Call::resume() {
  {
    std::lock_guard lock(transfer_->mu);
    // A request still pending is not repeated, so several calls before the network thread takes
    // the flag cause one wake.
    if (!transfer_->paused || transfer_->resumeWanted) return;
    transfer_->resumeWanted = true;
  }
  network_.wake();
}

std::string Call::describe(Wait stop) {
  return stop == Wait::DeadlinePassed ? "deadline exceeded" : "request cancelled";
}

}  // namespace platform::curl
