// The hop on WinHTTP's asynchronous API. WinHTTP's callbacks drive it on
// WinHTTP's own threads and fill its HopState; the client core only waits
// on that, and may abandon the hop at any moment without waiting for the
// transport: whatever WinHTTP still delivers afterwards finds the hop's
// innards alive (the request handle holds a reference) and is ignored.
//
// Reading rules:
// - Each read asks for no more than what has arrived: a larger read can wait
//   for bytes the server has not sent, which would stall a quiet stream.
// - Of a chunked body, each read leaves the chunk's last byte for the next
//   read. Some WinHTTP versions (Wine's) complete a read that ends a chunk
//   only once the next chunk has begun; this way every byte of a chunk but
//   its last is handed on as soon as the chunk arrives. An event stream's
//   chunk ends in the blank line after its event, so the event itself goes
//   on at once.
// - A paused read is resumed on a pool thread, never on the reader's: some
//   WinHTTP versions (Wine's) answer a query for more data only once data
//   has come, and the reader must stay free to see its signal.
//
// WinHTTP keeps the connections and replaces a kept one it finds closed
// before the request goes out; the hop does not say what became of a
// request on a kept connection, so the client core never sends one again
// over it.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "platform/http_transport.h"

namespace platform::winhttp {

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Sends `request` on the asynchronous `session`.
HopStart startHop(HINTERNET session, const HopRequest& request);

}  // namespace platform::winhttp
