#include "platform/winhttp_exchange.h"

#include <shlwapi.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <optional>
#include <thread>

#include "platform/proxy_selection.h"
#include "platform/system.h"
#include "platform/windows_text.h"
#include "platform/winhttp_error.h"

namespace platform::winhttp {
namespace {

constexpr int kMaxRedirects = 10;
constexpr DWORD kCallbackFlags =
    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

// The parts of an http or https URL, or why it cannot be used.
struct Cracked {
  std::optional<Target> target;
  std::string error;
};

Cracked crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return {std::nullopt, "the URL cannot be used: " + errorText(GetLastError())};
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return {std::nullopt, "the URL must begin with http:// or https://"};
  }
  if (parts.dwHostNameLength == 0) return {std::nullopt, "the URL has no host"};
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  return {std::move(target), {}};
}

// Scheme, host and port: the credentials go only where the request was
// first sent.
std::wstring origin(const Target& target) {
  std::wstring host = target.host;
  std::transform(host.begin(), host.end(), host.begin(), [](wchar_t c) { return std::towlower(c); });
  return (target.secure ? L"https://" : L"http://") + host + L":" + std::to_wstring(target.port);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

bool isRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location header resolved against the URL that answered with it.
std::optional<std::wstring> resolve(const std::wstring& base, const std::wstring& location) {
  std::wstring out(base.size() + location.size() + 64, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = static_cast<DWORD>(out.size());
    const HRESULT result = UrlCombineW(base.c_str(), location.c_str(), out.data(), &size, 0);
    if (result == S_OK) {
      out.resize(size);
      return out;
    }
    if (result != E_POINTER) return std::nullopt;
    out.assign(size + 1, L'\0');
  }
  return std::nullopt;
}

std::optional<std::wstring> queryLocation(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  location.resize(size / sizeof(wchar_t));
  return location;
}

bool isChunked(HINTERNET request) {
  wchar_t coding[64];
  DWORD size = sizeof coding;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX, coding, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  std::wstring text(coding, size / sizeof(wchar_t));
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text.find(L"chunked") != std::wstring::npos;
}

}  // namespace

struct Exchange::Hop {
  std::shared_ptr<Exchange> exchange;
};

class Exchange::CallScope {
 public:
  explicit CallScope(Exchange& exchange) : exchange_(exchange), lock_(exchange.callMu_) {
    const std::lock_guard scopeLock(exchange_.scopeMu_);
    entered_ = !exchange_.abandoned_;
    if (entered_) ++exchange_.callers_;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope() {
    if (!entered_) return;
    bool close = false;
    {
      const std::lock_guard scopeLock(exchange_.scopeMu_);
      close = --exchange_.callers_ == 0 && exchange_.abandoned_;
    }
    if (close) exchange_.closeHop();
  }
  // False once the exchange is abandoned: no call may be made then.
  bool entered() const { return entered_; }

 private:
  Exchange& exchange_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool entered_ = false;
};

Exchange::Exchange(HINTERNET session, const HttpRequest& request, std::size_t pauseAbove)
    : session_(session),
      pauseAbove_(pauseAbove),
      method_(toWide(request.method)),
      url_(toWide(request.url)),
      headers_(request.headers),
      body_(request.method == "POST" ? request.body : std::string()),
      redirectsLeft_(kMaxRedirects) {}

Exchange::Started Exchange::start(HINTERNET session, const HttpRequest& request, std::size_t pauseAbove) {
  auto exchange = std::make_shared<Exchange>(session, request, pauseAbove);
  const auto cracked = crack(exchange->url_);
  if (!cracked.target) return {nullptr, cracked.error};
  exchange->firstOrigin_ = origin(*cracked.target);
  const CallScope scope(*exchange);
  if (std::string error = exchange->launch(); !error.empty()) {
    exchange->closeHop();
    return {nullptr, std::move(error)};
  }
  return {std::move(exchange), {}};
}

void CALLBACK Exchange::onCallback(HINTERNET, DWORD_PTR context, DWORD code, LPVOID info, DWORD length) {
  auto* hop = reinterpret_cast<Hop*>(context);
  if (hop == nullptr) return;
  // The last call for a handle: its reference to the exchange goes with it.
  if (code == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete hop;
    return;
  }
  hop->exchange->onEvent(hop, code, info, length);
}

void Exchange::onEvent(Hop* hop, DWORD code, LPVOID info, DWORD length) {
  const CallScope scope(*this);
  if (!scope.entered() || hop != hop_) return;  // a closed hop's late news
  switch (code) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!WinHttpReceiveResponse(request_.get(), nullptr)) fail(GetLastError());
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      onHeaders();
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
      // Asking for no more than what is there: a larger read can wait for
      // bytes the server has not sent, which would stall a quiet stream. Of
      // a chunked body the chunk's last byte is left for the next read, since
      // some WinHTTP versions (Wine's) complete the read that ends a chunk
      // only once the next chunk has begun; an event-stream chunk ends in the
      // blank line after its event, so the event itself is handed on at once.
      const DWORD available = *static_cast<DWORD*>(info);
      if (available == 0) {
        finish({});
        break;
      }
      const DWORD wanted = chunked_ && available > 1 ? available - 1 : available;
      buffer_.resize(wanted);
      if (!WinHttpReadData(request_.get(), buffer_.data(), wanted, nullptr)) fail(GetLastError());
      break;
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      onRead(length);
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      secureFailure_ = *static_cast<DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      fail(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
      break;
    default:
      break;
  }
}

