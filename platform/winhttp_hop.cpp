#include "platform/winhttp_hop.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows_text.h"
#include "platform/winhttp_error.h"

namespace platform::winhttp {
namespace {

constexpr DWORD kCallbackFlags =
    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;
// No time limit of WinHTTP's own may end a request once connected: a stream
// can stay quiet for minutes, and the caller's signal decides when to give up.
constexpr int kNoTimeout = -1;

std::string queryLocation(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  location.resize(size / sizeof(wchar_t));
  return toUtf8(location);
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

// WinHttpConnect takes an IPv6 address without its brackets.
std::wstring connectHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[') return toWide(host.substr(1, host.size() - 2));
  return toWide(host);
}

// What WinHTTP's callbacks reach: the request's handles and the read under
// way. The request handle's context holds a reference until the handle
// closes.
class Link : public std::enable_shared_from_this<Link> {
 public:
  explicit Link(std::size_t pauseAbove) : state(std::make_shared<HopState>(pauseAbove)) {}

  const std::shared_ptr<HopState> state;

  // Sends the request; the error text when it could not be sent.
  std::string open(HINTERNET session, const HopRequest& request);
  void onEvent(DWORD code, LPVOID info, DWORD length);
  void queryMore();
  // Closes the handles, at once or as the last WinHTTP call under way on
  // them returns; never waits.
  void close();

  static void CALLBACK onCallback(HINTERNET handle, DWORD_PTR context, DWORD code, LPVOID info, DWORD length);

 private:
  // Runs `call` with the request handle unless the link is closing, and
  // returns the error of a call that failed, else ERROR_SUCCESS. A handle is
  // never closed while a call on it is under way: its value could be reused
  // by another request before the call uses it.
  template <typename Call>
  DWORD withRequest(Call call);
  void onHeaders();
  void fail(DWORD code);

  std::mutex mu_;
  Handle connect_;        // guarded by mu_
  Handle request_;        // guarded by mu_
  int calls_ = 0;         // threads inside a WinHTTP call on request_, guarded by mu_
  bool closing_ = false;  // guarded by mu_

  std::string body_;  // must outlive the sending

  // Touched only by the operation under way, of which WinHTTP runs one at a
  // time for a request.
  bool chunked_ = false;
  std::vector<char> buffer_;
  DWORD secureFailure_ = 0;
};

template <typename Call>
DWORD Link::withRequest(Call call) {
  HINTERNET request = nullptr;
  {
    const std::lock_guard lock(mu_);
    if (closing_ || !request_) return ERROR_SUCCESS;
    ++calls_;
    request = request_.get();
  }
  const DWORD error = call(request) ? ERROR_SUCCESS : GetLastError();
  // Closed outside the lock, request first: closing may run the callback.
  Handle closingConnect;
  Handle closingRequest;
  const std::lock_guard lock(mu_);
  if (--calls_ == 0 && closing_) {
    closingRequest = std::move(request_);
    closingConnect = std::move(connect_);
  }
  return error;
}

void Link::close() {
  // Closed outside the lock, request first: closing may run the callback.
  Handle closingConnect;
  Handle closingRequest;
  const std::lock_guard lock(mu_);
  if (closing_) return;
  closing_ = true;
  if (calls_ > 0) return;  // the last call out closes them
  closingRequest = std::move(request_);
  closingConnect = std::move(connect_);
}

std::string Link::open(HINTERNET session, const HopRequest& request) {
  Handle connect(WinHttpConnect(session, connectHost(request.url.host).c_str(),
                                static_cast<INTERNET_PORT>(request.url.port), 0));
  if (!connect) return errorText(GetLastError());
  Handle handle(WinHttpOpenRequest(connect.get(), toWide(request.method).c_str(), toWide(request.url.target).c_str(),
                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   request.url.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return errorText(GetLastError());

  const auto connectMs = static_cast<int>(std::chrono::milliseconds(request.connectLimit).count());
  if (!WinHttpSetTimeouts(handle.get(), 0, connectMs, kNoTimeout, kNoTimeout)) return errorText(GetLastError());
  // Redirects are the client core's, and cookies are not kept.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
    return errorText(GetLastError());
  }
  if (!request.proxy.empty()) {
    std::wstring server = toWide(request.proxy);
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.data(), nullptr};
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_PROXY, &info, sizeof info)) return errorText(GetLastError());
  }
  for (const auto& [name, value] : request.headers) {
    const std::wstring line = toWide(name + ": " + value);
    if (!WinHttpAddRequestHeaders(handle.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD)) {
      return "cannot add the " + name + " header: " + errorText(GetLastError());
    }
  }

