// What an HTTP backend supplies to the client core: the transfer of one hop,
// a request sent exactly as given (no redirect followed, no proxy chosen, no
// limit of its own beyond the connect limit, never sent twice) and its
// reply's status, Location and body as they arrive.
//
// A backend fills a HopState from its own threads; the core waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cancel_signal.h"
#include "platform/http.h"
#include "platform/http_url.h"

namespace platform {

struct HopRequest {
  std::string method;
  HttpUrl url;
  HttpHeaders headers;
  std::string body;                  // sent only with POST
  std::string proxy;                 // "host:port" of an HTTP proxy, or empty for a direct connection
  std::chrono::seconds connectLimit;  // connecting and the TLS handshake together
  std::size_t pauseAbove;            // unread body bytes at which the transfer pauses
  bool newConnection = false;        // on a connection of its own, none kept from earlier hops
};

// The progress of one hop, shared between the backend's thread that runs it
// and the caller that waits for it. Every call may come from any thread.
class HopState {
 public:
  // What the caller waits for; the backend's thread wakes it only then, since
  // each wake-up is a thread switch on the way to the reply.
  enum class Want {
    Head,   // the final reply's status and Location
    Piece,  // any body bytes
    Whole,  // the end of the body, or pauseAbove bytes of it
  };

  // What a failed hop's backend knows of the request on the kept connection
  // it was given.
  enum class Loss {
    Unknown,
    Unsent,      // nothing of it was written: the connection had been closed
    Unanswered,  // written, and the connection closed before any of the reply
  };

  struct Seen {
    bool headKnown = false;
    long status = 0;
    std::string location;  // empty when the reply has none
    std::optional<bool> reused;  // the connection was kept from an earlier hop; unknown if unset
    std::size_t waiting = 0;  // body bytes not yet taken
    bool ended = false;       // the body is complete
    bool failed = false;      // the transfer failed; `failure` says how
    std::string failure;
    Loss loss = Loss::Unknown;  // with `failed`
  };

  explicit HopState(std::size_t pauseAbove) : pauseAbove_(pauseAbove) {}

  // The backend's side. Nothing is recorded after the transfer is over.
  void setHead(long status, std::string location, std::optional<bool> reused);
  // True, and the transfer counts as paused, when pauseAbove or more body
  // bytes wait: the backend then holds back until the caller resumes it.
  bool pauseIfFull();
  void append(std::string_view bytes);
  void end();
  void fail(std::string failure);
  // A failure on the kept connection the hop was given, the connection
  // closed by the other side: before any of the request was written, or
  // before any of the reply arrived.
  void failUnsent(std::string failure);
  void failUnanswered(std::string failure);

  // The caller's side. Returns once `want` is met, the transfer is over,
  // interrupt() was called or `until` has passed.
  Seen wait(Want want, std::optional<Clock::time_point> until);
  // Moves the waiting body bytes to the end of `out`. True when the
  // transfer was paused: the caller must then resume it.
  bool take(std::string& out);
  // Ends the current and every later wait at once; never blocks.
  void interrupt();
  bool over() const;
  Seen snapshot() const;

 private:
  void failWith(std::string failure, Loss loss);
  // With mu_ held.
  bool met(Want want) const;
  bool wakes() const;  // whether the caller waits for what is there now
  Seen seenLocked() const;
  // Releases `lock` on mu_ and wakes the caller if it waits for this.
  void notify(std::unique_lock<std::mutex>& lock);

  const std::size_t pauseAbove_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  Seen seen_;
  std::string received_;
  bool paused_ = false;
  bool interrupted_ = false;
  std::optional<Want> wanted_;  // set while the caller waits
};

// One hop under way; abandoned when destroyed.
class HttpHop {
 public:
  virtual ~HttpHop() = default;
  virtual const std::shared_ptr<HopState>& state() const = 0;
  // Lets a paused transfer go on; never waits.
  virtual void resume() = 0;
  // Ends the transfer and closes its connection unless it is over; never waits.
  virtual void abandon() = 0;
};

using HopStart = HttpResult<std::unique_ptr<HttpHop>>;

// The backend's hop, built by the file CMake chose (libcurl or WinHTTP). A
// failure is of kind ClientUnavailable or Transport; nothing was sent.
HopStart startHop(const HopRequest& request);

}  // namespace platform