std::string Exchange::launch() {
  const auto cracked = crack(url_);
  if (!cracked.target) return cracked.error;
  const Target& target = *cracked.target;
  const ProxyChoice proxy = selectProxy(target.secure ? "https" : "http", toUtf8(target.host), environmentVariable);
  if (!proxy.error.empty()) return proxy.error;

  Handle connect(WinHttpConnect(session_, target.host.c_str(), target.port, 0));
  if (!connect) return errorText(GetLastError());
  Handle request(WinHttpOpenRequest(connect.get(), method_.c_str(), target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return errorText(GetLastError());

  // Redirects are followed here, not by WinHTTP, so that the credentials
  // can be left out when one leads elsewhere; cookies are not kept.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
    return errorText(GetLastError());
  }
  if (!proxy.server.empty()) {
    std::wstring server = toWide(proxy.server);
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.data(), nullptr};
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY, &info, sizeof info)) return errorText(GetLastError());
  }
  const bool sameOrigin = origin(target) == firstOrigin_;
  for (const auto& [name, value] : headers_) {
    if (!sameOrigin && equalsNoCase(name, "Authorization")) continue;
    const std::wstring line = toWide(name + ": " + value);
    if (!WinHttpAddRequestHeaders(request.get(), line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
      return "cannot add the " + name + " header: " + errorText(GetLastError());
    }
  }

  if (WinHttpSetStatusCallback(request.get(), &Exchange::onCallback, kCallbackFlags, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return errorText(GetLastError());
  }
  auto* hop = new Hop{shared_from_this()};
  auto context = reinterpret_cast<DWORD_PTR>(hop);
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    delete hop;
    return errorText(GetLastError());
  }
  // From here the hop is deleted when its handle closes.
  connect_ = std::move(connect);
  request_ = std::move(request);
  hop_ = hop;
  const auto size = static_cast<DWORD>(body_.size());
  if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          body_.empty() ? WINHTTP_NO_REQUEST_DATA : body_.data(), size, size, context)) {
    return errorText(GetLastError());
  }
  return {};
}

void Exchange::onHeaders() {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    fail(GetLastError());
    return;
  }
  if (isRedirect(status)) {
    if (const auto location = queryLocation(request_.get())) {
      followRedirect(status, *location);
      return;
    }
  }
  chunked_ = isChunked(request_.get());
  {
    const std::lock_guard lock(mu_);
    state_.statusKnown = true;
    state_.status = static_cast<long>(status);
  }
  changed_.notify_all();
  queryMore();
}

