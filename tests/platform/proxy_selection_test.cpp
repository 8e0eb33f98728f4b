/*
 * Checks which proxy platform::selectProxy picks for a scheme and host under given environment
 * variables. The variables come from a map through a lookup callback, so the process's own
 * environment plays no part in the result. Three tables feed one parameterised test: how a
 * variable is picked and its value normalised, which hosts NO_PROXY exempts, and how loopback
 * hosts are treated. A separate test covers proxy values that must end in an error.
 */
#include "platform/proxy_selection.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Environment = std::map<std::string, std::string>;

// The map compares names exactly, so "http_proxy" and "HTTP_PROXY" are two variables, as the
// letter-case cases need. A missing name gives nullopt, while one set to "" gives an empty string,
// so both situations can be tested.
platform::ProxyChoice choose(const std::string& scheme, const std::string& host, const Environment& variables) {
  return platform::selectProxy(scheme, host, [&](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

// One row of the tables below. `what` is printed on failure, since GoogleTest by default names the
// instances only by their index.
struct Case {
  const char* what;
  const char* scheme;
  const char* host;
  Environment environment;
  const char* server;  // expected proxy, "" for a direct connection
};

// Empty because the cases share no set-up; TEST_P needs a fixture class that carries the parameter
// type.
class ProxySelection : public testing::TestWithParam<Case> {};

TEST_P(ProxySelection, ChoosesTheProxyOrADirectConnection) {
  const Case& c = GetParam();
  const auto choice = choose(c.scheme, c.host, c.environment);
  // Must be an ASSERT: after an error there is no value for the next line to read.
  ASSERT_TRUE(choice) << c.what << ": " << choice.error().text;
  EXPECT_EQ(*choice, c.server) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ProxySelection,
    testing::Values(
        Case{"no variables", "https", "api.example.com", {}, ""},
        Case{"https uses HTTPS_PROXY", "https", "api.example.com", {{"HTTPS_PROXY", "http://p.corp:3128"}}, "p.corp:3128"},
        Case{"scheme letter case does not matter", "HTTPS", "api.example.com", {{"https_proxy", "p:1"}}, "p:1"},
        Case{"http ignores HTTPS_PROXY", "http", "api.example.com", {{"HTTPS_PROXY", "p:1"}}, ""},
        Case{"http uses http_proxy", "http", "api.example.com", {{"http_proxy", "p:2"}}, "p:2"},
        // A server running programs for web requests sets HTTP_PROXY from a
        // request header.
        Case{"http ignores upper-case HTTP_PROXY", "http", "api.example.com", {{"HTTP_PROXY", "p:2"}}, ""},
        Case{"lower case wins over upper case", "https", "a.example", {{"https_proxy", "low:1"}, {"HTTPS_PROXY", "up:2"}}, "low:1"},
        Case{"an empty variable counts as unset", "https", "a.example", {{"https_proxy", ""}, {"HTTPS_PROXY", "up:2"}}, "up:2"},
        Case{"ALL_PROXY is the fallback", "https", "a.example", {{"ALL_PROXY", "all:9"}}, "all:9"},
        Case{"the scheme's own variable beats ALL_PROXY", "http", "a.example", {{"all_proxy", "all:9"}, {"http_proxy", "own:8"}}, "own:8"},
        Case{"port 1080 when none is given", "https", "a.example", {{"HTTPS_PROXY", "http://p.corp/"}}, "p.corp:1080"},
        Case{"an IPv6 proxy keeps its brackets", "https", "a.example", {{"HTTPS_PROXY", "[::1]:8080"}}, "[::1]:8080"},
        Case{"blanks around the value are dropped", "https", "a.example", {{"HTTPS_PROXY", " p:1 "}}, "p:1"}));

INSTANTIATE_TEST_SUITE_P(
    NoProxy, ProxySelection,
    testing::Values(
        Case{"exact host", "https", "api.example.com", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "api.example.com"}}, ""},
        Case{"domain suffix", "https", "api.example.com", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "example.com"}}, ""},
        Case{"leading dot", "https", "api.example.com", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", ".example.com"}}, ""},
        Case{"suffix must end at a dot", "https", "badexample.com", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "example.com"}}, "p:1"},
        Case{"letter case and trailing dot", "https", "API.Example.COM.", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "example.com"}}, ""},
        Case{"list with blanks", "https", "b.test", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "a.test , b.test"}}, ""},
        Case{"star bypasses everything", "https", "a.example", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "*"}}, ""},
        Case{"loopback range", "http", "127.0.0.1", {{"http_proxy", "p:1"}, {"NO_PROXY", "127.0.0.0/8"}}, ""},
        Case{"outside the range", "http", "10.1.2.3", {{"http_proxy", "p:1"}, {"NO_PROXY", "10.0.0.0/16"}}, "p:1"},
        Case{"a range never matches a name", "http", "ten.example", {{"http_proxy", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "p:1"},
        Case{"IPv6 host with brackets", "http", "[::1]", {{"http_proxy", "p:1"}, {"NO_PROXY", "::1"}}, ""},
        Case{"other hosts still use the proxy", "https", "api.example.com", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "localhost"}}, "p:1"}));

