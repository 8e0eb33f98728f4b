// The HTTP backend on WinHTTP. One asynchronous session serves every hop,
// so connections are reused across requests and threads.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/http_transport.h"
#include "platform/winhttp_error.h"
#include "platform/winhttp_hop.h"

#ifndef QUORVIK_VERSION
#error "QUORVIK_VERSION must be defined by the build"
#endif

namespace platform {
namespace {

class Session {
 public:
  Session() {
    // No proxy of WinHTTP's own: the client core chooses one for every hop.
    handle_.reset(WinHttpOpen(L"quorvik-uci/" QUORVIK_VERSION, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!handle_) {
      error_ = "cannot start WinHTTP: " + winhttp::errorText(GetLastError());
      return;
    }
    DWORD noLimit = INFINITE;
    WinHttpSetOption(handle_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &noLimit, sizeof noLimit);
    // Offering gzip only makes sense where WinHTTP also decodes it; where it
    // cannot (older systems, Wine), replies simply come uncompressed.
    DWORD gzip = WINHTTP_DECOMPRESSION_FLAG_GZIP;
    WinHttpSetOption(handle_.get(), WINHTTP_OPTION_DECOMPRESSION, &gzip, sizeof gzip);
  }

  HINTERNET handle() const { return handle_.get(); }
  const std::string& error() const { return error_; }

 private:
  winhttp::Handle handle_;
  std::string error_;
};

Session& session() {
  static Session instance;
  return instance;
}

}  // namespace

HopStart startHop(const HopRequest& request) {
  if (!session().error().empty()) return HttpError{HttpError::Kind::ClientUnavailable, session().error()};
  return winhttp::startHop(session().handle(), request);
}

}  // namespace platform
