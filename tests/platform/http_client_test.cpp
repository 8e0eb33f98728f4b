// The client core's decisions, over a backend whose replies the test
// scripts: what each hop is sent, where redirects lead, which proxy each hop
// takes, and how failures come back.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http_test_support.h"

namespace {

using platform::CancelSignal;
using platform::HopRequest;
using platform::HopStart;
using platform::HopState;
using platform::HttpError;
using platform::HttpHop;
using platform::HttpStream;
using Kind = HttpError::Kind;

struct Scripted {
  long status = 200;
  std::string location;
  std::string body;
  bool ends = true;     // else the body fails after what was sent
  std::string failure;  // the backend's text of a failure
  std::optional<bool> reused;  // the hop's connection was kept from an earlier one
  HopState::Loss loss = HopState::Loss::Unknown;  // of a failure
};

Scripted reply(long status, std::string body = {}) { return {status, {}, std::move(body), true, {}, {}}; }
Scripted redirect(long status, std::string location) { return {status, std::move(location), {}, true, {}, {}}; }
Scripted failing(std::string failure) { return {0, {}, {}, false, std::move(failure), {}}; }
// The kept connection the hop was given had been closed: nothing was written.
Scripted foundClosed() { return {0, {}, {}, false, "closed", {}, HopState::Loss::Unsent}; }
// The kept connection closed after the request was written, before any reply.
Scripted unanswered() { return {0, {}, {}, false, "closed before any reply", {}, HopState::Loss::Unanswered}; }

class FakeHop final : public HttpHop {
 public:
  explicit FakeHop(std::size_t pauseAbove) : state_(std::make_shared<HopState>(pauseAbove)) {}
  const std::shared_ptr<HopState>& state() const override { return state_; }
  void resume() override {}
  void abandon() override {}

 private:
  std::shared_ptr<HopState> state_;
};

// Answers the n-th hop with the n-th scripted reply and records every hop.
class FakeBackend {
 public:
  explicit FakeBackend(std::vector<Scripted> replies) : replies_(std::move(replies)) {}

  platform::HopStarter starter() {
    return [this](const HopRequest& request) -> HopStart {
      sent.push_back(request);
      const Scripted& r = replies_.at(sent.size() - 1);
      auto hop = std::make_unique<FakeHop>(request.pauseAbove);
      HopState& state = *hop->state();
      if (r.status != 0) state.setHead(r.status, r.location, r.reused);
      state.append(r.body);
      if (r.ends) {
        state.end();
      } else if (r.loss == HopState::Loss::Unsent) {
        state.failUnsent(r.failure);
      } else if (r.loss == HopState::Loss::Unanswered) {
        state.failUnanswered(r.failure);
      } else {
        state.fail(r.failure);
      }
      return std::unique_ptr<HttpHop>(std::move(hop));
    };
  }

  std::vector<HopRequest> sent;

