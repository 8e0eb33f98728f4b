#include "platform/http_client.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ascii_case.h"
#include "platform/http_request_check.h"
#include "platform/proxy_selection.h"
#include "platform/system.h"

namespace platform {
namespace {

using Kind = HttpError::Kind;
using Want = HopState::Want;

// Why the signal ended a request: it fired, or its deadline passed.
HttpError stopped(const SignalPtr& signal) {
  const auto deadline = signal->deadline();
  if (deadline && Clock::now() >= *deadline) return {Kind::DeadlinePassed, "the request timed out"};
  return {Kind::Cancelled, "the request was cancelled"};
}

HttpError transportFailure(const HopState::Seen& seen) {
  return {Kind::Transport, seen.failed && !seen.failure.empty() ? seen.failure : "no reply"};
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header value without the blanks around it, which backends may leave.
std::string_view trimmed(std::string_view value) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

void dropHeader(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& header) { return core::equalsIgnoringAsciiCase(header.first, name); });
}

// A hop under way, bound to the request's signal: its firing ends any wait.
class Leg {
 public:
  Leg(std::unique_ptr<HttpHop> hop, const SignalPtr& signal)
      : hop_(std::move(hop)),
        signal_(signal),
        // The listener may run after this leg is gone, so it owns the state.
        subscription_(signal->onFire([state = hop_->state()] { state->interrupt(); })) {}

  HopState::Seen wait(Want want) { return hop_->state()->wait(want, signal_->deadline()); }

  // Moves the waiting body bytes to `out`. Once the signal has fired the
  // transfer is abandoned: only what had arrived by then is handed on.
  // Returns whether the signal has fired.
  bool take(std::string& out) {
    const bool paused = hop_->state()->take(out);
    if (signal_->fired()) {
      hop_->abandon();
      return true;
    }
    if (paused) hop_->resume();
    return false;
  }

