// Kept connections and a service that closes them, the same for libcurl and
// WinHTTP: a run of requests goes over one connection; a connection the
// service closed while it was kept is replaced without a failure; and a
// request that may have reached the service is never sent again, whatever
// the backend would do on its own, so that no search is paid for twice.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "http_test_support.h"
#include "loopback_server.h"
#include "platform/http.h"

namespace {

using loopback::Exchange;
using loopback::Gate;
using loopback::Request;
using loopback::Server;
using platform::CancelSignal;
using platform::httpFetch;
using Kind = platform::HttpError::Kind;

platform::HttpRequest analysePost(const Server& server) {
  return httptest::post(server.url("/api/engine/analyse"), R"({"fen":"x","multipv":1})",
                        {{"Content-Type", "application/json"}});
}

TEST(KeptConnection, ServesARunOfRequests) {
  Server server([](const Request&, Exchange& e) { e.reply(200, "{}"); });
  for (int i = 0; i < 10; ++i) {
    const auto reply = httpFetch(i % 2 ? analysePost(server) : httptest::get(server.url("/api/engine/me")),
                                 CancelSignal::make());
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_EQ(server.requests().size(), 10u);
  EXPECT_EQ(server.connectionsAccepted(), 1);
}

struct ClosingCase {
  const char* name;
  const char* header;  // sent with every reply
};

void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.name; }

class ServiceClosesAfterEveryReply : public ::testing::TestWithParam<ClosingCase> {};

// Each request finds the connection of the one before closed, announced or
// not: a new one carries it, and the service sees it once.
TEST_P(ServiceClosesAfterEveryReply, EachRequestGoesOnceOnANewConnection) {
  const ClosingCase& c = GetParam();
  Server server([&](const Request&, Exchange& e) {
    e.reply(200, R"({"bestmove":"e2e4"})", c.header);
    e.close();
  });
  for (int i = 1; i <= 10; ++i) {
    const auto reply = httpFetch(analysePost(server), CancelSignal::make());
    ASSERT_TRUE(reply) << i << ": " << reply.error().text;
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(reply->cutShort);
    // The next request comes once the service has closed this connection,
    // as after any pause between two searches.
    ASSERT_TRUE(server.waitConnectionsEnded(i));
  }
  EXPECT_EQ(server.requests().size(), 10u);
  EXPECT_EQ(server.connectionsAccepted(), 10);
}

INSTANTIATE_TEST_SUITE_P(Closes, ServiceClosesAfterEveryReply,
                         ::testing::Values(ClosingCase{"announced", "Connection: close\r\n"},
                                           ClosingCase{"unannounced", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LostCase {
  const char* name;
  bool reset;  // else an orderly close
};

void PrintTo(const LostCase& c, std::ostream* out) { *out << c.name; }

class ConnectionLostAfterThePost : public ::testing::TestWithParam<LostCase> {};

// The service takes the second POST on a kept connection and closes it
// without a reply: the request may have been acted on, so it fails rather
// than go again, and the next request is served on a new connection.
TEST_P(ConnectionLostAfterThePost, ItIsNotSentAgain) {
  const LostCase& c = GetParam();
  int seen = 0;
  Server server([&](const Request&, Exchange& e) {
    if (++seen != 2) {
      e.reply(200, "{}");
    } else if (c.reset) {
      e.reset();
    } else {
      e.close();
    }
  });
  const auto request = [&] { return httpFetch(analysePost(server), CancelSignal::make()); };
  ASSERT_TRUE(request());

  const auto lost = request();

  ASSERT_FALSE(lost) << "status " << lost->status;
  EXPECT_EQ(lost.error().kind, Kind::Transport);
  EXPECT_NE(lost.error().text, "");
  EXPECT_EQ(server.requests().size(), 2u) << "the request was sent again";
  const auto next = request();
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(server.requests().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Losses, ConnectionLostAfterThePost,
                         ::testing::Values(LostCase{"closed", false}, LostCase{"reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A kept connection on which the service wrote while no request was under
// way (here the 408 some services send before they close an idle
// connection) cannot carry the next request: its reply could be taken for
// that request's. The request goes on a new connection instead.
TEST(KeptConnection, HoldingBytesNoRequestAskedForIsNotUsed) {
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineTakesUnaskedBytes;
  Gate firstAnswered;
  Gate strayBytesSent;
  Server server([&](const Request& r, Exchange& e) {
    e.reply(200, r.target);
    if (r.target != "/first") return;
    ASSERT_TRUE(firstAnswered.wait());
    e.send("HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n");
    strayBytesSent.open();
    e.waitClientClosed();
    e.close();
  });
  ASSERT_TRUE(httpFetch(httptest::get(server.url("/first")), CancelSignal::make()));
  firstAnswered.open();
  ASSERT_TRUE(strayBytesSent.wait());

  const auto reply = httpFetch(analysePost(server), CancelSignal::make());

  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "/api/engine/analyse");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

}  // namespace
