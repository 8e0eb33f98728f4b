// What each backend's hop does on its own, the same for libcurl and
// WinHTTP: one request exactly as given, whatever the environment says.
#include <gtest/gtest.h>

#include <string>

#include "http_test_support.h"
#include "loopback_server.h"
#include "platform/http_transport.h"

namespace {

using loopback::Exchange;
using loopback::Request;
using loopback::Server;
using platform::HopState;

// Builds a GET with a key header. The url must parse, since the result is dereferenced right after
// the check; proxy is host:port without a scheme, and empty means a direct connection.
platform::HopRequest hopTo(const std::string& url, std::string proxy = {}) {
  auto parsed = platform::parseHttpUrl(url);
  EXPECT_TRUE(parsed) << url;
  return {"GET", *parsed, {{"Authorization", "Bearer k"}}, {}, std::move(proxy), std::chrono::seconds(30),
          std::size_t{1} << 20};
}

struct Outcome {
  HopState::Seen seen;
  std::string body;
};

// Starts the hop, blocks until the whole reply is in or kPatience has passed, and only then takes
// the body. ASSERT macros need a void function, so a hop that fails to start is recorded and gives
// an empty Outcome.
Outcome run(const platform::HopRequest& request) {
  auto started = platform::startHop(request);
  EXPECT_TRUE(started) << started.error().text;
  if (!started) return {};
  // The state is reached through started, which has to stay in scope until the body is taken.
  HopState& state = *(*started)->state();
  Outcome outcome{state.wait(HopState::Want::Whole, loopback::Clock::now() + loopback::kPatience), {}};
  state.take(outcome.body);
  return outcome;
}

// A followed redirect would show as status 200 and a second request.
TEST(Hop, ReportsARedirectWithoutFollowingIt) {
  Server server([](const Request& r, Exchange& e) {
    if (r.target == "/start") {
      e.reply(302, "moved", "Location: /next\r\n");
    } else {
      e.reply(200, "followed");
    }
  });

  const Outcome outcome = run(hopTo(server.url("/start")));

  EXPECT_TRUE(outcome.seen.ended);
  EXPECT_EQ(outcome.seen.status, 302);
  EXPECT_EQ(outcome.seen.location, "/next");
  EXPECT_EQ(outcome.body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The client core chose the proxy (or none); the backend must not overrule
// it from the proxy variables, NO_PROXY included.
TEST(Hop, TakesTheProxyItIsGiven) {
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineNoRequestProxy;
  Server proxy([](const Request&, Exchange& e) { e.reply(200, "via proxy"); });
  // If the backend obeyed this wildcard, it would bypass the proxy and fail to resolve the
  // .invalid host.
  const httptest::ScopedVariable noProxy("no_proxy", "*");
  const httptest::ScopedVariable upperNoProxy("NO_PROXY", "*");

  const Outcome outcome = run(hopTo("http://service.invalid/api", "127.0.0.1:" + std::to_string(proxy.port())));

  EXPECT_EQ(outcome.body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://service.invalid/api");
}

TEST(Hop, GoesDirectWhenGivenNoProxy) {
  Server proxy([](const Request&, Exchange& e) { e.reply(200, "via proxy"); });
  Server service([](const Request&, Exchange& e) { e.reply(200, "direct"); });
  // Both variables name a proxy that really answers, so a backend that read them would return "via
  // proxy" rather than fail.
  const httptest::ScopedVariable httpProxy("http_proxy", proxy.url(""));
  const httptest::ScopedVariable allProxy("ALL_PROXY", proxy.url(""));

  const Outcome outcome = run(hopTo(service.url("/api")));

  EXPECT_EQ(outcome.body, "direct");
  EXPECT_EQ(proxy.connectionsAccepted(), 0);
}

}  // namespace