 private:
  std::vector<Scripted> replies_;
};

platform::HttpRequest analysePost(std::string url) {
  return httptest::post(std::move(url), R"({"fen":"x"})",
                        {{"Authorization", "Bearer k"}, {"Accept", "application/json"},
                         {"Content-Type", "application/json"}});
}

bool hasHeader(const HopRequest& hop, const std::string& name) {
  for (const auto& header : hop.headers) {
    if (header.first == name) return true;
  }
  return false;
}

struct RedirectCase {
  const char* name;
  long status;
  const char* location;
  const char* method;       // of the second hop
  bool keepsBody;           // and Content-Type
  const char* url;          // of the second hop
  bool keepsAuthorization;
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class RedirectFollowing : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectFollowing, SendsTheNextHopAsTheRulesSay) {
  const RedirectCase& c = GetParam();
  FakeBackend backend({redirect(c.status, c.location), reply(200, "done")});

  const auto result =
      platform::fetchOver(backend.starter(), analysePost("https://api.example/api/engine/analyse"), CancelSignal::make());

  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->body, "done");
  ASSERT_EQ(backend.sent.size(), 2u);
  const HopRequest& next = backend.sent[1];
  EXPECT_EQ(next.method, c.method);
  EXPECT_EQ(next.url.text(), c.url);
  EXPECT_EQ(next.body.empty(), !c.keepsBody);
  EXPECT_EQ(hasHeader(next, "Content-Type"), c.keepsBody);
  EXPECT_EQ(hasHeader(next, "Authorization"), c.keepsAuthorization);
  EXPECT_TRUE(hasHeader(next, "Accept"));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RedirectFollowing,
    ::testing::Values(
        RedirectCase{"moved_permanently_turns_post_into_get", 301, "/v2", "GET", false, "https://api.example/v2", true},
        RedirectCase{"found_turns_post_into_get", 302, "/v2", "GET", false, "https://api.example/v2", true},
        RedirectCase{"see_other_turns_post_into_get", 303, "/v2", "GET", false, "https://api.example/v2", true},
        RedirectCase{"temporary_repeats_the_post", 307, "/v2", "POST", true, "https://api.example/v2", true},
        RedirectCase{"permanent_repeats_the_post", 308, "v2", "POST", true, "https://api.example/api/engine/v2", true},
        RedirectCase{"blanks_around_the_location", 307, " \t/v2 ", "POST", true, "https://api.example/v2", true},
        RedirectCase{"default_port_written_out_is_the_same_origin", 307, "https://API.example:443/x", "POST", true,
                     "https://api.example/x", true},
        RedirectCase{"other_host", 307, "https://other.example/x", "POST", true, "https://other.example/x", false},
        RedirectCase{"other_port", 307, "https://api.example:8443/x", "POST", true, "https://api.example:8443/x",
                     false},
        RedirectCase{"other_scheme", 307, "http://api.example/x", "POST", true, "http://api.example/x", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedirectFollowing, CredentialsComeBackWithTheFirstOrigin) {
  FakeBackend backend({redirect(307, "https://other.example/a"), redirect(307, "https://api.example/b"),
                       reply(200)});
  ASSERT_TRUE(platform::fetchOver(backend.starter(), analysePost("https://api.example/"), CancelSignal::make()));
  ASSERT_EQ(backend.sent.size(), 3u);
  EXPECT_TRUE(hasHeader(backend.sent[0], "Authorization"));
  EXPECT_FALSE(hasHeader(backend.sent[1], "Authorization"));
  EXPECT_TRUE(hasHeader(backend.sent[2], "Authorization"));
}

TEST(RedirectFollowing, OnlyRedirectStatusesWithALocationAreFollowed) {
  for (const Scripted& answer :
       {redirect(300, "/a"), redirect(304, "/a"), redirect(305, "/a"), redirect(302, ""), redirect(302, " ")}) {
    SCOPED_TRACE(answer.status);
    FakeBackend backend({answer});
    const auto result =
        platform::fetchOver(backend.starter(), httptest::get("http://api.example/"), CancelSignal::make());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->status, answer.status);
    EXPECT_EQ(backend.sent.size(), 1u);
  }
}

TEST(RedirectFollowing, StreamsFollowThemToo) {
  FakeBackend backend({redirect(307, "/elsewhere"), reply(200, "data: x\n")});
  auto opened = platform::openStreamOver(backend.starter(), analysePost("http://api.example/api/engine/stream"),
                                         CancelSignal::make());
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ((*opened)->status(), 200);
  ASSERT_EQ(backend.sent.size(), 2u);
  EXPECT_EQ(backend.sent[1].url.target, "/elsewhere");
  EXPECT_EQ(backend.sent[1].method, "POST");
}

TEST(ConnectionReuse, IsTheFinalHopsAsTheBackendSaidIt) {
  for (const std::optional<bool> reused : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    const auto script = [&] {
      Scripted first = redirect(302, "/elsewhere");
      first.reused = !reused.value_or(false);
      Scripted last = reply(200, "data: x\n");
      last.reused = reused;
      return std::vector<Scripted>{first, last};
    };
    FakeBackend fetching(script());
    const auto fetched = platform::fetchOver(fetching.starter(), httptest::get("http://api.example/api/engine/me"),
                                             CancelSignal::make());
    ASSERT_TRUE(fetched) << fetched.error().text;
    EXPECT_EQ(fetched->connectionReused, reused);

    FakeBackend streaming(script());
    const auto opened = platform::openStreamOver(
        streaming.starter(), analysePost("http://api.example/api/engine/stream"), CancelSignal::make());
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ((*opened)->connectionReused(), reused);
  }
}

TEST(HopLimits, AreTheCoresOwn) {
  FakeBackend backend({reply(200), reply(200)});
  ASSERT_TRUE(platform::fetchOver(backend.starter(), httptest::get("http://api.example/"), CancelSignal::make()));
  ASSERT_TRUE(platform::openStreamOver(backend.starter(), httptest::get("http://api.example/"), CancelSignal::make()));
  ASSERT_EQ(backend.sent.size(), 2u);
  EXPECT_EQ(backend.sent[0].connectLimit, std::chrono::seconds(30));
  EXPECT_EQ(backend.sent[0].pauseAbove, platform::kMaxFetchBody);
  EXPECT_EQ(backend.sent[1].pauseAbove, std::size_t{1} << 20);
}

// Each hop takes the proxy its own host calls for: a redirect to this
// machine leaves the proxy behind.
TEST(HopProxy, IsChosenForEveryHop) {
  const httptest::ScopedVariable http("http_proxy", "http://proxy.example:3128");
  const httptest::ScopedVariable https("https_proxy", "secure-proxy.example:8080");
  FakeBackend backend({redirect(302, "https://api.example/b"), redirect(302, "http://127.0.0.1:9/c"), reply(200)});

  ASSERT_TRUE(platform::fetchOver(backend.starter(), httptest::get("http://api.example/a"), CancelSignal::make()));

  ASSERT_EQ(backend.sent.size(), 3u);
  EXPECT_EQ(backend.sent[0].proxy, "proxy.example:3128");
  EXPECT_EQ(backend.sent[1].proxy, "secure-proxy.example:8080");
  EXPECT_EQ(backend.sent[2].proxy, "");
}

TEST(HopProxy, AnUnusableOneSendsNothing) {
  const httptest::ScopedVariable https("https_proxy", "socks5://user:secret@proxy.example:1080");
  FakeBackend backend({reply(200)});

  const auto result = platform::fetchOver(backend.starter(), httptest::get("https://api.example/"), CancelSignal::make());

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::ProxyUnusable);
  EXPECT_EQ(result.error().text, "https_proxy: proxy scheme socks5 is not supported, only http");
  EXPECT_TRUE(backend.sent.empty());
}

