#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "http_test_support.h"
#include "loopback_server.h"
#include "platform/http.h"

namespace {

using loopback::Exchange;
using loopback::Request;
using loopback::Server;
using platform::CancelSignal;
using platform::httpFetch;
using platform::httpOpenStream;
using Headers = platform::HttpHeaders;
using Kind = platform::HttpError::Kind;

struct RejectedCase {
  const char* name;
  const char* method;
  std::string url;  // "@" stands for the server's host and port
  Headers headers;
};

void PrintTo(const RejectedCase& c, std::ostream* out) { *out << c.name; }

class RejectedRequest : public ::testing::TestWithParam<RejectedCase> {
 protected:
  Server server{[](const Request&, Exchange& e) { e.reply(200, "{}"); }};

  platform::HttpRequest request() const {
    const RejectedCase& c = GetParam();
    std::string url = c.url;
    if (const auto at = url.find('@'); at != std::string::npos) {
      url.replace(at, 1, "127.0.0.1:" + std::to_string(server.port()));
    }
    return {c.method, url, c.headers, "{}"};
  }
};

TEST_P(RejectedRequest, FailsWithoutConnectingAndKeepsValuesOutOfTheError) {
  const auto reply = httpFetch(request(), CancelSignal::make());
  const auto opened = httpOpenStream(request(), CancelSignal::make());

  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::Refused);
  EXPECT_NE(reply.error().text, "");
  EXPECT_EQ(reply.error().text.find("secret"), std::string::npos) << reply.error().text;
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Kind::Refused);
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RejectedRequest,
    ::testing::Values(
        RejectedCase{"no_scheme", "GET", "@/api/engine/me", {}},
        RejectedCase{"scheme_relative", "GET", "//@/api/engine/me", {}},
        RejectedCase{"ftp", "GET", "ftp://@/", {}},
        RejectedCase{"file", "GET", "file:///etc/hostname", {}},
        RejectedCase{"empty_url", "GET", "", {}},
        RejectedCase{"line_break_in_url", "GET", "http://@/me\r\nX-Injected: 1", {}},
        RejectedCase{"other_method", "PUT", "http://@/", {}},
        RejectedCase{"crlf_in_value", "POST", "http://@/",
                     {{"Authorization", "Bearer secret\r\nX-Injected: 1"}}},
        RejectedCase{"lf_in_value", "POST", "http://@/", {{"Authorization", "Bearer secret\nX: 1"}}},
        RejectedCase{"cr_in_value", "POST", "http://@/", {{"Authorization", "Bearer secret\r"}}},
        RejectedCase{"nul_in_value", "POST", "http://@/",
                     {{"Authorization", std::string("Bearer secret\0x", 15)}}},
        RejectedCase{"tab_in_value", "POST", "http://@/", {{"Accept", "text/plain\tsecret"}}},
        RejectedCase{"crlf_in_name", "POST", "http://@/", {{"X-A\r\nX-Injected", "secret"}}},
        RejectedCase{"blank_in_name", "POST", "http://@/", {{"Bad Name", "secret"}}},
        RejectedCase{"colon_in_name", "POST", "http://@/", {{"Bad:Name", "secret"}}},
        RejectedCase{"empty_name", "POST", "http://@/", {{"", "secret"}}},
        RejectedCase{"user_part", "GET", "http://user:secret@@/", {}},
        RejectedCase{"backslash_in_host", "GET", "http://@\\evil.example/", {}},
        RejectedCase{"port_out_of_range", "GET", "http://127.0.0.1:65536/", {}},
        RejectedCase{"no_host", "GET", "http:///api/engine/me", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestScheme, IsMatchedWithoutRegardToCase) {
  Server server([](const Request&, Exchange& e) { e.reply(200, "{}"); });
  const auto reply = httpFetch(
      {"GET", "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/", {}, {}}, CancelSignal::make());
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
}

TEST(RequestHeaders, EmptyValueIsSentAsEmpty) {
  Server server([](const Request&, Exchange& e) { e.reply(200, "{}"); });
  const auto reply = httpFetch({"GET", server.url("/"), {{"X-Empty", ""}}, {}}, CancelSignal::make());
  ASSERT_TRUE(reply) << reply.error().text;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].hasHeader("X-Empty"));
}

struct RedirectCase {
  const char* name;
  bool toOtherServer;
  const char* host;  // of the Location
  bool keepsAuthorization;
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class Redirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(Redirect, CarriesAuthorizationOnlyToTheSameOrigin) {
  const RedirectCase& c = GetParam();
  Server other([](const Request&, Exchange& e) { e.reply(200, "done"); });
  std::string location;
  Server first([&](const Request& r, Exchange& e) {
    if (r.target == "/start") {
      e.reply(302, "", "Location: " + location + "\r\n");
    } else {
      e.reply(200, "done");
    }
  });
  const Server& target = c.toOtherServer ? other : first;
  location = "http://" + std::string(c.host) + ":" + std::to_string(target.port()) + "/next";

  const auto reply = httpFetch(
      httptest::post(first.url("/start"), "{}", {{"Authorization", "Bearer k-123"}}),
      CancelSignal::make());

  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "done");
  const auto seen = target.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().target, "/next");
  EXPECT_EQ(seen.back().hasHeader("Authorization"), c.keepsAuthorization);
}

INSTANTIATE_TEST_SUITE_P(Targets, Redirect,
                         ::testing::Values(RedirectCase{"same_origin", false, "127.0.0.1", true},
                                           RedirectCase{"other_port", true, "127.0.0.1", false},
                                           RedirectCase{"other_host_name", false, "localhost", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RedirectLimits, ToAnotherSchemeIsRefused) {
  Server server([](const Request&, Exchange& e) {
    e.reply(302, "", "Location: file:///etc/hostname\r\n");
  });
  const auto reply = httpFetch(httptest::get(server.url("/")), CancelSignal::make());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::UnusableRedirect);
  EXPECT_EQ(reply.error().text,
            "redirected to an address that cannot be used: URL must begin with http:// or https://");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(RedirectLimits, EndlessLoopStopsAfterTenRedirects) {
  Server server([](const Request&, Exchange& e) { e.reply(302, "", "Location: /again\r\n"); });
  const auto reply = httpFetch(httptest::get(server.url("/")), CancelSignal::make());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::TooManyRedirects);
  EXPECT_EQ(reply.error().text, "Maximum (10) redirects followed");
  EXPECT_EQ(server.requests().size(), 11u);
}

}  // namespace
