// The checks every HTTP backend makes before a request leaves the program:
// only http and https URLs, and no header that could split the request.
#pragma once

#include <string>

#include "platform/http.h"

namespace platform {

// Why `request` must not be sent, or empty when it may be. The text never
// holds a header value, since that may be the API key.
std::string checkRequest(const HttpRequest& request);

}  // namespace platform
