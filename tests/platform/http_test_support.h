// Helpers shared by the HTTP client's tests.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "loopback_server.h"
#include "platform/http.h"
#include "platform/http_client.h"

namespace httptest {

platform::HttpRequest get(std::string url);
platform::HttpRequest post(std::string url, std::string body, platform::HttpHeaders headers = {});

// Runs httpFetch on a thread of its own, so a test can act while it waits.
std::future<platform::HttpResult<platform::HttpReply>> fetchInBackground(platform::HttpRequest request,
                                                                         platform::SignalPtr signal,
                                                                         platform::HopStarter start = platform::startHop);

// Starts the backend's hops and keeps the last one's state in view, so that
// a test can wait until bytes the server sent have reached the client.
class WatchedHops {
 public:
  platform::HopStarter starter();
  // True once the last hop holds `bytes` unread body bytes, within `bound`.
  bool waitForBytes(std::size_t bytes, loopback::Clock::duration bound = loopback::kPatience);

 private:
  std::mutex mu_;
  std::shared_ptr<platform::HopState> last_;
};

// Whether the tests run under Wine, whose WinHTTP differs from Windows' own
// in the ways the skips name.
bool underWine();
constexpr const char* kWineKeepsConnection =
    "Wine's WinHTTP leaves a closed request's pending read, and its connection, open until the service speaks";
constexpr const char* kWineNoRequestProxy = "Wine's WinHTTP does not implement a proxy set on a request (Windows does)";
constexpr const char* kWineTakesUnaskedBytes =
    "Wine's WinHTTP sends a request on a kept connection that holds bytes no request asked for";

// A environment variable set for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

 private:
  const char* name_;
};

// `text` as a gzip member of stored (uncompressed) deflate blocks, which
// every gzip reader must accept.
std::string gzipStored(std::string_view text);

}  // namespace httptest
