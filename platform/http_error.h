// Why an HTTP request gave no reply, or why a reply's body ended early: a
// kind that callers branch on, and a text for the user.
#pragma once

#include <string>

#include "core/result.h"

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

template <typename Value>
using HttpResult = core::Result<Value, HttpError>;

}  // namespace platform
