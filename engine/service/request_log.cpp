/*
 * Words the outcome of a service request as a single piece of text, which the caller in
 * request.cpp hands to the debug log. Fetching a reply and opening a stream both turn to the same
 * wording when no reply came, and they check for that before touching the result's value. The
 * ending of a stream is worded separately, from what its reader recorded. No state is kept between
 * calls.
 */
#include "engine/service/request_log.h"

namespace engine::service {

namespace {

using Kind = platform::HttpError::Kind;

std::string_view kindText(Kind kind) {
  switch (kind) {
    case Kind::Cancelled:
      return "cancelled";
    case Kind::DeadlinePassed:
      return "deadline passed";
    case Kind::Refused:
      return "refused";
    case Kind::ProxyUnusable:
      return "proxy unusable";
    case Kind::ClientUnavailable:
      return "client unavailable";
    case Kind::Transport:
      return "transport";
    case Kind::TooManyRedirects:
      return "too many redirects";
    case Kind::UnusableRedirect:
      return "unusable redirect";
    case Kind::TooLarge:
      return "too large";
  }
  // Reached only by a value outside the listed kinds; without a default label, compilers that warn
  // about unhandled enumerators can point out a new one.
  return "unknown";
}

// "<kind>: <text>", or the kind alone when it says it all.
std::string errorText(const platform::HttpError& error) {
  std::string text(kindText(error.kind));
  // An empty text adds nothing, so the result never ends in a bare colon.
  if (!error.cancelled() && !error.text.empty()) text += ": " + error.text;
  return text;
}

std::string_view reuseText(std::optional<bool> reused) {
  if (!reused) return "reuse unknown";
  return *reused ? "connection reused" : "new connection";
}

std::string head(const RequestLogged& request) {
  return std::string(request.method) + " " + std::string(request.path) + ": ";
}

std::string took(const RequestLogged& request) { return std::to_string(request.took.count()) + " ms"; }

// What stands for a request that gave no reply.
std::string noReply(const RequestLogged& request, const platform::HttpError& error) {
  if (error.cancelled()) return head(request) + "cancelled, " + took(request);
  return head(request) + "no reply: " + errorText(error) + ", " + took(request);
}

}  // namespace

std::string fetchLogText(const RequestLogged& request, const platform::HttpResult<platform::HttpReply>& result) {
  if (!result) return noReply(request, result.error());
  std::string text = head(request) + "status " + std::to_string(result->status) + ", " +
                     std::to_string(result->body.size()) + " bytes, " + took(request) + ", " +
                     std::string(reuseText(result->connectionReused));
  // The status and byte count stay in front, since a reply cut short still brought both.
  if (result->cutShort) text += ", cut short: " + errorText(*result->cutShort);
  return text;
}

std::string streamOpenLogText(const RequestLogged& request,
                              const platform::HttpResult<std::unique_ptr<platform::HttpStream>>& result) {
  if (!result) return noReply(request, result.error());
  const platform::HttpStream& stream = **result;
  return head(request) + "status " + std::to_string(stream.status()) + ", " + took(request) + ", " +
         std::string(reuseText(stream.connectionReused()));
}

std::string streamEndLogText(const RequestLogged& request, const StreamEnding& ending) {
  std::string how;
  // Tested first because an early close also leaves the failure empty: LoggedStream's destructor
  // passes no failure with closedEarly set, which the next branch would report as ended by the
  // service.
  if (ending.closedEarly) {
    how = "stream closed before its end";
  } else if (!ending.failure) {
    how = "stream ended by the service";
  } else if (ending.failure->cancelled()) {
    how = "stream cancelled";
  } else {
    how = "stream failed: " + errorText(*ending.failure);
  }
  return head(request) + how + ", " + std::to_string(ending.bytes) + " bytes, " + took(request);
}

}  // namespace engine::service
