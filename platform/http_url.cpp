/*
 * Turns URL text into an HttpUrl, and a redirect's Location into the next HttpUrl. Both ways end
 * in parseHttpUrl: resolveHttpUrl puts the base and the reference together as text and parses the
 * result again, so a redirect passes the same checks as a first URL. The helpers work on string
 * views and share no state. Failures come back as values of kind Refused, with fixed texts that
 * repeat nothing of the URL.
 */
#include "platform/http_url.h"

#include <algorithm>
#include <charconv>

#include "core/ascii_case.h"

namespace platform {
namespace {

using Kind = HttpError::Kind;

HttpError refused(std::string text) { return {Kind::Refused, std::move(text)}; }

using core::lowerAscii;
using core::startsWithIgnoringAsciiCase;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f'); }
bool isNameChar(char c) { return isAlpha(c) || isDigit(c) || c == '.' || c == '-' || c == '_'; }

// Judges the characters, not the structure. Brackets need a colon inside, so "[::1]" passes and
// "[abc]" fails; a zone such as "%eth0" is refused because of its "%".
bool isHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const auto inside = host.substr(1, host.size() - 2);
    return inside.find(':') != std::string_view::npos &&
           std::all_of(inside.begin(), inside.end(), [](char c) { return isHex(c) || c == ':' || c == '.'; });
  }
  return !host.empty() && std::all_of(host.begin(), host.end(), isNameChar);
}

unsigned defaultPort(bool secure) { return secure ? 443 : 80; }

// The path and the query ("?..." or empty) of a target.
std::pair<std::string_view, std::string_view> splitTarget(std::string_view target) {
  // The "?" stays with the query, so the two parts joined give the target back: "/a?b=1" splits
  // into "/a" and "?b=1".
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question)};
}

void dropLastSegment(std::string& path) {
  const auto slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

// Moves one segment at a time, with its leading slash, from `in` to `out`; a ".." takes the last
// one off again. For "/a/b/../c", `out` grows to "/a/b", shrinks to "/a" and ends as "/a/c".
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      // Leaves the slash that begins the next segment. At the root `out` is already empty and
      // stays so: "/../../x" gives "/x".
      in.remove_prefix(3);
      dropLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      dropLastSegment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1 to skip the segment's own leading slash.
      const auto next = in.find('/', 1);
      const auto length = next == std::string_view::npos ? in.size() : next;
      out += in.substr(0, length);
      in.remove_prefix(length);
    }
  }
  return out;
}

// Whether `reference` begins with a scheme and its colon.
bool hasScheme(std::string_view reference) {
  // A slash or "?" before the colon rules a scheme out, so "a/b:c" is a relative path.
  // "host:8080/x" does count as having one, and parseHttpUrl then refuses it.
  const auto colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(reference[0])) return false;
  return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// Blanks and bytes beyond ASCII as %XX, the way they travel in a request
// line; everything else as it stands.
std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative, miss the test
    // and give a wrong index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    // "%" is left alone, so text that is already encoded is not encoded twice. Control characters
    // stay too, for parseHttpUrl to refuse.
    if (byte == ' ' || byte >= 0x80) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string HttpUrl::origin() const { return std::string(scheme()) + "://" + host + ":" + std::to_string(port); }

std::string HttpUrl::text() const {
  std::string out(scheme());
  out += "://";
  out += host;
  if (port != defaultPort(secure)) {
    out += ':';
    out += std::to_string(port);
  }
  out += target;
  return out;
}

HttpResult<HttpUrl> parseHttpUrl(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7f;
      })) {
    return refused("URL contains a blank or a control character");
  }
  HttpUrl url;
  if (startsWithIgnoringAsciiCase(text, "https://")) {
    url.secure = true;
    text.remove_prefix(8);
  } else if (startsWithIgnoringAsciiCase(text, "http://")) {
    text.remove_prefix(7);
  } else {
    // Without a scheme the transport would guess one; a typo in the base URL
    // must fail instead of going somewhere unintended.
    return refused("URL must begin with http:// or https://");
  }
  // With no delimiter the end is the text's size, not npos, which would make the later
  // substr(authorityEnd) throw.
  const auto authorityEnd = std::min(text.find_first_of("/?#"), text.size());
  const std::string_view authority = text.substr(0, authorityEnd);
  // Parsers differ on where a host behind a user part ends; credentials
  // travel in headers, never in the URL.
  if (authority.find('@') != std::string_view::npos) return refused("URL must not contain a user name or password");
  const auto bracketEnd = authority.rfind(']');
  auto colon = authority.rfind(':');
  // A colon before the closing bracket belongs to the IPv6 address: "[::1]" has no port,
  // "[::1]:8080" has one.
  if (colon != std::string_view::npos && bracketEnd != std::string_view::npos && colon < bracketEnd) {
    colon = std::string_view::npos;
  }
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return refused("URL has no host");
  if (!isHost(host)) return refused("URL host is neither a host name nor an IP address");
  url.host = lowerAscii(host);
  url.port = defaultPort(url.secure);
  // A colon with nothing after it keeps the default port.
  if (colon != std::string_view::npos && colon + 1 < authority.size()) {
    const std::string_view port = authority.substr(colon + 1);
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), url.port);
    // from_chars stops at the first non-digit, so "80a" fails the end test; "70000" is read whole
    // and fails the range test.
    if (ec != std::errc() || end != port.data() + port.size() || url.port == 0 || url.port > 65535 ||
        !isDigit(port.front())) {
      return refused("URL port is not a number from 1 to 65535");
    }
  }
  const std::string_view rest = text.substr(authorityEnd);
  const std::string_view target = rest.substr(0, rest.find('#'));
  if (target.empty() || target.front() != '/') url.target = '/';
  url.target += target;
  return url;
}

HttpResult<HttpUrl> resolveHttpUrl(const HttpUrl& base, std::string_view location) {
  const std::string reference = percentEncoded(location.substr(0, location.find('#')));
  if (hasScheme(reference)) return parseHttpUrl(reference);
  // Must come before the absolute-path case below, which would take "//b/x" for a path on the
  // base's host.
  if (reference.starts_with("//")) return parseHttpUrl(base.scheme() + (":" + reference));

  const auto [basePath, baseQuery] = splitTarget(base.target);
  const auto [path, query] = splitTarget(reference);
  std::string target;
  if (path.empty()) {
    // An empty path keeps the base's path, and its query too unless the reference has a "?". From
    // "/a?x=1", "?y=2" leads to "/a?y=2".
    target = std::string(basePath) + std::string(reference.find('?') == std::string::npos ? baseQuery : query);
  } else if (path.front() == '/') {
    target = removeDotSegments(path) + std::string(query);
  } else {
    // Everything up to the last slash: "c" against "/a/b" becomes "/a/c". Only the path loses dot
    // segments; the query is added afterwards, untouched.
    const std::string directory(basePath.substr(0, basePath.rfind('/') + 1));
    target = removeDotSegments(directory + std::string(path)) + std::string(query);
  }
  HttpUrl next = base;
  next.target = std::move(target);
  return parseHttpUrl(next.text());
}

}  // namespace platform
