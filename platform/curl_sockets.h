// The sockets of libcurl's connections, opened and closed through our own
// callbacks so that a kept connection can be looked at before a request is
// written on it: libcurl takes a kept connection that holds unread bytes (a
// TLS close alert among them) for a live one, and writes the request into
// it.
#pragma once

#include "platform/curl_library.h"

namespace platform::curl {

// CURLOPT_OPENSOCKETFUNCTION and CURLOPT_CLOSESOCKETFUNCTION. Like all of
// this file, they run on the network thread only.
curl_socket_t openSocket(void* unused, curlsocktype purpose, curl_sockaddr* address);
int closeSocket(void* unused, curl_socket_t socket);

// Whether the connection between these ends (as libcurl names them before
// a request) was closed by the other side, or holds bytes no request asked
// for, which on an idle HTTP/1.1 connection comes to the same. Such a
// connection is shut down, so that libcurl drops it from its pool. False
// when it cannot be told.
bool closedWhileKept(const char* localIp, int localPort, const char* remoteIp, int remotePort);

}  // namespace platform::curl
