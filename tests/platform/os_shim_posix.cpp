/*
 * Implements the shim's socket and environment calls over POSIX. A Socket holds a file descriptor,
 * narrowed back to int at the system calls, and the -1 of a failed call equals kNoSocket. Waiting,
 * accepting, receiving and sending start over when a signal interrupts them, so callers do not
 * take EINTR for a broken connection.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os_shim.h"

namespace shim {
namespace {

bool waitFor(Socket socket, short events, int milliseconds) {
  pollfd entry{static_cast<int>(socket), events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  // Also true when poll reports only an error or a hang-up, which it does unasked, so the receive
  // or send that follows can still fail.
  return ready > 0;
}

}  // namespace

Socket listenOnLoopback(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, which makes bind pick a free one; getsockname then reads back its
  // number.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::abort();
  }
  port = ntohs(address.sin_port);
  return listener;
}

Socket acceptConnection(Socket listener) {
  for (;;) {
    const int socket = ::accept(static_cast<int>(listener), nullptr, nullptr);
    if (socket >= 0) return socket;
    // ECONNABORTED means one client left before it was accepted; the listener still works, so go
    // on to the next.
    if (errno != EINTR && errno != ECONNABORTED) return kNoSocket;
  }
}

Socket connectToLoopback(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
  if (socket >= 0) ::close(socket);
  return kNoSocket;
}

long receive(Socket socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

Sent send(Socket socket, std::string_view bytes, bool noWait) {
  // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the test
  // program instead of returning an error.
  const int flags = MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0);
  for (;;) {
    const ssize_t n = ::send(static_cast<int>(socket), bytes.data(), bytes.size(), flags);
    if (n > 0) return {static_cast<long>(n), false};
    if (n < 0 && errno == EINTR) continue;
    // A full buffer gives {0, true}, a broken connection {0, false}.
    return {0, n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)};
  }
}

bool waitReadable(Socket socket, int milliseconds) { return waitFor(socket, POLLIN, milliseconds); }
bool waitWritable(Socket socket, int milliseconds) { return waitFor(socket, POLLOUT, milliseconds); }

void shutdownBoth(Socket socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }
void closeSocket(Socket socket) { ::close(static_cast<int>(socket)); }

void resetSocket(Socket socket) {
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  const linger abort{1, 0};
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(static_cast<int>(socket));
}

void setVariable(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace shim
