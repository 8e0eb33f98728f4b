/*
 * Runs platform::httpFetch against servers on the loopback interface and checks both ends of an
 * exchange: what the caller gets back and what the server saw. A fetch ends as an error with a
 * kind and a text if it fails before a status is in, and as a reply once the status has come, with
 * cutShort naming the cause when a cancel or the size limit stops the body. Tests that act on a
 * pending call start it with fetchInBackground and order the two sides with gates, not with
 * sleeps. Checks that Wine cannot meet are skipped, in the cancel tests only after the caller's
 * side has been checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>

#include "http_test_support.h"
#include "loopback_server.h"
#include "platform/http.h"

namespace {

using namespace std::chrono_literals;
using httptest::fetchInBackground;
using httptest::get;
using httptest::post;
using loopback::Exchange;
using loopback::Gate;
using loopback::kPatience;
using loopback::Request;
using loopback::Server;
using platform::CancelSignal;
using platform::httpFetch;
using Kind = platform::HttpError::Kind;

// One reply that the fetch must hand back unchanged. An error status such as 401 or 503 is still a
// reply, not a failed fetch.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class FetchReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(FetchReply, ReturnsStatusAndBodyAsSent) {
  const ReplyCase& c = GetParam();
  Server server([&](const Request&, Exchange& e) { e.reply(c.status, c.body); });

  const auto reply = httpFetch(get(server.url("/api/engine/me")), CancelSignal::make());

  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, c.status);
  EXPECT_EQ(reply->body, c.body);
  EXPECT_FALSE(reply->cutShort);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The large body has 3 << 20 = 3145728 bytes and has to stay within
// kMaxFetchBody, or the reply would come back with cutShort set.
INSTANTIATE_TEST_SUITE_P(
    Replies, FetchReply,
    ::testing::Values(ReplyCase{"ok", 200, R"({"balances":{"total":"12.50"}})"},
                      ReplyCase{"unauthorised", 401, R"({"message":"bad key"})"},
                      ReplyCase{"empty", 204, ""},
                      ReplyCase{"server_error", 503, "busy"},
                      ReplyCase{"large", 200, std::string(3 << 20, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fetch, SendsMethodTargetHeadersAndBodyAsGiven) {
  Server server([](const Request&, Exchange& e) { e.reply(200, "{}"); });
  const std::string body = R"({"fen":"8/8/8/8/8/8/8/K6k w - - 0 1","multipv":2})";

  const auto reply = httpFetch(post(server.url("/api/engine/analyse"), body,
                                    {{"Authorization", "Bearer k-123"},
                                     {"Accept", "application/json"},
                                     {"Content-Type", "application/json"}}),
                               CancelSignal::make());

  ASSERT_TRUE(reply) << reply.error().text;
  // The local copy keeps the request that seen refers to alive for the checks below.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Request& seen = requests[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/engine/analyse");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.header("Authorization"), "Bearer k-123");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // The caller gave no Content-Length, so the client has to derive it from the body.
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size()));
  // rfind with position 0 can match only at the start, so a result of 0 means the value begins
  // with this prefix; what follows the slash is left open.
  EXPECT_EQ(seen.header("User-Agent").rfind("quorvik-uci/", 0), 0u) << seen.header("User-Agent");
  // libcurl can add Expect: 100-continue to a POST by itself and then hold the body back while it
  // waits for an interim reply.
  EXPECT_FALSE(seen.hasHeader("Expect"));
}

TEST(Fetch, GetSendsNoBody) {
  Server server([](const Request&, Exchange& e) { e.reply(200, "{}"); });
  ASSERT_TRUE(httpFetch(get(server.url("/api/engine/me")), CancelSignal::make()));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
}

TEST(Fetch, OffersGzipAndDecodesIt) {
  if (httptest::underWine()) GTEST_SKIP() << "Wine's WinHTTP does not decode gzip (Windows does)";
  const std::string text(200000, 'q');
  Server server([&](const Request& r, Exchange& e) {
    // A client that does not offer gzip gets a 406, so that failure shows in the status and is not
    // mistaken for a decoding error.
    if (r.header("Accept-Encoding").find("gzip") == std::string::npos) {
      e.reply(406, "gzip not offered");
    } else {
      e.reply(200, httptest::gzipStored(text), "Content-Encoding: gzip\r\n");
    }
  });

  const auto reply = httpFetch(get(server.url("/")), CancelSignal::make());

  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, text);
}

TEST(Fetch, NoListenerIsAnError) {
  // The server lives only in the inner scope, to obtain a port number; it is gone before the fetch
  // connects.
  int port;
  { Server gone([](const Request&, Exchange&) {}); port = gone.port(); }
  const auto reply =
      httpFetch(get("http://127.0.0.1:" + std::to_string(port) + "/"), CancelSignal::make());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::Transport);
  EXPECT_NE(reply.error().text, "");
}

// A request that the server holds: the test sees it arrive, then acts.
struct HeldRequest {
  // The gates stand before the server because members are destroyed in reverse order: the server,
  // whose handler uses them through this, has to go first.
  Gate arrived;
  Gate clientClosed;
  Server server{[this](const Request&, Exchange& e) {
    arrived.open();
    // If the wait gives up without seeing the client close, the gate stays shut and the test that
    // waits on it fails.
    if (e.waitClientClosed()) clientClosed.open();
  }};
};

TEST(FetchCancel, FiringWhilePendingEndsTheCallAndTheConnection) {
  HeldRequest held;
  auto signal = CancelSignal::make();
  auto pending = fetchInBackground(get(held.server.url("/api/engine/analyse")), signal);
  // Firing before the request has arrived could end the call with nothing sent, which is the case
  // of AlreadyFiredSignalSendsNothing.
  ASSERT_TRUE(held.arrived.wait());

  signal->fire();

  // The bounded wait comes before get(), which would block without limit if the signal did not end
  // the call.
  ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready);
  const auto reply = pending.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::Cancelled);
  EXPECT_EQ(reply.error().text, "the request was cancelled");
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineKeepsConnection;
  EXPECT_TRUE(held.clientClosed.wait());
}

TEST(FetchCancel, FiringTheParentEndsAChildBoundCall) {
  HeldRequest held;
  auto search = CancelSignal::make();
  // The child's own deadline is an hour away, so only the parent can end this call, and the kind
  // must be Cancelled, not DeadlinePassed.
  auto pending = fetchInBackground(get(held.server.url("/")), search->child(1h));
  ASSERT_TRUE(held.arrived.wait());

  search->fire();

  ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready);
  const auto reply = pending.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::Cancelled);
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineKeepsConnection;
  EXPECT_TRUE(held.clientClosed.wait());
}

TEST(FetchCancel, PassingDeadlineEndsTheCall) {
  HeldRequest held;
  auto search = CancelSignal::make();
  auto pending = fetchInBackground(get(held.server.url("/")), search->child(200ms));

  ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready);
  const auto reply = pending.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::DeadlinePassed);
  EXPECT_EQ(reply.error().text, "the request timed out");
  // A deadline does not travel upwards: the parent stays unfired, so one slow request does not
  // cancel the search it belongs to.
  EXPECT_FALSE(search->fired());
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineKeepsConnection;
  EXPECT_TRUE(held.clientClosed.wait());
}

TEST(FetchCancel, AlreadyFiredSignalSendsNothing) {
  Server server([](const Request&, Exchange& e) { e.reply(200, "{}"); });
  auto signal = CancelSignal::make();
  signal->fire();

  const auto reply = httpFetch(get(server.url("/")), signal);

  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::Cancelled);
  // Counting connections is stricter than counting requests: the client must not even connect.
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST(FetchCancel, FiringAfterTheStatusReturnsWhatWasRead) {
  Gate clientClosed;
  Server server([&](const Request&, Exchange& e) {
    // The header promises 100 bytes and only 10 follow, so the fetch has a status and part of a
    // body but remains pending.
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    if (e.waitClientClosed()) clientClosed.open();
  });
  // Declared before pending, so that it outlives the call that was given its starter.
  httptest::WatchedHops hops;
  auto signal = CancelSignal::make();
  auto pending = fetchInBackground(get(server.url("/")), signal, hops.starter());
  // The bytes must have reached the client, not just have left the server. A signal fired before
  // the status is read would give a Cancelled error in place of a reply.
  ASSERT_TRUE(hops.waitForBytes(10));

  signal->fire();

  ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready);
  const auto reply = pending.get();
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "0123456789");
  ASSERT_TRUE(reply->cutShort);
  EXPECT_EQ(reply->cutShort->kind, Kind::Cancelled);
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineKeepsConnection;
  EXPECT_TRUE(clientClosed.wait());
}

TEST(Fetch, BrokenConnectionAfterTheStatusReturnsWhatWasRead) {
  Server server([](const Request&, Exchange& e) {
    // Only 7 of the 100 promised bytes are sent. As the status came first, they are returned and
    // the loss is not a Transport error.
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    e.close();
  });

  const auto reply = httpFetch(get(server.url("/")), CancelSignal::make());

  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "partial");
}

TEST(Fetch, BodyBeyondTheLimitIsCutThereAndTheConnectionClosed) {
  Gate clientClosed;
  Server server([&](const Request&, Exchange& e) {
    // Without a Content-Length the body ends only when the connection does, so the client cannot
    // tell the size in advance and has to apply the limit while it reads.
    e.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    const std::string piece(1 << 20, 'x');
    for (std::size_t sent = 0; sent < 4 * platform::kMaxFetchBody; sent += piece.size()) e.send(piece);
    if (e.waitClientClosed()) clientClosed.open();
    e.close();
  });

  const auto reply = httpFetch(get(server.url("/")), CancelSignal::make());

  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  // Exactly the limit: a read that crosses it is trimmed, neither kept whole nor dropped.
  EXPECT_EQ(reply->body.size(), platform::kMaxFetchBody);
  EXPECT_EQ(reply->body.find_first_not_of('x'), std::string::npos);
  ASSERT_TRUE(reply->cutShort);
  EXPECT_EQ(reply->cutShort->kind, Kind::TooLarge);
  // The unread rest of the body would stand before any later reply, so this connection cannot be
  // kept.
  EXPECT_TRUE(clientClosed.wait());
}

TEST(Fetch, ReusesOneConnectionAcrossThreads) {
  Server server([](const Request&, Exchange& e) { e.reply(200, "{}"); });
  // Each thread is joined before the next starts, so no two calls overlap and one connection can
  // serve all three. Connections kept per thread would make the count 3.
  for (int i = 0; i < 3; ++i) {
    std::thread caller([&] {
      const auto reply = httpFetch(get(server.url("/api/engine/me")), CancelSignal::make());
      // A failed ASSERT returns from the lambda only; the loop and the checks after it still run.
      ASSERT_TRUE(reply) << reply.error().text;
      EXPECT_EQ(reply->status, 200);
    });
    caller.join();
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST(Fetch, TakesTheProxyFromTheEnvironment) {
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineNoRequestProxy;
  Server proxy([](const Request&, Exchange& e) { e.reply(200, "via proxy"); });
  const auto reply = [&] {
    // Set inside the lambda, so the variable object lives just as long as the fetch.
    const httptest::ScopedVariable variable("http_proxy", proxy.url(""));
    return httpFetch(get("http://service.invalid/api/engine/me"), CancelSignal::make());
  }();

  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->body, "via proxy");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy is sent the whole URL as the target, where a direct request carries only the path. The
  // .invalid name is reserved never to resolve, so the reply can come only through the proxy.
  EXPECT_EQ(requests[0].target, "http://service.invalid/api/engine/me");
}

// A request to this machine never goes through a proxy, whichever variable
// names one: the proxy would see the request and its key.
TEST(Fetch, NeverTakesAProxyToLoopback) {
  // The two servers answer with different bodies, so the body tells which route a request took.
  Server proxy([](const Request&, Exchange& e) { e.reply(200, "via proxy"); });
  Server service([](const Request&, Exchange& e) { e.reply(200, "direct"); });
  const std::string port = std::to_string(service.port());
  const struct {
    const char* variable;
    std::string url;
  } cases[] = {
      {"http_proxy", "http://127.0.0.1:" + port + "/api/engine/me"},
      {"all_proxy", "http://127.0.0.1:" + port + "/api/engine/me"},
      {"ALL_PROXY", "http://127.0.0.1:" + port + "/api/engine/me"},
      {"http_proxy", "http://localhost:" + port + "/api/engine/me"},
      {"all_proxy", "http://LOCALHOST:" + port + "/api/engine/me"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " " + c.url);
    // Made anew in each round, so a case is tested with its own variable; the LOCALHOST case shows
    // that letter case in the host does not matter.
    const httptest::ScopedVariable variable(c.variable, proxy.url(""));
    const auto reply = httpFetch(get(c.url), CancelSignal::make());
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->body, "direct");
  }
  EXPECT_EQ(proxy.connectionsAccepted(), 0);
  EXPECT_EQ(service.requests().size(), std::size(cases));
}

}  // namespace
