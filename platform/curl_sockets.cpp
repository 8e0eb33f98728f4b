#include "platform/curl_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::curl {
namespace {

// Every socket opened through openSocket and not yet closed. Never
// destroyed: libcurl closes its last sockets when the network is torn down
// at exit, which may come after the static objects made later are gone.
std::vector<curl_socket_t>& openSockets() {
  static auto& sockets = *new std::vector<curl_socket_t>;
  return sockets;
}

// Whether `address` is `ip` (as text) and `port`.
bool isEnd(const sockaddr_storage& address, std::string_view ip, int port) {
  char text[INET6_ADDRSTRLEN] = {};
  int actualPort = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    actualPort = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    actualPort = ntohs(v6.sin6_port);
  } else {
    return false;
  }
  return actualPort == port && ip == text;
}

bool joins(curl_socket_t socket, const char* localIp, int localPort, const char* remoteIp, int remotePort) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  socklen_t localSize = sizeof local;
  socklen_t remoteSize = sizeof remote;
  return ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
         ::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
         isEnd(local, localIp, localPort) && isEnd(remote, remoteIp, remotePort);
}

// At its end, reset, or holding bytes: an idle connection with any of these
// cannot carry a request.
bool closedOrHolding(curl_socket_t socket) {
  char byte;
  const ssize_t peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked >= 0) return true;
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  // Not inherited by the programs this one starts.
  const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0) return CURL_SOCKET_BAD;
  openSockets().push_back(socket);
  return socket;
}

int closeSocket(void*, curl_socket_t socket) {
  std::erase(openSockets(), socket);
  return ::close(socket);
}

bool closedWhileKept(const char* localIp, int localPort, const char* remoteIp, int remotePort) {
  if (!localIp || !remoteIp) return false;
  const auto& sockets = openSockets();
  const auto found = std::find_if(sockets.begin(), sockets.end(), [&](curl_socket_t socket) {
    return joins(socket, localIp, localPort, remoteIp, remotePort);
  });
  if (found == sockets.end() || !closedOrHolding(*found)) return false;
  ::shutdown(*found, SHUT_RDWR);
  return true;
}

}  // namespace platform::curl
