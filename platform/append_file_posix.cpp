#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/append_file.h"

namespace platform {

namespace {

FileError systemError(int error) {
  char buffer[256];
  // The GNU form: the text is returned, in the buffer or elsewhere.
  return {::strerror_r(error, buffer, sizeof buffer)};
}

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;
  ~PosixAppendFile() override { ::close(fd_); }

  FileResult<State> state() const override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return systemError(errno);
    return State{static_cast<std::uint64_t>(info.st_size), identityOf(info)};
  }

  FileResult<core::Done> append(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return systemError(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return core::Done{};
  }

 private:
  const int fd_;
};

}  // namespace

AppendFile::Open AppendFile::open(const std::string& path) {
  // Opening does not wait for a FIFO's reader; what was opened is checked
  // afterwards, so nothing can be swapped in between. O_NONBLOCK has no
  // effect on the regular file that is kept.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return systemError(errno);
  auto file = std::make_unique<PosixAppendFile>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return systemError(errno);
  if (!S_ISREG(info.st_mode)) return FileError{"not a regular file"};
  return std::unique_ptr<AppendFile>(std::move(file));
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

FileResult<core::Done> replaceFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return systemError(errno);
  return core::Done{};
}

}  // namespace platform
