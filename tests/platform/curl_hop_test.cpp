// What only the libcurl hop does: the POSIX trust-store settings.
#include <gtest/gtest.h>

#include <string>

#include "http_test_support.h"
#include "loopback_server.h"

namespace {

using loopback::Exchange;
using loopback::Request;
using loopback::Server;

TEST(CurlHop, TakesTheTrustStoreFromTheEnvironment) {
  Server server([](const Request&, Exchange& e) { e.close(); });
  const std::string missing = "/nonexistent/quorvik-roots.pem";
  const auto reply = [&] {
    const httptest::ScopedVariable trustStore("SSL_CERT_FILE", missing);
    return platform::httpFetch(httptest::get("https://127.0.0.1:" + std::to_string(server.port()) + "/"),
                               platform::CancelSignal::make());
  }();

  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, platform::HttpError::Kind::Transport);
  EXPECT_NE(reply.error().text.find(missing), std::string::npos) << reply.error().text;
}

}  // namespace
