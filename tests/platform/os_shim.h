// The few system calls the HTTP tests make, over POSIX or over Winsock and
// the Windows environment (the file CMake chose), so that one loopback
// server and one set of tests serve both HTTP backends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace shim {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1, on a port the system chose; ends the
// test run when there is none.
Socket listenOnLoopback(int& port);
// The next connection, or kNoSocket on a failure.
Socket acceptConnection(Socket listener);
// A connection to 127.0.0.1:`port`, or kNoSocket.
Socket connectToLoopback(int port);
// Bytes received (> 0), 0 when the peer closed, < 0 on an error.
long receive(Socket socket, char* buffer, std::size_t size);

struct Sent {
  long bytes;       // > 0, or nothing sent
  bool wouldBlock;  // nothing sent because the peer is not taking bytes
};
// Sends what fits; `noWait` returns instead of waiting for room.
Sent send(Socket socket, std::string_view bytes, bool noWait);

// Wait until the socket can be read (the peer's close included) or written;
// false when `milliseconds` passed first or the wait failed.
bool waitReadable(Socket socket, int milliseconds);
bool waitWritable(Socket socket, int milliseconds);

// Ends the connection both ways; a receive blocked on it returns.
void shutdownBoth(Socket socket);
void closeSocket(Socket socket);
// Closes with a reset instead of an orderly close.
void resetSocket(Socket socket);

// Sets an environment variable for this process, or removes it when
// `value` is null.
void setVariable(const char* name, const char* value);

}  // namespace shim
