#include "platform/posix_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace platform::posix {

namespace {

// `fd` moved above the standard three if it is one of them.
Descriptor aboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return Descriptor(fd);
  const Descriptor low(fd);
  return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

}  // namespace

std::string systemReason(int error) {
  char buffer[256];
  // The GNU form: the text is returned, in the buffer or elsewhere.
  return ::strerror_r(error, buffer, sizeof buffer);
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool makePipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  pipe.read = aboveStandard(ends[0]);
  pipe.write = aboveStandard(ends[1]);
  return pipe.read.get() >= 0 && pipe.write.get() >= 0;
}

bool makeNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace platform::posix