 private:
  std::unique_ptr<HttpHop> hop_;
  SignalPtr signal_;
  CancelSignal::Subscription subscription_;
};

struct Reached {
  std::unique_ptr<Leg> leg;
  HopState::Seen seen;
};

// Sends `request`, following redirects, to the first reply that is not one;
// returns its hop and what was seen of it once `want` was met. A hop whose
// status is known comes back even when the signal fired meanwhile.
HttpResult<Reached> reach(const HopStarter& start, const HttpRequest& request, const SignalPtr& signal,
                          std::size_t pauseAbove, Want want) {
  auto url = checkRequest(request);
  if (!url) return url.error();
  const bool post = request.method == "POST";
  HopRequest hop{request.method, std::move(*url), request.headers, post ? request.body : std::string(), {},
                 kConnectLimit, pauseAbove};
  const std::string firstOrigin = hop.url.origin();
  for (int redirects = 0;;) {
    if (signal->fired()) return stopped(signal);  // nothing is sent once it has fired
    const ProxyChoice proxy = selectProxy(hop.url.scheme(), hop.url.host, environmentVariable);
    if (!proxy) return proxy.error();
    hop.proxy = *proxy;
    HopStart started = [&] {
      if (hop.url.origin() == firstOrigin) return start(hop);
      // The API key goes only to where the request was first sent.
      HopRequest elsewhere = hop;
      dropHeader(elsewhere.headers, "Authorization");
      return start(elsewhere);
    }();
    if (!started) return started.error();
    auto leg = std::make_unique<Leg>(std::move(*started), signal);
    HopState::Seen seen = leg->wait(want);
    if (!seen.headKnown) {
      if (signal->fired()) return stopped(signal);
      // The service had closed the kept connection the hop was given: the
      // request goes again, once, on a new connection when nothing of it was
      // written, or when it is a GET, which the service does not act on
      // twice. A POST that may have reached the service never goes again:
      // the service may have acted on it, and charged for it.
      using Loss = HopState::Loss;
      const bool again = seen.loss == Loss::Unsent || (seen.loss == Loss::Unanswered && hop.method == "GET");
      if (again && !hop.newConnection) {
        hop.newConnection = true;
        continue;
      }
      return transportFailure(seen);
    }
    const std::string_view location = trimmed(seen.location);
    if (!isRedirect(seen.status) || location.empty()) return Reached{std::move(leg), std::move(seen)};

    if (redirects++ == kMaxRedirects) {
      return HttpError{Kind::TooManyRedirects, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"};
    }
    auto next = resolveHttpUrl(hop.url, location);
    if (!next) {
      return HttpError{Kind::UnusableRedirect, "redirected to an address that cannot be used: " + next.error().text};
    }
    // The redirect's body is read to its end (or to pauseAbove bytes), so that
    // its connection can carry the next hop.
    if (want != Want::Whole) leg->wait(Want::Whole);
    if (signal->fired()) return stopped(signal);
    leg.reset();
    // As browsers do, a POST answered by 301, 302 or 303 goes on as a GET
    // without its body; 307 and 308 repeat the request as it was.
    if (seen.status <= 303 && hop.method == "POST") {
      hop.method = "GET";
      hop.body.clear();
      dropHeader(hop.headers, "Content-Type");
    }
    hop.url = std::move(*next);
    hop.newConnection = false;
  }
}

class CoreStream final : public HttpStream {
 public:
  CoreStream(std::unique_ptr<Leg> leg, const HopState::Seen& seen, SignalPtr signal)
      : leg_(std::move(leg)), status_(seen.status), reused_(seen.reused), signal_(std::move(signal)) {}

  long status() const override { return status_; }
  std::optional<bool> connectionReused() const override { return reused_; }

  Read read(std::string& out, HttpError& error) override {
    for (;;) {
      if (stop_) {
        error = *stop_;
        return Read::Failed;
      }
      const HopState::Seen seen = leg_->wait(Want::Piece);
      const std::size_t before = out.size();
      if (leg_->take(out)) stop_ = stopped(signal_);
      if (out.size() > before) return Read::Data;
      if (stop_) continue;
      if (seen.failed) {
        error = transportFailure(seen);
        return Read::Failed;
      }
      if (seen.ended) return Read::End;
    }
  }

 private:
  std::unique_ptr<Leg> leg_;
  long status_;
  std::optional<bool> reused_;
  SignalPtr signal_;
  std::optional<HttpError> stop_;
};

}  // namespace

HttpResult<HttpReply> fetchOver(const HopStarter& start, const HttpRequest& request, const SignalPtr& signal) {
  auto reached = reach(start, request, signal, kMaxFetchBody, Want::Whole);
  if (!reached) return reached.error();
  const HopState::Seen& seen = reached->seen;
  HttpReply reply;
  reply.status = seen.status;
  reply.connectionReused = seen.reused;
  const bool stop = reached->leg->take(reply.body);
  if (reply.body.size() > kMaxFetchBody) reply.body.resize(kMaxFetchBody);
  // Once the status is in, an early end of the body still counts as a reply:
  // the caller gets what was read, and why it ended there.
  if (seen.ended) return reply;
  if (stop) {
    reply.cutShort = stopped(signal);
  } else if (seen.failed) {
    reply.cutShort = transportFailure(seen);
  } else {
    reply.cutShort = HttpError{Kind::TooLarge,
                               "the reply is longer than " + std::to_string(kMaxFetchBody >> 20) + " MiB"};
  }
  return reply;
}

HttpResult<std::unique_ptr<HttpStream>> openStreamOver(const HopStarter& start, const HttpRequest& request,
                                                       const SignalPtr& signal) {
  auto reached = reach(start, request, signal, kStreamPauseAbove, Want::Head);
  if (!reached) return reached.error();
  return std::unique_ptr<HttpStream>(std::make_unique<CoreStream>(std::move(reached->leg), reached->seen, signal));
}

HttpResult<HttpReply> httpFetch(const HttpRequest& request, const SignalPtr& signal) {
  return fetchOver(startHop, request, signal);
}

HttpResult<std::unique_ptr<HttpStream>> httpOpenStream(const HttpRequest& request, const SignalPtr& signal) {
  return openStreamOver(startHop, request, signal);
}

}  // namespace platform
