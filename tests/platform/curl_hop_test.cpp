// What only the libcurl hop does: the POSIX trust-store settings, telling
// whether a reply came over a kept connection, and telling that a kept
// connection closed before any reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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

TEST(CurlHop, SaysWhetherTheReplyCameOverAKeptConnection) {
  Server server([](const Request& request, Exchange& e) {
    e.reply(200, "{}");
    if (request.target == "/closing") e.close();
  });
  const auto get = [&](const char* path) {
    return platform::httpFetch(httptest::get(server.url(path)), platform::CancelSignal::make());
  };
  const struct {
    const char* path;
    bool reused;
  } steps[] = {{"/first", false}, {"/second", true}, {"/closing", true}, {"/after-close", false}};
  for (const auto& step : steps) {
    const auto reply = get(step.path);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->connectionReused, std::optional<bool>(step.reused)) << step.path;
    // The next request comes once the closed connection is closed, not
    // while the service is still closing it.
    if (std::string_view(step.path) == "/closing") ASSERT_TRUE(server.waitConnectionsEnded(1));
  }
  const auto stream = platform::httpOpenStream(httptest::get(server.url("/stream")), platform::CancelSignal::make());
  ASSERT_TRUE(stream) << stream.error().text;
  EXPECT_EQ((*stream)->connectionReused(), std::optional<bool>(true));
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

// A GET whose kept connection the service closes without a reply goes
// again on a new connection: the service does not act on it twice.
TEST(CurlHop, AGetWhoseKeptConnectionClosesBeforeAnyReplyGoesAgain) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    int seen = 0;
    Server server([&](const Request&, Exchange& e) {
      if (++seen != 2) {
        e.reply(200, "{}");
      } else if (reset) {
        e.reset();
      } else {
        e.close();
      }
    });
    for (int i = 0; i < 2; ++i) {
      const auto reply = platform::httpFetch(httptest::get(server.url("/api/engine/me")), platform::CancelSignal::make());
      ASSERT_TRUE(reply) << i << ": " << reply.error().text;
    }
    EXPECT_EQ(server.requests().size(), 3u);
  }
}

}  // namespace
