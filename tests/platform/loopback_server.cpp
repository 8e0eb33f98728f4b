#include "loopback_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace loopback {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string statusLine(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
}

// Reads one request from `socket`, keeping bytes of the next one in `pending`.
bool readRequest(shim::Socket socket, std::string& pending, Request& request) {
  char buffer[16384];
  auto fill = [&] {
    const long n = shim::receive(socket, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t headEnd;
  while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  const std::string head = pending.substr(0, headEnd);
  pending.erase(0, headEnd + 4);

  std::size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const auto space1 = first.find(' ');
  const auto space2 = first.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return false;
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string_view line = std::string_view(head).substr(start, lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trimmed(line.substr(colon + 1))));
  }
  const std::size_t length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
  while (pending.size() < length) {
    if (!fill()) return false;
  }
  request.body = pending.substr(0, length);
  pending.erase(0, length);
  return true;
}

int milliseconds(Clock::duration duration) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

}  // namespace

void Gate::open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  cv_.notify_all();
}

bool Gate::isOpen() const {
  std::lock_guard lock(mu_);
  return open_;
}

bool Gate::wait(Clock::duration bound) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, bound, [&] { return open_; });
}

std::string Request::header(std::string_view name) const {
  const std::string wanted = lowered(name);
  for (const auto& [key, value] : headers) {
    if (lowered(key) == wanted) return value;
  }
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  const std::string wanted = lowered(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& entry) { return lowered(entry.first) == wanted; });
}

void Exchange::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = shim::send(socket_, bytes, false);
    if (sent.bytes <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent.bytes));
  }
}

void Exchange::sendNoticingBackPressure(std::string_view bytes, Gate& heldBack) {
  while (!bytes.empty()) {
    const auto sent = shim::send(socket_, bytes, true);
    if (sent.bytes > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent.bytes));
    } else if (sent.wouldBlock) {
      heldBack.open();
      if (!shim::waitWritable(socket_, milliseconds(kPatience))) return;
    } else {
      return;
    }
  }
}

void Exchange::reply(int status, std::string_view body, std::string_view extraHeaders) {
  send(statusLine(status) + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
       std::string(extraHeaders) + "\r\n" + std::string(body));
}

void Exchange::beginChunked(int status, std::string_view extraHeaders) {
  send(statusLine(status) + "Transfer-Encoding: chunked\r\n" + std::string(extraHeaders) + "\r\n");
}

void Exchange::chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  send(std::string(size) + std::string(data) + "\r\n");
}

void Exchange::endChunked() { send("0\r\n\r\n"); }

bool Exchange::waitClientClosed(Clock::duration bound) {
  const auto until = Clock::now() + bound;
  char scratch[4096];
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    if (!shim::waitReadable(socket_, milliseconds(left) + 1)) continue;
    if (shim::receive(socket_, scratch, sizeof scratch) <= 0) return true;
  }
}

Server::Server(Script script) : script_(std::move(script)) {
  listener_ = shim::listenOnLoopback(port_);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

Server::~Server() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (const auto socket : sockets_) shim::shutdownBoth(socket);
  }
  // A connection of its own wakes the acceptor, which then sees it must stop.
  if (const auto waker = shim::connectToLoopback(port_); waker != shim::kNoSocket) shim::closeSocket(waker);
  acceptor_.join();
  shim::closeSocket(listener_);
  for (auto& worker : workers_) worker.join();
}

std::string Server::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int Server::connectionsAccepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

bool Server::waitConnectionsEnded(int count, Clock::duration bound) const {
  std::unique_lock lock(mu_);
  return ended_.wait_for(lock, bound, [&] { return closed_ >= count; });
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void Server::acceptLoop() {
  for (;;) {
    const shim::Socket socket = shim::acceptConnection(listener_);
    std::lock_guard lock(mu_);
    if (stopping_ || socket == shim::kNoSocket) {
      if (socket != shim::kNoSocket) shim::closeSocket(socket);
      return;
    }
    ++accepted_;
    sockets_.push_back(socket);
    workers_.emplace_back([this, socket] { serve(socket); });
  }
}

void Server::serve(shim::Socket socket) {
  std::string pending;
  bool reset = false;
  for (;;) {
    Request request;
    if (!readRequest(socket, pending, request)) break;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
    }
    Exchange exchange(socket);
    script_(request, exchange);
    reset = exchange.resetting();
    if (exchange.closing()) break;
  }
  {
    std::lock_guard lock(mu_);
    std::erase(sockets_, socket);
    if (reset) {
      shim::resetSocket(socket);
    } else {
      shim::closeSocket(socket);
    }
    ++closed_;
  }
  ended_.notify_all();
}

}  // namespace loopback
