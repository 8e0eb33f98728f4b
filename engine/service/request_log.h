// How a request to the service went, in the words of the debug log: the
// method and path, the status or why there was no reply, the body bytes
// received, the time taken and whether a pooled connection carried it. The
// query, the headers and the base URL's host are never part of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace engine::service {

struct RequestLogged {
  std::string_view method;
  std::string_view path;
  std::chrono::milliseconds took{0};
};

// A fetched reply, or the error that came instead: "<method> <path>: status
// 200, 1234 bytes, 57 ms, connection reused", with ", cut short: ..." when
// its body ended early; "<method> <path>: no reply: transport: <text>,
// 12 ms"; "<method> <path>: cancelled, 3 ms".
std::string fetchLogText(const RequestLogged& request, const platform::HttpResult<platform::HttpReply>& result);

// A stream's reply once its status arrived (or the error instead), in the
// same words as a fetched one, without a byte count.
std::string streamOpenLogText(const RequestLogged& request,
                              const platform::HttpResult<std::unique_ptr<platform::HttpStream>>& result);

// How a stream ended: `failure` is empty when the service ended it, and
// `closedEarly` says it was closed before either happened.
struct StreamEnding {
  std::optional<platform::HttpError> failure;
  bool closedEarly = false;
  std::size_t bytes = 0;
};
std::string streamEndLogText(const RequestLogged& request, const StreamEnding& ending);

}  // namespace engine::service