// Requests to this machine never go through a proxy, whatever the variables say.
INSTANTIATE_TEST_SUITE_P(
    Loopback, ProxySelection,
    testing::Values(
        Case{"IPv4 loopback", "http", "127.0.0.1", {{"http_proxy", "p:1"}}, ""},
        Case{"anywhere in 127.0.0.0/8", "https", "127.255.3.9", {{"HTTPS_PROXY", "p:1"}}, ""},
        Case{"localhost through ALL_PROXY", "http", "localhost", {{"all_proxy", "p:1"}}, ""},
        Case{"localhost in any letter case, trailing dot", "http", "LocalHost.", {{"http_proxy", "p:1"}}, ""},
        Case{"IPv6 loopback", "http", "::1", {{"http_proxy", "p:1"}}, ""},
        Case{"IPv6 loopback in brackets", "https", "[::1]", {{"https_proxy", "p:1"}}, ""},
        Case{"an unusable proxy does not matter", "http", "127.0.0.1", {{"http_proxy", "socks5://p:1"}}, ""},
        Case{"just outside 127.0.0.0/8", "http", "128.0.0.1", {{"http_proxy", "p:1"}}, "p:1"},
        Case{"a name that only begins like it", "http", "localhost.example", {{"http_proxy", "p:1"}}, "p:1"},
        Case{"a name that looks like an address", "http", "127.0.0.1.example", {{"http_proxy", "p:1"}}, "p:1"},
        Case{"another IPv6 address", "http", "[::2]", {{"http_proxy", "p:1"}}, "p:1"}));

// An error must name the variable to correct and what is wrong with it, yet leave out the
// password, as error texts may end up in front of others.
TEST(ProxySelectionErrors, UnusableProxiesAreErrorsThatNeverShowTheValue) {
  // `mentions` is matched with regard to case, so the "HTTPS_PROXY" in the text cannot satisfy
  // "https".
  const struct {
    const char* value;
    const char* mentions;
  } cases[] = {
      {"socks5://user:secret@p:1080", "socks5"},
      {"https://p:443", "https"},
      {"http://user:secret@p:3128", "password"},
      {"p:0", "port"},
      {"p:70000", "port"},
      {"p:12ab", "port"},
      {"http://:3128", "host"},
  };
  // Ports run from 1 to 65535, so 0 and 70000 fall just outside and well outside; "12ab" catches a
  // parser that stops after the 12.
  for (const auto& c : cases) {
    // The host must not be a loopback one, for which an unusable proxy is ignored.
    const auto choice = choose("https", "api.example.com", {{"HTTPS_PROXY", c.value}});
    ASSERT_FALSE(choice) << c.value;
    const platform::HttpError& error = choice.error();
    // The kind lets callers tell a bad proxy setting from other HTTP errors without reading the
    // text.
    EXPECT_EQ(error.kind, platform::HttpError::Kind::ProxyUnusable) << c.value;
    EXPECT_NE(error.text.find(c.mentions), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("HTTPS_PROXY"), std::string::npos) << error.text;
    EXPECT_EQ(error.text.find("secret"), std::string::npos) << error.text;
  }
}

}  // namespace
