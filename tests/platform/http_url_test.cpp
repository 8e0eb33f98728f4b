#include "platform/http_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::parseHttpUrl;
using platform::resolveHttpUrl;

TEST(HttpUrl, ReadsTheAddressAndRebuildsIt) {
  const struct {
    const char* url;
    const char* origin;
    const char* target;
    const char* text;  // what the backend is given
  } cases[] = {
      {"https://api.quorvik.com/api/engine/me", "https://api.quorvik.com:443", "/api/engine/me",
       "https://api.quorvik.com/api/engine/me"},
      {"HTTP://LocalHost:8080/x?y=1#frag", "http://localhost:8080", "/x?y=1", "http://localhost:8080/x?y=1"},
      {"http://127.0.0.1:80/", "http://127.0.0.1:80", "/", "http://127.0.0.1/"},
      {"https://h.example:8443", "https://h.example:8443", "/", "https://h.example:8443/"},
      {"http://h.example?q", "http://h.example:80", "/?q", "http://h.example/?q"},
      {"http://h.example:/p", "http://h.example:80", "/p", "http://h.example/p"},
      {"http://[::1]:9000/a", "http://[::1]:9000", "/a", "http://[::1]:9000/a"},
      {"http://my_host.local/p%20q", "http://my_host.local:80", "/p%20q", "http://my_host.local/p%20q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = parseHttpUrl(c.url);
    ASSERT_TRUE(url) << url.error().text;
    EXPECT_EQ(url->origin(), c.origin);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->text(), c.text);
  }
}

TEST(HttpUrl, RefusesWhatTheBackendsCouldReadDifferently) {
  const struct {
    const char* url;
    const char* why;
  } cases[] = {
      {"", "URL must begin with http:// or https://"},
      {"ftp://h.example/", "URL must begin with http:// or https://"},
      {"//h.example/", "URL must begin with http:// or https://"},
      {"http:/h.example/", "URL must begin with http:// or https://"},
      {"http://h.example/a b", "URL contains a blank or a control character"},
      {"http://h.example/\r\nX: 1", "URL contains a blank or a control character"},
      {"http://user:secret@h.example/", "URL must not contain a user name or password"},
      {"http://h.example@127.0.0.1/", "URL must not contain a user name or password"},
      {"http:///path", "URL has no host"},
      {"http://:80/", "URL has no host"},
      {"http://h.example\\@evil.example/", "URL must not contain a user name or password"},
      {"http://h.example\\evil.example/", "URL host is neither a host name nor an IP address"},
      {"http://h%2eexample/", "URL host is neither a host name nor an IP address"},
      {"http://h\xc3\xa9.example/", "URL host is neither a host name nor an IP address"},
      {"http://[::1/", "URL host is neither a host name nor an IP address"},
      {"http://[fe80::1%25eth0]/", "URL host is neither a host name nor an IP address"},
      {"http://h.example:0/", "URL port is not a number from 1 to 65535"},
      {"http://h.example:65536/", "URL port is not a number from 1 to 65535"},
      {"http://h.example:+80/", "URL port is not a number from 1 to 65535"},
      {"http://h.example:8o/", "URL port is not a number from 1 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = parseHttpUrl(c.url);
    ASSERT_FALSE(url) << url->text();
    EXPECT_EQ(url.error().kind, platform::HttpError::Kind::Refused);
    EXPECT_EQ(url.error().text, c.why);
  }
}

// A redirect's Location against "http://a.example/b/c/d;p?q" (the base of
// the reference resolution examples of RFC 3986).
TEST(HttpUrl, ResolvesALocationAgainstTheUrlThatAnswered) {
  const auto base = parseHttpUrl("http://a.example/b/c/d;p?q");
  ASSERT_TRUE(base);
  const struct {
    const char* location;
    const char* resolved;
  } cases[] = {
      {"g", "http://a.example/b/c/g"},
      {"./g", "http://a.example/b/c/g"},
      {"g/", "http://a.example/b/c/g/"},
      {"/g", "http://a.example/g"},
      {"//other.example/g", "http://other.example/g"},
      {"?y", "http://a.example/b/c/d;p?y"},
      {"g?y", "http://a.example/b/c/g?y"},
      {"#s", "http://a.example/b/c/d;p?q"},
      {"g#s", "http://a.example/b/c/g"},
      {"", "http://a.example/b/c/d;p?q"},
      {".", "http://a.example/b/c/"},
      {"..", "http://a.example/b/"},
      {"../g", "http://a.example/b/g"},
      {"../../../g", "http://a.example/g"},
      {"/./g", "http://a.example/g"},
      {"/a/../../g", "http://a.example/g"},
      {"g/../h", "http://a.example/b/c/h"},
      {"https://secure.example:8443/x", "https://secure.example:8443/x"},
      {"HTTP://A.EXAMPLE:80/x", "http://a.example/x"},
      {"/with space/\xc3\xa9", "http://a.example/with%20space/%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const auto next = resolveHttpUrl(*base, c.location);
    ASSERT_TRUE(next) << next.error().text;
    EXPECT_EQ(next->text(), c.resolved);
  }
}

TEST(HttpUrl, ALocationElsewhereThanHttpIsRefused) {
  const auto base = parseHttpUrl("https://a.example/b");
  ASSERT_TRUE(base);
  for (const char* location : {"file:///etc/passwd", "ftp://a.example/x", "javascript:alert(1)",
                               "http://user@a.example/", "/a\r\nX-Injected: 1", "//:80/"}) {
    SCOPED_TRACE(location);
    const auto next = resolveHttpUrl(*base, location);
    ASSERT_FALSE(next) << next->text();
    EXPECT_EQ(next.error().kind, platform::HttpError::Kind::Refused);
  }
}

}  // namespace
