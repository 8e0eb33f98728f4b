// What only the libcurl hop does: the POSIX trust-store settings, and telling
// whether a reply came over a kept connection.
#include <gtest/gtest.h>

#include <optional>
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
  }
  const auto stream = platform::httpOpenStream(httptest::get(server.url("/stream")), platform::CancelSignal::make());
  ASSERT_TRUE(stream) << stream.error().text;
  EXPECT_EQ((*stream)->connectionReused(), std::optional<bool>(true));
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

}  // namespace