  if (WinHttpSetStatusCallback(handle.get(), &Link::onCallback, kCallbackFlags, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return errorText(GetLastError());
  }
  auto* reference = new std::shared_ptr<Link>(shared_from_this());
  auto context = reinterpret_cast<DWORD_PTR>(reference);
  if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    delete reference;
    return errorText(GetLastError());
  }
  // From here the reference goes when the handle closes.
  {
    const std::lock_guard lock(mu_);
    connect_ = std::move(connect);
    request_ = std::move(handle);
  }
  if (request.method == "POST") body_ = request.body;
  const DWORD error = withRequest([&](HINTERNET h) {
    const auto size = static_cast<DWORD>(body_.size());
    return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body_.empty() ? WINHTTP_NO_REQUEST_DATA : body_.data(),
                              size, size, context) != FALSE;
  });
  return error == ERROR_SUCCESS ? std::string() : errorText(error);
}

void CALLBACK Link::onCallback(HINTERNET, DWORD_PTR context, DWORD code, LPVOID info, DWORD length) {
  auto* reference = reinterpret_cast<std::shared_ptr<Link>*>(context);
  if (reference == nullptr) return;
  // The last call for a handle: its reference to the link goes with it.
  if (code == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete reference;
    return;
  }
  // Held here, since closing the handle inside onEvent may drop the context.
  const std::shared_ptr<Link> link = *reference;
  link->onEvent(code, info, length);
}

void Link::onEvent(DWORD code, LPVOID info, DWORD length) {
  switch (code) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (const DWORD error = withRequest([](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr) != FALSE; })) {
        fail(error);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      onHeaders();
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
      const DWORD available = *static_cast<DWORD*>(info);
      if (available == 0) {
        state->end();
        close();
        break;
      }
      const DWORD wanted = chunked_ && available > 1 ? available - 1 : available;
      buffer_.resize(wanted);
      if (const DWORD error =
              withRequest([&](HINTERNET h) { return WinHttpReadData(h, buffer_.data(), wanted, nullptr) != FALSE; })) {
        fail(error);
      }
      break;
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (length == 0) {
        state->end();
        close();
        break;
      }
      state->append(std::string_view(buffer_.data(), length));
      if (!state->pauseIfFull()) queryMore();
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

void Link::onHeaders() {
  DWORD status = 0;
  std::string location;
  bool known = false;
  const DWORD error = withRequest([&](HINTERNET h) {
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return false;
    }
    location = queryLocation(h);
    chunked_ = isChunked(h);
    known = true;
    return true;
  });
  if (error != ERROR_SUCCESS) fail(error);
  if (!known) return;
  // WinHTTP does not say whether it took the connection from its pool.
  state->setHead(static_cast<long>(status), std::move(location), std::nullopt);
  queryMore();
}

void Link::queryMore() {
  if (const DWORD error = withRequest([](HINTERNET h) { return WinHttpQueryDataAvailable(h, nullptr) != FALSE; })) {
    fail(error);
  }
}

void Link::fail(DWORD code) {
  std::string error = errorText(code);
  if (code == ERROR_WINHTTP_SECURE_FAILURE) {
    if (const auto why = secureFailureText(secureFailure_); !why.empty()) error += ": " + why;
  }
  state->fail(std::move(error));
  close();
}

void CALLBACK resumeOnPool(PTP_CALLBACK_INSTANCE, PVOID context) {
  const std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(context));
  (*link)->queryMore();
}

class WinHttpHop final : public HttpHop {
 public:
  explicit WinHttpHop(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  WinHttpHop(const WinHttpHop&) = delete;
  WinHttpHop& operator=(const WinHttpHop&) = delete;
  ~WinHttpHop() override { abandon(); }

  const std::shared_ptr<HopState>& state() const override { return link_->state; }

  void resume() override {
    auto* reference = new std::shared_ptr<Link>(link_);
    if (!TrySubmitThreadpoolCallback(&resumeOnPool, reference, nullptr)) {
      delete reference;
      link_->queryMore();
    }
  }

  void abandon() override { link_->close(); }

 private:
  std::shared_ptr<Link> link_;
};

}  // namespace

HopStart startHop(HINTERNET session, const HopRequest& request) {
  auto link = std::make_shared<Link>(request.pauseAbove);
  if (std::string error = link->open(session, request); !error.empty()) {
    link->close();
    return HttpError{HttpError::Kind::Transport, std::move(error)};
  }
  return std::unique_ptr<HttpHop>(std::make_unique<WinHttpHop>(std::move(link)));
}

}  // namespace platform::winhttp
