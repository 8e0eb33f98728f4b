#include "platform/http_request_check.h"

#include <algorithm>
#include <string_view>

namespace platform {
namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A header name is an HTTP token: anything else (a colon, a blank, a line
// break) would change how the header line is read.
bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

HttpError refused(std::string text) { return {HttpError::Kind::Refused, std::move(text)}; }

}  // namespace

HttpResult<HttpUrl> checkRequest(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "POST") return refused("unsupported HTTP method");
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
      return refused("invalid HTTP header name");
    }
    if (std::any_of(value.begin(), value.end(), isControl)) {
      return refused("HTTP header " + name + " has a control character in its value");
    }
  }
  return parseHttpUrl(request.url);
}

}  // namespace platform
