// File descriptors on POSIX systems, closed on every path, and the pipes a
// child process is spoken to through.
#pragma once

#include <string>
#include <utility>

namespace platform::posix {

// The system's text for an errno value.
std::string systemReason(int error);

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

// Both ends close on exec and lie above the standard three, so that placing
// a program's ends on 0 and 1 never lands on one of ours. False with errno
// set on failure.
bool makePipe(Pipe& pipe);

bool makeNonBlocking(int fd);

}  // namespace platform::posix
