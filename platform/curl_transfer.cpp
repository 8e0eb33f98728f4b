#include "platform/curl_transfer.h"

#include <cstdlib>
#include <string_view>

#include "core/ascii_case.h"
#include "platform/curl_sockets.h"

namespace platform::curl {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The code of a status line such as "HTTP/1.1 200 OK", or 0.
long statusCode(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long code = 0;
  for (const char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// Runs on the network thread for every header line of every reply on the
// way (1xx replies included); proxy CONNECT replies are not passed here.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (t.headersDone) return length;  // trailers after the body
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    t.headerStatus = statusCode(line);
    t.headerLocation.clear();
  } else if (core::startsWithIgnoringAsciiCase(line, "location:")) {
    t.headerLocation = trimmed(line.substr(9));
  } else if (trimmed(line).empty() && t.headerStatus >= 200) {
    t.headersDone = true;
    t.state->setHead(t.headerStatus, std::move(t.headerLocation), connectionReused(t));
  }
  return length;
}

// Runs on the network thread with each piece of the decoded body.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.abandoned) return CURL_WRITEFUNC_ERROR;
  // libcurl keeps this piece and hands it over again once resumed.
  if (t.state->pauseIfFull()) return CURL_WRITEFUNC_PAUSE;
  const std::size_t length = size * count;
  t.state->append(std::string_view(data, length));
  return length;
}

// Runs on the network thread once the transfer has its connection, before
// any of the request is written on it; again for each time libcurl would
// send it once more on its own.
int beforeWriting(void* user, char* remoteIp, char* localIp, int remotePort, int localPort) {
  auto& t = *static_cast<Transfer*>(user);
  using HeldBack = Transfer::HeldBack;
  if (t.letGo) {
    // libcurl sends a request again by itself when its kept connection
    // ended before any reply, a POST that reached the service too. Whether
    // it goes again is the client core's decision.
    long written = 0;  // the request head's bytes sent so far
    lib().easy_getinfo(t.easy.get(), CURLINFO_REQUEST_SIZE, &written);
    t.heldBack = written == 0 ? HeldBack::Unsent : HeldBack::Unanswered;
    return CURL_PREREQFUNC_ABORT;
  }
  t.letGo = true;
  if (connectionReused(t) == true && closedWhileKept(localIp, localPort, remoteIp, remotePort)) {
    t.heldBack = HeldBack::Unsent;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}

  template <typename Value>
  void set(CURLoption option, Value value) {
    const CURLcode code = lib().easy_setopt(easy_, option, value);
    if (code != CURLE_OK && failure_ == CURLE_OK) failure_ = code;
  }
  CURLcode failure() const { return failure_; }

 private:
  CURL* easy_;
  CURLcode failure_ = CURLE_OK;
};

const char* nonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// libcurl reads "Name: value"; an empty value must be written "Name;",
// since "Name:" would remove the header instead.
std::string headerLine(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

bool appendHeader(HeaderList& list, const std::string& line) {
  curl_slist* grown = lib().slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

HttpError unavailable(std::string text) { return {HttpError::Kind::ClientUnavailable, std::move(text)}; }

}  // namespace

PreparedTransfer prepareTransfer(const HopRequest& request) {
  auto t = std::make_shared<Transfer>(request.pauseAbove);
  t->easy.reset(lib().easy_init());
  if (!t->easy) return unavailable("cannot create an HTTP request");

  for (const auto& [name, value] : request.headers) {
    if (!appendHeader(t->headers, headerLine(name, value))) return unavailable("out of memory");
  }
  const bool post = request.method == "POST";
  // A small body goes out at once instead of waiting for a "100 Continue".
  if (post && !appendHeader(t->headers, "Expect:")) return unavailable("out of memory");

  const std::string url = request.url.text();
  Options o(t->easy.get());
  o.set(CURLOPT_ERRORBUFFER, t->curlError);
  o.set(CURLOPT_URL, url.c_str());  // libcurl keeps its own copy
  o.set(CURLOPT_PROTOCOLS_STR, "http,https");
  // The proxy is the one the client core chose; the empty texts keep libcurl
  // from reading the proxy variables (NO_PROXY included) on its own.
  o.set(CURLOPT_PROXY, request.proxy.c_str());
  o.set(CURLOPT_NOPROXY, "");
  o.set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectLimit.count()));
  o.set(CURLOPT_ACCEPT_ENCODING, "gzip");
  o.set(CURLOPT_NOSIGNAL, 1L);
  o.set(CURLOPT_TCP_KEEPALIVE, 1L);
  o.set(CURLOPT_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Users behind an inspecting proxy point these at their company's roots.
  if (const char* file = nonEmptyEnvironment("SSL_CERT_FILE")) o.set(CURLOPT_CAINFO, file);
  if (const char* dir = nonEmptyEnvironment("SSL_CERT_DIR")) o.set(CURLOPT_CAPATH, dir);
  // One request at a time on a connection, as with WinHTTP: what was written
  // on a connection is then known, and so whether a request may go again.
  o.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  o.set(CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  o.set(CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
  o.set(CURLOPT_PREREQFUNCTION, &beforeWriting);
  o.set(CURLOPT_PREREQDATA, t.get());
  if (request.newConnection) o.set(CURLOPT_FRESH_CONNECT, 1L);
  o.set(CURLOPT_USERAGENT, "quorvik-uci/" QUORVIK_VERSION);
  o.set(CURLOPT_HTTPHEADER, t->headers.get());
  o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  o.set(CURLOPT_HEADERFUNCTION, &onHeaderLine);
  o.set(CURLOPT_HEADERDATA, t.get());
  o.set(CURLOPT_WRITEFUNCTION, &onBody);
  o.set(CURLOPT_WRITEDATA, t.get());
  if (post) {
    t->requestBody = request.body;
    o.set(CURLOPT_POST, 1L);
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size()));
    o.set(CURLOPT_POSTFIELDS, t->requestBody.c_str());
  } else {
    o.set(CURLOPT_HTTPGET, 1L);
  }
  if (o.failure() != CURLE_OK) return unavailable(lib().easy_strerror(o.failure()));
  return t;
}

std::optional<bool> connectionReused(const Transfer& transfer) {
  long made = 0;
  if (lib().easy_getinfo(transfer.easy.get(), CURLINFO_NUM_CONNECTS, &made) != CURLE_OK) return std::nullopt;
  return made == 0;
}

void recordFailure(Transfer& transfer, CURLcode code) {
  switch (transfer.heldBack) {
    case Transfer::HeldBack::Unsent:
      transfer.state->failUnsent("the kept connection was closed before the request was written");
      return;
    case Transfer::HeldBack::Unanswered:
      transfer.state->failUnanswered("the connection was closed before any reply");
      return;
    case Transfer::HeldBack::No:
      break;
  }
  transfer.state->fail(transfer.curlError[0] != '\0' ? transfer.curlError : lib().easy_strerror(code));
}

}  // namespace platform::curl
