// The HTTP client core behind platform/http.h, the same on every platform:
// the fetch and stream loops, the limits, redirect following and its
// credential rule, the proxy choice, which request goes again after its
// kept connection was found closed, and the texts of the errors it decides.
// A backend only transfers one hop at a time (platform/http_transport.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/http.h"
#include "platform/http_transport.h"

namespace platform {

// Connecting and the TLS handshake together; the signal bounds the rest.
constexpr std::chrono::seconds kConnectLimit{30};
constexpr int kMaxRedirects = 10;
// A stream's reader that falls this far behind holds the transfer back.
constexpr std::size_t kStreamPauseAbove = std::size_t{1} << 20;

using HopStarter = std::function<HopStart(const HopRequest&)>;

// httpFetch and httpOpenStream over the hops that `start` makes: the
// backend's in the program, a test's own in the tests.
HttpResult<HttpReply> fetchOver(const HopStarter& start, const HttpRequest& request, const SignalPtr& signal);
HttpResult<std::unique_ptr<HttpStream>> openStreamOver(const HopStarter& start, const HttpRequest& request,
                                                       const SignalPtr& signal);

}  // namespace platform
