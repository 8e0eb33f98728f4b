// The program's one HTTP interface. A backend (libcurl on POSIX systems,
// WinHTTP on Windows) implements it; nothing else sees the backend.
//
// Both calls are bound to a cancellation signal: once it fires, or its
// deadline passes, the call returns at once and the transfer is abandoned to
// the backend, which ends it on its own time. Connections are reused across
// calls from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cancel_signal.h"

namespace platform {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent only with POST
};

// Either `error` is non-empty (no reply), or `status` and `body` hold the reply.
struct HttpReply {
  std::string error;
  long status = 0;
  std::string body;
};

// The most body bytes httpFetch reads. The service's replies are a few
// kilobytes; one that runs on, or a compressed one that expands without end,
// must not take the program's memory.
constexpr std::size_t kMaxFetchBody = std::size_t{16} << 20;

// Sends the request and reads the whole body. A signal that fires after the
// status has arrived ends the read early, and so does a body that reaches
// kMaxFetchBody: the bytes read so far (at most kMaxFetchBody) are returned
// with the status, as if the reply were complete.
HttpReply httpFetch(const HttpRequest& request, const SignalPtr& signal);

// A reply whose body is handed on while it arrives.
class HttpStream {
 public:
  enum class Read { Data, End, Error, Cancelled };

  virtual ~HttpStream() = default;
  virtual long status() const = 0;
  // Waits until body bytes are available (appended to `out`), the body has
  // ended, reading failed (`error` set) or the signal fired. Bytes that had
  // already arrived are handed on before Cancelled is reported.
  virtual Read read(std::string& out, std::string& error) = 0;
};

struct HttpStreamOpen {
  std::string error;                     // set when no reply arrived
  std::unique_ptr<HttpStream> stream;    // set otherwise, status known
};

// Sends the request and returns once the status has arrived, sending failed
// or the signal fired.
HttpStreamOpen httpOpenStream(const HttpRequest& request, const SignalPtr& signal);

}  // namespace platform
