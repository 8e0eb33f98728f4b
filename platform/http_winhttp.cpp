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

// The one session, or why WinHTTP could not start.
HttpResult<winhttp::Handle> openSession() {
  // No proxy of WinHTTP's own: the client core chooses one for every hop.
  winhttp::Handle handle(WinHttpOpen(L"quorvik-uci/" QUORVIK_VERSION, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!handle) {
    return HttpError{HttpError::Kind::ClientUnavailable, "cannot start WinHTTP: " + winhttp::errorText(GetLastError())};
  }
  DWORD noLimit = INFINITE;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &noLimit, sizeof noLimit);
  // Offering gzip only makes sense where WinHTTP also decodes it; where it
  // cannot (older systems, Wine), replies simply come uncompressed.
  DWORD gzip = WINHTTP_DECOMPRESSION_FLAG_GZIP;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DECOMPRESSION, &gzip, sizeof gzip);
  return handle;
}

// Opened by the first hop on any thread; later hops get the same outcome, a
// failure included.
const HttpResult<winhttp::Handle>& session() {
  static const HttpResult<winhttp::Handle> outcome = openSession();
  return outcome;
}

}  // namespace

HopStart startHop(const HopRequest& request) {
  const auto& opened = session();
  if (!opened) return opened.error();
  return winhttp::startHop(opened->get(), request);
}

}  // namespace platform
