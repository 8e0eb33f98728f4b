#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/system.h"

namespace platform {

namespace {

struct FileDescriptor {
  explicit FileDescriptor(int opened) : fd(opened) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

// Waits until `fd` is ready for `events`, or has been closed at the other
// end (the next read or write then says so). False when it cannot be waited on.
bool waitUntilReady(int fd, short events) {
  pollfd watched{fd, events, 0};
  for (;;) {
    if (::poll(&watched, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// Writes all of `text` to `fd`, waiting where a non-blocking pipe is full.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A pipe left non-blocking by the chess program is full: the rest of
      // the line waits until it is read, since a dropped or half-written
      // line would be taken for another one.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd, POLLOUT)) continue;
      return false;  // a closed pipe among them: nobody reads any more
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The value of the environment variable `name` if it is an absolute path.
std::optional<std::string> absolutePathIn(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

}  // namespace

void initConsole() {
  // A chess program that closes its end of the pipe must not kill the
  // process mid-line; the failed write is enough.
  std::signal(SIGPIPE, SIG_IGN);
}

bool writeStdout(std::string_view text) { return writeAll(STDOUT_FILENO, text); }

bool writeMessage(StandardStream stream, std::string_view text) {
  return writeAll(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, text);
}

long readStdin(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    // A pipe left non-blocking with nothing in it yet is not its end.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(STDIN_FILENO, POLLIN)) continue;
    return -1;
  }
}

std::optional<std::string> programDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return std::nullopt;
  std::string full(path, static_cast<std::size_t>(n));
  const auto slash = full.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : full.substr(0, slash);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::optional<std::string> userSettingsDirectory() {
  constexpr std::string_view kFolder = "quorvik-uci";
  if (const auto config = absolutePathIn("XDG_CONFIG_HOME")) return pathIn(*config, kFolder);
  if (const auto home = absolutePathIn("HOME")) return pathIn(pathIn(*home, ".config"), kFolder);
  return std::nullopt;
}

std::string pathIn(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // Opening does not wait for a FIFO's writer or a device; what was opened
  // is checked afterwards, so nothing can be swapped in between.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes) return std::nullopt;
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return content;
    // The size was checked at the start; a file that grew since is bounded here.
    if (static_cast<std::size_t>(n) > maxBytes - content.size()) return std::nullopt;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::string systemDescription() {
  struct utsname names {};
  if (::uname(&names) != 0) return "unknown POSIX system";
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

void exitNow(int status) { std::_Exit(status); }

}  // namespace platform
