// Helpers shared by the HTTP client's tests.
#pragma once

#include <future>
#include <string>
#include <string_view>

#include "loopback_server.h"
#include "platform/http.h"

namespace httptest {

platform::HttpRequest get(std::string url);
platform::HttpRequest post(std::string url, std::string body,
                           std::vector<std::pair<std::string, std::string>> headers = {});

// Runs httpFetch on a thread of its own, so a test can act while it waits.
std::future<platform::HttpReply> fetchInBackground(platform::HttpRequest request,
                                                   platform::SignalPtr signal);

// Returns once the network thread has read whatever had reached this host
// before the call: a request made now completes only after the thread has
// gone over all its transfers again.
void letNetworkThreadCatchUp();

// `text` as a gzip member of stored (uncompressed) deflate blocks, which
// every gzip reader must accept.
std::string gzipStored(std::string_view text);

}  // namespace httptest
