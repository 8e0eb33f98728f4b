// The HTTP interface on WinHTTP. One asynchronous session serves every
// request, so connections are reused across requests and threads; each
// request is an Exchange that the caller waits on together with its signal.
#include <windows.h>
#include <winhttp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/http.h"
#include "platform/http_request_check.h"
#include "platform/winhttp_error.h"
#include "platform/winhttp_exchange.h"

#ifndef QUORVIK_VERSION
#error "QUORVIK_VERSION must be defined by the build"
#endif

namespace platform {
namespace {

using winhttp::Exchange;

// Above this many unread bytes a stream pauses until the reader catches up.
constexpr std::size_t kStreamPauseAbove = 1 << 20;
constexpr int kConnectTimeoutMs = 30'000;
// No time limit of WinHTTP's own may end a request: a stream can stay quiet
// for minutes, and the caller's signal decides when to give up.
constexpr int kNoTimeout = -1;

class Session {
 public:
  Session() {
    handle_.reset(WinHttpOpen(L"quorvik-uci/" QUORVIK_VERSION, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!handle_) {
      error_ = "cannot start WinHTTP: " + winhttp::errorText(GetLastError());
      return;
    }
    if (!WinHttpSetTimeouts(handle_.get(), 0, kConnectTimeoutMs, kNoTimeout, kNoTimeout)) {
      error_ = "cannot set the WinHTTP time limits: " + winhttp::errorText(GetLastError());
      handle_.reset();
      return;
    }
    DWORD noLimit = INFINITE;
    WinHttpSetOption(handle_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &noLimit, sizeof noLimit);
    // Offering gzip only makes sense where WinHTTP also decodes it; where it
    // cannot (older systems, Wine), replies simply come uncompressed.
    DWORD gzip = WINHTTP_DECOMPRESSION_FLAG_GZIP;
    WinHttpSetOption(handle_.get(), WINHTTP_OPTION_DECOMPRESSION, &gzip, sizeof gzip);
  }

  HINTERNET handle() const { return handle_.get(); }
  const std::string& error() const { return error_; }

 private:
  winhttp::Handle handle_;
  std::string error_;
};

Session& session() {
  static Session instance;
  return instance;
}

std::string stoppedText(const SignalPtr& signal) {
  const auto deadline = signal->deadline();
  return deadline && Clock::now() >= *deadline ? "the request timed out" : "the request was cancelled";
}

// Closes the request when its caller is done with it, however it left.
class Abandoning {
 public:
  explicit Abandoning(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
  Abandoning(const Abandoning&) = delete;
  Abandoning& operator=(const Abandoning&) = delete;
  ~Abandoning() { exchange_->abandon(); }
  Exchange& operator*() const { return *exchange_; }
  Exchange* operator->() const { return exchange_.get(); }

 private:
  std::shared_ptr<Exchange> exchange_;
};

Exchange::Started begin(const HttpRequest& request, std::size_t pauseAbove, const SignalPtr& signal) {
  if (std::string error = checkRequest(request); !error.empty()) return {nullptr, std::move(error)};
  if (!session().error().empty()) return {nullptr, session().error()};
  if (signal->fired()) return {nullptr, stoppedText(signal)};
  return Exchange::start(session().handle(), request, pauseAbove);
}

class WinHttpStream final : public HttpStream {
 public:
  WinHttpStream(std::shared_ptr<Exchange> exchange, SignalPtr signal, long status)
      : exchange_(std::move(exchange)), signal_(std::move(signal)), status_(status) {}

  long status() const override { return status_; }

  Read read(std::string& out, std::string& error) override {
    if (stopped_) return Read::Cancelled;
    // Once the signal has fired, only what had arrived by then is handed on.
    stopped_ = !exchange_->waitUntil(Exchange::Until::Data, signal_) || signal_->fired();
    std::string body = exchange_->takeBody();
    if (stopped_) exchange_->abandon();
    if (!body.empty()) {
      out += body;
      return Read::Data;
    }
    if (stopped_) return Read::Cancelled;
    const auto state = exchange_->state();
    if (!state.error.empty()) {
      error = state.error;
      return Read::Error;
    }
    return Read::End;
  }

 private:
  Abandoning exchange_;
  SignalPtr signal_;
  long status_;
  bool stopped_ = false;
};

}  // namespace

HttpReply httpFetch(const HttpRequest& request, const SignalPtr& signal) {
  auto started = begin(request, kMaxFetchBody, signal);
  if (!started.exchange) return {std::move(started.error), 0, {}};
  const Abandoning exchange(std::move(started.exchange));

  if (!exchange->waitUntil(Exchange::Until::Status, signal)) return {stoppedText(signal), 0, {}};
  const auto state = exchange->state();
  if (!state.statusKnown) return {state.error, 0, {}};
  // After the status, a failure, the signal or reaching the limit only cuts
  // the body short.
  std::string body;
  while (body.size() < kMaxFetchBody) {
    const bool more = exchange->waitUntil(Exchange::Until::Data, signal);
    const std::string piece = exchange->takeBody();
    if (piece.empty()) break;
    body += piece;
    if (!more) break;
  }
  if (body.size() > kMaxFetchBody) body.resize(kMaxFetchBody);
  return {{}, state.status, std::move(body)};
}

HttpStreamOpen httpOpenStream(const HttpRequest& request, const SignalPtr& signal) {
  auto started = begin(request, kStreamPauseAbove, signal);
  if (!started.exchange) return {std::move(started.error), nullptr};
  auto exchange = std::move(started.exchange);

  if (!exchange->waitUntil(Exchange::Until::Status, signal)) {
    exchange->abandon();
    return {stoppedText(signal), nullptr};
  }
  const auto state = exchange->state();
  if (!state.statusKnown) {
    exchange->abandon();
    return {state.error, nullptr};
  }
  return {{}, std::make_unique<WinHttpStream>(std::move(exchange), signal, state.status)};
}

}  // namespace platform
