// One HTTP exchange on WinHTTP's asynchronous API, including the redirects it
// follows. WinHTTP's callbacks drive it on WinHTTP's own threads; the caller
// only waits for its progress, and may abandon it at any moment without
// waiting for the transport: whatever WinHTTP still delivers afterwards finds
// the exchange alive (each request handle owns a reference) and is ignored.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/cancel_signal.h"
#include "platform/http.h"

namespace platform::winhttp {

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  struct Started {
    std::shared_ptr<Exchange> exchange;
    std::string error;  // set when nothing was sent
  };

  // Sends a checked `request` on the asynchronous `session`. Above
  // `pauseAbove` unread body bytes, reading pauses until the caller takes them.
  static Started start(HINTERNET session, const HttpRequest& request, std::size_t pauseAbove);

  enum class Until { Status, Data };
  // Waits until the status is known, or body bytes are waiting or the body
  // has ended (each also when the exchange failed); false when the signal
  // fired or its deadline passed first.
  bool waitUntil(Until what, const SignalPtr& signal);

  struct State {
    bool statusKnown = false;
    long status = 0;
    bool finished = false;
    std::string error;  // why the exchange failed, once finished
  };
  State state();
  // The body bytes received and not yet taken.
  std::string takeBody();

  // Closes the request at once; nothing more is read or reported.
  void abandon();

  Exchange(HINTERNET session, const HttpRequest& request, std::size_t pauseAbove);

 private:
  struct Hop;  // the context of one request handle: a reference to the exchange
  static void CALLBACK onCallback(HINTERNET handle, DWORD_PTR context, DWORD code, LPVOID info, DWORD length);

  // Entered by every thread that is to make WinHTTP calls on the handles;
  // see callMu_.
  class CallScope;

  // All of these run inside a CallScope.
  void onEvent(Hop* hop, DWORD code, LPVOID info, DWORD length);
  std::string launch();
  void onHeaders();
  void followRedirect(DWORD status, const std::wstring& location);
  void onRead(DWORD length);
  void queryMore();
  void fail(DWORD code);
  void finish(std::string error);
  void closeHop();
  void resume();

  const HINTERNET session_;
  const std::size_t pauseAbove_;
  // The request as it stands after the redirects so far.
  std::wstring method_;
  std::wstring url_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  std::wstring firstOrigin_;
  int redirectsLeft_;
  DWORD secureFailure_ = 0;
  bool chunked_ = false;
  std::vector<char> buffer_;

  // Held while WinHTTP calls are made on the current handles, so that a
  // handle is never closed (and its value reused) while another thread is
  // about to use it. Recursive: WinHTTP may run a callback inside the call
  // that completed it. abandon() never waits for it: some WinHTTP versions
  // (Wine's) block inside a call that should have returned at once, so when
  // a thread is inside, that thread closes the handles as it comes out.
  std::recursive_mutex callMu_;
  Handle connect_;   // guarded by callMu_
  Handle request_;   // guarded by callMu_
  Hop* hop_ = nullptr;  // guarded by callMu_
  std::mutex scopeMu_;
  bool abandoned_ = false;  // guarded by scopeMu_
  int callers_ = 0;         // threads inside a CallScope, guarded by scopeMu_

  std::mutex mu_;
  std::condition_variable changed_;
  // Guarded by mu_.
  State state_;
  std::string received_;
  bool paused_ = false;
  bool signalled_ = false;
};

}  // namespace platform::winhttp
