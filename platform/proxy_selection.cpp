/*
 * Settles a request's route in a fixed order: loopback hosts go direct, then hosts that no_proxy
 * lists, then the scheme's own variable decides, then all_proxy. The first that applies ends the
 * search, and a proxy variable that is set but unusable gives an error, not a direct connection.
 * Hosts and list entries are brought to one spelling by canonicalHost before they are compared.
 * The environment is read through the caller's lookup on each call, and nothing is kept between
 * calls.
 */
#include "platform/proxy_selection.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/ascii_case.h"

namespace platform {
namespace {

constexpr unsigned kDefaultProxyPort = 1080;

using core::lowerAscii;

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Lower case, without IPv6 brackets or a trailing dot, so that spellings of
// the same host compare equal.
std::string canonicalHost(std::string_view host) {
  // The size test keeps the subtraction from wrapping on a lone bracket.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return lowerAscii(host);
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

// The name is the spelling that was found, so that an error points the user to the variable to
// change.
struct Variable {
  std::string name;
  std::string value;
};

std::optional<Variable> variable(const EnvironmentLookup& environment, const std::string& lowerName) {
  std::vector<std::string> names{lowerName};
  // A server that runs programs for web requests sets HTTP_PROXY from the
  // request's "Proxy:" header; only the lower-case name is trusted for it.
  if (lowerName != "http_proxy") names.push_back(upper(lowerName));
  for (std::string& name : names) {
    // An empty value does not end the search: with https_proxy empty and HTTPS_PROXY set, the
    // upper-case one is returned.
    if (auto value = environment(name.c_str()); value && !value->empty()) return Variable{std::move(name), *value};
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() || value > 255) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

// `range` must contain a slash, which the caller has checked. A host that is not an IPv4 address,
// or a malformed range, simply does not match.
bool inIpv4Range(const std::string& host, std::string_view range) {
  const auto slash = range.find('/');
  const auto address = parseIpv4(host);
  const auto network = parseIpv4(range.substr(0, slash));
  unsigned bits = 0;
  const auto prefix = range.substr(slash + 1);
  const auto [end, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), bits);
  if (!address || !network || ec != std::errc() || end != prefix.data() + prefix.size() || bits > 32) return false;
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (*address & mask) == (*network & mask);
}

// `host` must already be in canonicalHost's form, since only the entries are converted here.
bool bypassesProxy(const std::string& host, std::string_view noProxy) {
  while (!noProxy.empty()) {
    const auto comma = noProxy.find(',');
    std::string_view entry = trimBlanks(noProxy.substr(0, comma));
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    if (entry.find('/') != std::string_view::npos) {
      if (inIpv4Range(host, entry)) return true;
      continue;
    }
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    const std::string name = canonicalHost(entry);
    // A blank entry, as between two commas, names no host and is passed over.
    if (name.empty()) continue;
    if (host == name) return true;
    // The suffix must begin at a dot: "example.com" covers "api.example.com" but not
    // "badexample.com". The size test keeps the index from going below zero.
    if (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.') return true;
  }
  return false;
}

// The error of a proxy variable that cannot be used.
HttpError unusable(std::string text) { return {HttpError::Kind::ProxyUnusable, std::move(text)}; }

ProxyChoice parseProxy(std::string_view value, const std::string& variableName) {
  const auto schemeEnd = value.find("://");
  if (schemeEnd != std::string_view::npos) {
    const std::string scheme = lowerAscii(value.substr(0, schemeEnd));
    if (scheme != "http") return unusable(variableName + ": proxy scheme " + scheme + " is not supported, only http");
    value.remove_prefix(schemeEnd + 3);
  }
  value = value.substr(0, value.find_first_of("/?#"));
  if (value.find('@') != std::string_view::npos) {
    return unusable(variableName + ": a user name or password in the proxy address is not supported");
  }
  std::string_view host = value;
  std::string_view port;
  const auto bracketEnd = value.rfind(']');
  const auto colon = value.rfind(':');
  // Only a colon after the closing bracket starts a port; those inside belong to the IPv6 address.
  if (colon != std::string_view::npos && (bracketEnd == std::string_view::npos || colon > bracketEnd)) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  if (host.empty()) return unusable(variableName + ": the proxy address has no host");
  unsigned portNumber = kDefaultProxyPort;
  // "proxy" and "proxy:" both arrive here without a port and keep the default.
  if (!port.empty()) {
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
    if (ec != std::errc() || end != port.data() + port.size() || portNumber == 0 || portNumber > 65535) {
      return unusable(variableName + ": the proxy port is not a number from 1 to 65535");
    }
  }
  // IPv6 brackets are kept, so the port can still be told from the address: "[::1]:1080".
  return std::string(host) + ":" + std::to_string(portNumber);
}

}  // namespace

ProxyChoice selectProxy(std::string_view scheme, std::string_view host, const EnvironmentLookup& environment) {
  if (isLoopbackHost(host)) return std::string();
  const auto noProxy = variable(environment, "no_proxy");
  // Decided before any proxy variable is parsed, so an unusable proxy does not stop requests to
  // hosts that bypass it.
  if (noProxy && bypassesProxy(canonicalHost(host), noProxy->value)) return std::string();
  const std::string schemeVariable = lowerAscii(scheme) == "https" ? "https_proxy" : "http_proxy";
  for (const std::string& name : {schemeVariable, std::string("all_proxy")}) {
    // The first variable set decides alone: if it cannot be used, all_proxy is not tried. One that
    // holds only blanks counts as set and fails for want of a host.
    if (const auto proxy = variable(environment, name)) return parseProxy(trimBlanks(proxy->value), proxy->name);
  }
  return std::string();
}

bool isLoopbackHost(std::string_view host) {
  const std::string name = canonicalHost(host);
  if (name == "localhost" || name == "::1") return true;
  const auto address = parseIpv4(name);
  // The top byte is the first part of the address. Only the text is judged; no name is looked up.
  return address && (*address >> 24) == 127;
}

}  // namespace platform
