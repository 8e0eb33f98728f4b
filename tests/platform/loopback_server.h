// A small HTTP/1.1 server on 127.0.0.1 for the HTTP client's tests. Every
// request is handed to a script that writes the reply by hand, so a test can
// hold a reply, send it in pieces or break the connection midway.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "os_shim.h"

namespace loopback {

using Clock = std::chrono::steady_clock;
// How long a test waits for anything before it calls it a failure.
constexpr Clock::duration kPatience = std::chrono::seconds(10);

// A flag that one thread opens and others wait for.
class Gate {
 public:
  void open();
  bool isOpen() const;
  // True when the gate opened within `bound`.
  bool wait(Clock::duration bound = kPatience) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool open_ = false;
};

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the header `name`, matched without regard to case.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// One connection, as the script sees it while it answers a request.
class Exchange {
 public:
  explicit Exchange(shim::Socket socket) : socket_(socket) {}

  void send(std::string_view bytes);
  // Like send, and opens `heldBack` once the client stops taking bytes.
  void sendNoticingBackPressure(std::string_view bytes, Gate& heldBack);
  // A complete reply with a Content-Length.
  void reply(int status, std::string_view body, std::string_view extraHeaders = "");
  void beginChunked(int status, std::string_view extraHeaders = "");
  void chunk(std::string_view data);
  void endChunked();
  // Waits until the client closes the connection; true when it did.
  bool waitClientClosed(Clock::duration bound = kPatience);
  // Ends the connection once the script returns.
  void close() { closeAfter_ = true; }
  // Ends it with a reset once the script returns.
  void reset() { closeAfter_ = resetAfter_ = true; }
  bool closing() const { return closeAfter_; }
  bool resetting() const { return resetAfter_; }

 private:
  shim::Socket socket_;
  bool closeAfter_ = false;
  bool resetAfter_ = false;
};

class Server {
 public:
  using Script = std::function<void(const Request&, Exchange&)>;

  explicit Server(Script script);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  int connectionsAccepted() const;
  // True once `count` connections have been closed by either side, within
  // `bound`.
  bool waitConnectionsEnded(int count, Clock::duration bound = kPatience) const;
  std::vector<Request> requests() const;

 private:
  void acceptLoop();
  void serve(shim::Socket socket);

  Script script_;
  shim::Socket listener_ = shim::kNoSocket;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  mutable std::condition_variable ended_;
  bool stopping_ = false;
  int accepted_ = 0;
  int closed_ = 0;
  std::vector<shim::Socket> sockets_;
  std::vector<std::thread> workers_;
  std::vector<Request> requests_;
};

}  // namespace loopback
