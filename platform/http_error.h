// Why an HTTP request gave no reply, or why a reply's body ended early: a
// kind that callers branch on, and a text for the user.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

struct HttpError {
  enum class Kind {
    Cancelled,          // the request's signal fired
    DeadlinePassed,     // the signal's deadline passed
    Refused,            // not sent: the method, URL or a header cannot be used
    ProxyUnusable,      // not sent: the proxy variable names a proxy that cannot be used
    ClientUnavailable,  // not sent: the HTTP library could not be loaded or started
    Transport,          // connecting, TLS or the reply failed (the library's or system's own text)
    TooManyRedirects,
    UnusableRedirect,   // a redirect leads to an address that cannot be used
    TooLarge,           // a body reached the most bytes a reply may have
  };

  Kind kind = Kind::Transport;
  std::string text;

  // The request was ended on purpose: the caller has nothing to report.
  bool cancelled() const { return kind == Kind::Cancelled; }
};

// Either a value or the error that took its place, never both.
template <typename Value>
class HttpResult {
 public:
  HttpResult(Value value) : outcome_(std::move(value)) {}
  HttpResult(HttpError error) : outcome_(std::move(error)) {}

  explicit operator bool() const { return std::holds_alternative<Value>(outcome_); }
  const HttpError& error() const { return std::get<HttpError>(outcome_); }
  Value& operator*() { return std::get<Value>(outcome_); }
  const Value& operator*() const { return std::get<Value>(outcome_); }
  Value* operator->() { return &std::get<Value>(outcome_); }
  const Value* operator->() const { return &std::get<Value>(outcome_); }

 private:
  std::variant<Value, HttpError> outcome_;
};

}  // namespace platform