TEST(HopFailure, BeforeTheStatusIsAnErrorInTheBackendsWords) {
  const struct {
    Scripted answer;
    const char* text;
  } cases[] = {
      {failing("Could not resolve host: api.example"), "Could not resolve host: api.example"},
      {failing(""), "no reply"},
  };
  for (const auto& c : cases) {
    FakeBackend backend({c.answer, c.answer});
    const auto fetched = platform::fetchOver(backend.starter(), httptest::get("http://api.example/"), CancelSignal::make());
    const auto opened =
        platform::openStreamOver(backend.starter(), httptest::get("http://api.example/"), CancelSignal::make());
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind, Kind::Transport);
    EXPECT_EQ(fetched.error().text, c.text);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, c.text);
  }
}

TEST(HopFailure, AfterTheStatusCutsTheBodyShort) {
  FakeBackend backend({Scripted{200, {}, "{\"li", false, "Connection reset by peer", {}}});
  const auto result = platform::fetchOver(backend.starter(), httptest::get("http://api.example/"), CancelSignal::make());
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "{\"li");
  ASSERT_TRUE(result->cutShort);
  EXPECT_EQ(result->cutShort->kind, Kind::Transport);
  EXPECT_EQ(result->cutShort->text, "Connection reset by peer");
}

TEST(HopFailure, AfterTheStatusFailsTheStreamAfterItsBytes) {
  FakeBackend backend({Scripted{200, {}, "data: a\n", false, "Connection reset by peer", {}}});
  auto opened = platform::openStreamOver(backend.starter(), httptest::get("http://api.example/"), CancelSignal::make());
  ASSERT_TRUE(opened) << opened.error().text;
  std::string body;
  HttpError error;
  EXPECT_EQ((*opened)->read(body, error), HttpStream::Read::Data);
  EXPECT_EQ(body, "data: a\n");
  EXPECT_EQ((*opened)->read(body, error), HttpStream::Read::Failed);
  EXPECT_EQ(error.kind, Kind::Transport);
  EXPECT_EQ(error.text, "Connection reset by peer");
}

