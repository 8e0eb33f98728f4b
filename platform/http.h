// The program's one HTTP interface. Its decisions (redirects, proxies,
// limits, the texts the user sees) are made by one client core
// (platform/http_client.*) on both platforms; a backend (libcurl on POSIX
// systems, WinHTTP on Windows) only moves the bytes of one request.
//
// Both calls are bound to a cancellation signal: once it fires, or its
// deadline passes, the call returns at once and the transfer is abandoned to
// the backend, which ends it on its own time. Connections are reused across
// calls from any thread. A request whose kept connection turns out closed is
// sent again, once, on a new connection, when nothing of it was written or
// when it is a GET; a POST that may have reached the service fails rather
// than go twice.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cancel_signal.h"
#include "platform/http_error.h"

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  HttpHeaders headers;
  std::string body;  // sent only with POST
};

struct HttpReply {
  long status = 0;
  std::string body;
  // Set when the body ended before its end: the signal fired, the deadline
  // passed, the connection broke, or the body reached kMaxFetchBody. The
  // reply then holds what had been read.
  std::optional<HttpError> cutShort;
  // Whether the reply came over a connection kept from an earlier request;
  // unknown where the backend cannot tell.
  std::optional<bool> connectionReused;
};

// The most body bytes httpFetch reads. The service's replies are a few
// kilobytes; one that runs on, or a compressed one that expands without end,
// must not take the program's memory.
constexpr std::size_t kMaxFetchBody = std::size_t{16} << 20;

// Sends the request and reads the whole body. Once the status has arrived,
// any early end of the body still gives the reply, with `cutShort` saying why.
HttpResult<HttpReply> httpFetch(const HttpRequest& request, const SignalPtr& signal);

// A reply whose body is handed on while it arrives.
class HttpStream {
 public:
  enum class Read { Data, End, Failed };

  virtual ~HttpStream() = default;
  virtual long status() const = 0;
  // As HttpReply::connectionReused.
  virtual std::optional<bool> connectionReused() const = 0;
  // Waits until body bytes are available (appended to `out`), the body has
  // ended, or it cannot go on (`error` says why: the signal, its deadline or
  // a broken connection). Bytes that had arrived before the signal fired are
  // handed on before that is reported.
  virtual Read read(std::string& out, HttpError& error) = 0;
};

// Sends the request and returns once the status has arrived, sending failed
// or the signal fired.
HttpResult<std::unique_ptr<HttpStream>> httpOpenStream(const HttpRequest& request, const SignalPtr& signal);

}  // namespace platform
