/*
 * Implements the shim over Winsock and the Windows environment. Of the calls here,
 * listenOnLoopback is the one that starts Winsock; the other socket calls count on that having
 * happened. winsock2.h comes before windows.h, which could otherwise bring in the older winsock.h,
 * whose declarations clash with it.
 */
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "os_shim.h"

namespace shim {
namespace {

// INVALID_SOCKET has all bits set, so the casts between the two types turn it into kNoSocket (-1)
// and back.
SOCKET native(Socket socket) { return static_cast<SOCKET>(socket); }

void startWinsock() {
  // The static's initializer runs once, even with several threads arriving together; later calls
  // just read its result.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) std::abort();
}

bool waitFor(Socket socket, short events, int milliseconds) {
  WSAPOLLFD entry{native(socket), events, 0};
  return WSAPoll(&entry, 1, milliseconds) > 0;
}

std::wstring wide(const char* text) {
  // A length of -1 makes the count include the ending null: "p:1" gives 4. A failed conversion
  // gives 0, and the result is then a single null, which reads as empty text through c_str().
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

}  // namespace

Socket listenOnLoopback(int& port) {
  startWinsock();
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  // Binding with port 0 lets the system choose one, which getsockname then fills in.
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::abort();
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(listener);
}

Socket acceptConnection(Socket listener) {
  for (;;) {
    const SOCKET socket = ::accept(native(listener), nullptr, nullptr);
    if (socket != INVALID_SOCKET) return static_cast<Socket>(socket);
    // A client that reset its connection before it was accepted does not spoil the listener, so
    // keep accepting.
    if (WSAGetLastError() != WSAECONNRESET && WSAGetLastError() != WSAEINTR) return kNoSocket;
  }
}

Socket connectToLoopback(int port) {
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (socket != INVALID_SOCKET && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return static_cast<Socket>(socket);
  }
  if (socket != INVALID_SOCKET) ::closesocket(socket);
  return kNoSocket;
}

long receive(Socket socket, char* buffer, std::size_t size) {
  return ::recv(native(socket), buffer, static_cast<int>(size), 0);
}

Sent send(Socket socket, std::string_view bytes, bool noWait) {
  u_long nonBlocking = noWait ? 1 : 0;
  // Winsock's send has no flag for a single call that must not wait, so the socket itself is made
  // non-blocking and set back afterwards. Until then, other calls on the same socket do not block
  // either.
  if (noWait) ioctlsocket(native(socket), FIONBIO, &nonBlocking);
  const int n = ::send(native(socket), bytes.data(), static_cast<int>(bytes.size()), 0);
  // Read the error now: the ioctlsocket below can overwrite it.
  const bool wouldBlock = n < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
  if (noWait) {
    nonBlocking = 0;
    ioctlsocket(native(socket), FIONBIO, &nonBlocking);
  }
  return {n > 0 ? n : 0, wouldBlock};
}

bool waitReadable(Socket socket, int milliseconds) { return waitFor(socket, POLLRDNORM, milliseconds); }
bool waitWritable(Socket socket, int milliseconds) { return waitFor(socket, POLLWRNORM, milliseconds); }

// A local shutdown leaves a blocked receive waiting under Wine; cancelling
// the socket's pending operations ends it.
void shutdownBoth(Socket socket) {
  ::shutdown(native(socket), SD_BOTH);
  CancelIoEx(reinterpret_cast<HANDLE>(native(socket)), nullptr);
}
void closeSocket(Socket socket) { ::closesocket(native(socket)); }

void resetSocket(Socket socket) {
  // Lingering on with a time of zero turns the close into a reset and drops unsent data.
  const linger abort{1, 0};
  ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  ::closesocket(native(socket));
}

// The backend reads the environment through the system, not the C runtime.
void setVariable(const char* name, const char* value) {
  // The converted strings are temporaries that live until the call returns; a null pointer as
  // value removes the variable.
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(value).c_str() : nullptr);
}

}  // namespace shim
