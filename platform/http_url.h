// http and https URLs as the HTTP client core reads them. The core parses
// every URL it sends to once, strictly, and hands the backend the URL as it
// rebuilt it, so that the host it chose a proxy for and compared with the
// first request's is the host the backend connects to.
#pragma once

#include <string>
#include <string_view>

#include "platform/http_error.h"

namespace platform {

struct HttpUrl {
  bool secure = false;  // https
  std::string host;     // lower case; an IPv6 address in brackets
  unsigned port = 0;    // the one given, or 80 or 443
  std::string target;   // path and query, beginning with "/"; no fragment

  const char* scheme() const { return secure ? "https" : "http"; }
  // Scheme, host and port: requests carry their credentials only to the
  // origin they were first sent to.
  std::string origin() const;
  std::string text() const;
};

// `text` as an absolute http or https URL. Refused (kind Refused): another
// scheme, a blank or a control character anywhere, a user name or password,
// a host that is not a name of letters, digits, dots, hyphens and
// underscores or a bracketed IPv6 address, a port outside 1 to 65535.
HttpResult<HttpUrl> parseHttpUrl(std::string_view text);

// Where a redirect's Location leads, resolved against the URL that answered
// with it: absolute, scheme-relative, absolute-path or relative, dot
// segments removed, fragment dropped, blanks and bytes beyond ASCII
// percent-encoded. A result that parseHttpUrl refuses is refused alike.
HttpResult<HttpUrl> resolveHttpUrl(const HttpUrl& base, std::string_view location);

}  // namespace platform
