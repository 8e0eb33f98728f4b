// The checks the HTTP client core makes before a request leaves the program:
// GET or POST, an http or https URL it can read, and no header that could
// split the request.
#pragma once

#include "platform/http.h"
#include "platform/http_url.h"

namespace platform {

// The request's URL, or why the request must not be sent (kind Refused). The
// text never holds a header value, since that may be the API key.
HttpResult<HttpUrl> checkRequest(const HttpRequest& request);

}  // namespace platform
