// Which proxy, if any, a request goes through, chosen from the usual proxy
// environment variables. Kept free of any transport so that every platform
// decides alike and the rules can be tested anywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_error.h"

namespace platform {

// The "host:port" of an HTTP proxy, empty for a direct connection; or, when
// the chosen proxy variable cannot be used, a ProxyUnusable error.
using ProxyChoice = HttpResult<std::string>;

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// For a request to `host` over `scheme` ("http" or "https", any letter case):
// NO_PROXY first (a comma-separated list of host names, domain suffixes,
// IPv4 ranges in CIDR form, or "*"), then HTTPS_PROXY or HTTP_PROXY by scheme,
// then ALL_PROXY. Each variable is read in lower case first, then upper case,
// except http_proxy, read in lower case only (on Windows, whose variable
// names ignore letter case, that still finds HTTP_PROXY); an empty one
// counts as unset. A proxy is "host", "host:port" or
// "http://host[:port]" (port 1080 when none is given). The error text never
// repeats the variable's value, which may hold a password.
// Requests to a loopback host (isLoopbackHost) never use a proxy.
ProxyChoice selectProxy(std::string_view scheme, std::string_view host, const EnvironmentLookup& environment);

// Whether `host` is this machine: "localhost" (any letter case, a trailing
// dot allowed), an IPv4 address in 127.0.0.0/8, or ::1 with or without
// brackets. Such a host is never reached through a proxy, which would see
// the request and its credentials.
bool isLoopbackHost(std::string_view host);

}  // namespace platform