void Exchange::followRedirect(DWORD status, const std::wstring& location) {
  if (redirectsLeft_ == 0) {
    finish("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    return;
  }
  --redirectsLeft_;
  const auto next = resolve(url_, location);
  if (!next) {
    finish("redirected to an address that cannot be used");
    return;
  }
  // As browsers do, a POST answered by 301, 302 or 303 goes on as a GET
  // without its body; 307 and 308 repeat the request as it was.
  if (status <= 303 && method_ == L"POST") {
    method_ = L"GET";
    body_.clear();
    std::erase_if(headers_, [](const auto& header) { return equalsNoCase(header.first, "Content-Type"); });
  }
  url_ = *next;
  closeHop();
  if (std::string error = launch(); !error.empty()) finish("cannot follow the redirect: " + error);
}

void Exchange::onRead(DWORD length) {
  if (length == 0) {
    finish({});
    return;
  }
  bool pause = false;
  {
    const std::lock_guard lock(mu_);
    received_.append(buffer_.data(), length);
    pause = paused_ = received_.size() >= pauseAbove_;
  }
  changed_.notify_all();
  if (!pause) queryMore();
}

void Exchange::queryMore() {
  if (!WinHttpQueryDataAvailable(request_.get(), nullptr)) fail(GetLastError());
}

void Exchange::fail(DWORD code) {
  std::string error = errorText(code);
  if (code == ERROR_WINHTTP_SECURE_FAILURE) {
    if (const auto why = secureFailureText(secureFailure_); !why.empty()) error += ": " + why;
  }
  finish(std::move(error));
}

void Exchange::finish(std::string error) {
  closeHop();
  {
    const std::lock_guard lock(mu_);
    state_.finished = true;
    state_.error = std::move(error);
  }
  changed_.notify_all();
}

void Exchange::closeHop() {
  hop_ = nullptr;
  request_.reset();
  connect_.reset();
}

void Exchange::resume() {
  const CallScope scope(*this);
  if (!scope.entered() || !request_) return;
  {
    const std::lock_guard stateLock(mu_);
    if (!paused_ || received_.size() >= pauseAbove_) return;
    paused_ = false;
  }
  queryMore();
}

bool Exchange::waitUntil(Until what, const SignalPtr& signal) {
  auto self = shared_from_this();
  const auto subscription = signal->onFire([self] {
    {
      const std::lock_guard lock(self->mu_);
      self->signalled_ = true;
    }
    self->changed_.notify_all();
  });
  const auto ready = [&] {
    switch (what) {
      case Until::Status:
        return state_.statusKnown || state_.finished;
      case Until::Data:
        return !received_.empty() || state_.finished;
    }
    return true;
  };
  const auto deadline = signal->deadline();
  std::unique_lock lock(mu_);
  while (!ready()) {
    // A passing deadline fires no listener, so the wait itself is bounded by it.
    if (signalled_ || signal->fired()) return false;
    if (deadline) {
      changed_.wait_until(lock, *deadline);
    } else {
      changed_.wait(lock);
    }
  }
  return true;
}

Exchange::State Exchange::state() {
  const std::lock_guard lock(mu_);
  return state_;
}

std::string Exchange::takeBody() {
  std::string body;
  bool wasPaused = false;
  {
    const std::lock_guard lock(mu_);
    body.swap(received_);
    wasPaused = paused_;
  }
  // Resumed on a thread of its own, since the reader must never wait inside
  // a WinHTTP call; the thread keeps the exchange alive until it is done.
  if (wasPaused) std::thread([self = shared_from_this()] { self->resume(); }).detach();
  return body;
}

void Exchange::abandon() {
  {
    const std::lock_guard scopeLock(scopeMu_);
    if (abandoned_) return;
    abandoned_ = true;
    if (callers_ > 0) return;  // the thread inside closes the handles as it leaves
  }
  // No thread is inside a call now, and none enters after: the handles are
  // taken under the lock and closed after it is released, request first.
  Handle connect;
  Handle request;
  const std::lock_guard lock(callMu_);
  hop_ = nullptr;
  request = std::move(request_);
  connect = std::move(connect_);
}

}  // namespace platform::winhttp
