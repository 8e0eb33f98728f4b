// The HTTP interface on libcurl: each request is one transfer run by the
// network thread, while the calling thread waits on it and on its signal.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/curl_call.h"
#include "platform/http.h"

namespace platform {
namespace {

using curl::Call;

// A stream's reader that falls this far behind holds the transfer back.
constexpr std::size_t kStreamPauseAbove = std::size_t{1} << 20;

class CurlStream final : public HttpStream {
 public:
  CurlStream(std::unique_ptr<Call> call, long status) : call_(std::move(call)), status_(status) {}

  long status() const override { return status_; }

  Read read(std::string& out, std::string& error) override {
    auto& t = call_->transfer();
    std::unique_lock lock(t.mu);
    const Call::Wait outcome = call_->waitUntil(lock, [&] { return !t.received.empty() || t.finished; });
    if (!t.received.empty()) {
      // Everything that has arrived goes at once: a busy stream is read in
      // large pieces, not event by event.
      if (out.empty()) {
        out.swap(t.received);
      } else {
        out.append(t.received);
        t.received.clear();
      }
      lock.unlock();
      call_->resume();
      return Read::Data;
    }
    if (outcome != Call::Wait::Ready) {
      lock.unlock();
      call_->abandon();
      return Read::Cancelled;
    }
    if (!t.error.empty()) {
      error = t.error;
      return Read::Error;
    }
    return Read::End;
  }

 private:
  std::unique_ptr<Call> call_;
  long status_;
};

}  // namespace

HttpReply httpFetch(const HttpRequest& request, const SignalPtr& signal) {
  // The transfer pauses once the body has reached the limit, and the wait
  // ends there.
  auto started = Call::start(request, signal, kMaxFetchBody, curl::Delivery::WholeReply);
  if (!started.call) return {std::move(started.error), 0, {}};
  auto& t = started.call->transfer();
  std::unique_lock lock(t.mu);
  const Call::Wait outcome =
      started.call->waitUntil(lock, [&] { return t.finished || t.received.size() >= kMaxFetchBody; });
  HttpReply reply;
  if (t.statusKnown) {
    // Once the status is in, an early end (the signal, a broken connection,
    // the limit) still counts as a reply: the caller gets what was read.
    reply.status = t.status;
    reply.body = std::move(t.received);
    if (reply.body.size() > kMaxFetchBody) reply.body.resize(kMaxFetchBody);
  } else if (outcome == Call::Wait::Ready) {
    reply.error = t.error.empty() ? "no reply" : t.error;
  } else {
    reply.error = Call::describe(outcome);
  }
  return reply;
}

HttpStreamOpen httpOpenStream(const HttpRequest& request, const SignalPtr& signal) {
  auto started = Call::start(request, signal, kStreamPauseAbove, curl::Delivery::Pieces);
  if (!started.call) return {std::move(started.error), nullptr};
  auto& t = started.call->transfer();
  long status = 0;
  {
    std::unique_lock lock(t.mu);
    const Call::Wait outcome =
        started.call->waitUntil(lock, [&] { return t.statusKnown || t.finished; });
    if (!t.statusKnown) {
      if (outcome == Call::Wait::Ready) return {t.error.empty() ? "no reply" : t.error, nullptr};
      return {Call::describe(outcome), nullptr};
    }
    status = t.status;
  }
  return {{}, std::make_unique<CurlStream>(std::move(started.call), status)};
}

}  // namespace platform