struct ResendCase {
  const char* name;
  bool post;
  std::vector<Scripted> hops;
  long status;       // of the result, or 0 for a failure
  std::size_t sent;  // hops started
};

void PrintTo(const ResendCase& c, std::ostream* out) { *out << c.name; }

class Resending : public ::testing::TestWithParam<ResendCase> {};

// A request whose kept connection turned out closed goes again, once, on a
// new connection, when nothing of it was written or when it is a GET; a
// POST that may have reached the service, which may have acted on it, never
// does, nor a request that failed otherwise.
TEST_P(Resending, OnlyWhatCannotBeActedOnTwiceGoesAgain) {
  const ResendCase& c = GetParam();
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "fetch");
    FakeBackend backend(c.hops);
    const auto request = c.post ? analysePost("http://api.example/api/engine/analyse")
                                : httptest::get("http://api.example/api/engine/me");
    long status = 0;
    if (stream) {
      const auto opened = platform::openStreamOver(backend.starter(), request, CancelSignal::make());
      if (opened) status = (*opened)->status();
    } else {
      const auto fetched = platform::fetchOver(backend.starter(), request, CancelSignal::make());
      if (fetched) status = fetched->status;
    }
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(backend.sent.size(), c.sent);
    EXPECT_FALSE(backend.sent[0].newConnection);
    for (std::size_t i = 1; i < backend.sent.size(); ++i) {
      EXPECT_TRUE(backend.sent[i].newConnection);
      EXPECT_EQ(backend.sent[i].method, backend.sent[0].method);
      EXPECT_EQ(backend.sent[i].body, backend.sent[0].body);
      EXPECT_EQ(backend.sent[i].url.text(), backend.sent[0].url.text());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Resending,
    ::testing::Values(
        ResendCase{"unsent_post_goes_again", true, {foundClosed(), reply(200)}, 200, 2},
        ResendCase{"unsent_get_goes_again", false, {foundClosed(), reply(200)}, 200, 2},
        ResendCase{"unanswered_get_goes_again", false, {unanswered(), reply(200)}, 200, 2},
        ResendCase{"unanswered_post_never_goes_again", true, {unanswered(), reply(200)}, 0, 1},
        ResendCase{"only_once", false, {unanswered(), foundClosed(), reply(200)}, 0, 2},
        ResendCase{"a_failure_of_the_new_connection_is_final", true, {foundClosed(), failing("reset")}, 0, 2},
        ResendCase{"any_other_failure_is_final", false, {failing("Empty reply from server"), reply(200)}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resending, AfterARedirectTheNextHopMayTakeAKeptConnection) {
  FakeBackend backend({foundClosed(), redirect(307, "/v2"), reply(200)});
  ASSERT_TRUE(platform::fetchOver(backend.starter(), analysePost("http://api.example/a"), CancelSignal::make()));
  ASSERT_EQ(backend.sent.size(), 3u);
  EXPECT_TRUE(backend.sent[1].newConnection);
  EXPECT_FALSE(backend.sent[2].newConnection);
}

TEST(HopFailure, ABackendThatCannotStartSaysWhy) {
  const platform::HopStarter unavailable = [](const HopRequest&) -> HopStart {
    return HttpError{Kind::ClientUnavailable, "cannot load the HTTP library: missing"};
  };
  const auto result = platform::fetchOver(unavailable, httptest::get("http://api.example/"), CancelSignal::make());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::ClientUnavailable);
  EXPECT_EQ(result.error().text, "cannot load the HTTP library: missing");
}

}  // namespace
