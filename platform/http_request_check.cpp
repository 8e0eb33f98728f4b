#include "platform/http_request_check.h"

#include <algorithm>
#include <string_view>

namespace platform {
namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
  });
}

// A header name is an HTTP token: anything else (a colon, a blank, a line
// break) would change how the header line is read.
bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string checkRequest(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "POST") return "unsupported HTTP method";
  // Without a scheme the transport would guess one; a typo in the base URL
  // must fail instead of going somewhere unintended.
  if (!startsWithNoCase(request.url, "http://") && !startsWithNoCase(request.url, "https://")) {
    return "URL must begin with http:// or https://";
  }
  if (std::any_of(request.url.begin(), request.url.end(),
                  [](unsigned char c) { return isControl(c) || c == ' '; })) {
    return "URL contains a blank or a control character";
  }
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
      return "invalid HTTP header name";
    }
    if (std::any_of(value.begin(), value.end(), isControl)) {
      return "HTTP header " + name + " has a control character in its value";
    }
  }
  return {};
}

}  // namespace platform
