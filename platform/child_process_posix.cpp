// Child processes on POSIX systems: posix_spawn with file actions, so that
// the program is never started through a shell and inherits exactly the
// descriptors named here (glibc 2.34 or later, for the close-from action).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_pipes.h"

extern char** environ;

namespace platform {

namespace {

using Outcome = ChildPipes::Outcome;

std::string systemReason(int error) {
  char buffer[256];
  // The GNU form: the text is returned, in the buffer or elsewhere.
  return ::strerror_r(error, buffer, sizeof buffer);
}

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
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

// `fd` moved above the standard three if it is one of them, so that placing
// the program's ends on 0 and 1 never lands on one of ours.
Descriptor aboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return Descriptor(fd);
  const Descriptor low(fd);
  return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// Both ends close on exec. False with errno set on failure.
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

int pollTimeout(std::optional<Clock::time_point> deadline) {
  const auto left = timeLeft(deadline);
  if (!left) return -1;
  return left->count() > INT_MAX ? INT_MAX : static_cast<int>(left->count());
}

enum class Ready { Yes, Cancelled, Failed };

struct Wait {
  Ready ready;
  int error = 0;  // Failed: the errno value
};

// Waits until `fd` is ready for `events` (or closed at the other end: the
// next read or write says so), or `signal` fires or passes its deadline.
Wait waitReady(int fd, short events, const SignalPtr& signal) {
  if (signal->fired()) return {Ready::Cancelled};
  // The listener may still run after the wait is over, so it owns its descriptor.
  const auto wake = std::make_shared<Descriptor>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake->get() < 0) return {Ready::Failed, errno};
  const auto subscription = signal->onFire([wake] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake->get(), &one, sizeof one);
  });
  for (;;) {
    if (signal->fired()) return {Ready::Cancelled};
    pollfd watched[] = {{fd, events, 0}, {wake->get(), POLLIN, 0}};
    const int n = ::poll(watched, 2, pollTimeout(signal->deadline()));
    if (n < 0 && errno != EINTR) return {Ready::Failed, errno};
    if (n > 0 && watched[0].revents != 0) return {Ready::Yes};
  }
}

// Holds SIGPIPE back from this thread while it writes to the program, and
// takes away one that a write to a closed pipe raised: the failed write is
// answer enough, whatever the process does with the signal.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  ~SigpipeHeld() {
    if (raised_ && !wasPending_) {
      const timespec now{};
      while (::sigtimedwait(&pipeOnly_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

class PosixChildPipes final : public ChildPipes {
 public:
  PosixChildPipes(pid_t pid, Descriptor input, Descriptor output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

  Received receive(char* buffer, std::size_t size, const SignalPtr& signal) override {
    for (;;) {
      const ssize_t n = ::read(output_.get(), buffer, size);
      if (n > 0) return {Outcome::Done, static_cast<std::size_t>(n), {}};
      if (n == 0) return {Outcome::Closed, 0, {}};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {Outcome::Failed, 0, systemReason(errno)};
      const auto wait = waitReady(output_.get(), POLLIN, signal);
      if (wait.ready == Ready::Cancelled) return {Outcome::Cancelled, 0, {}};
      if (wait.ready == Ready::Failed) return {Outcome::Failed, 0, systemReason(wait.error)};
    }
  }

  Sent send(std::string_view bytes, const SignalPtr& signal) override {
    SigpipeHeld held;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(input_.get(), bytes.data() + written, bytes.size() - written);
      if (n >= 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        held.raised();
        return {Outcome::Closed, written, {}};
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {Outcome::Failed, written, systemReason(errno)};
      const auto wait = waitReady(input_.get(), POLLOUT, signal);
      if (wait.ready == Ready::Cancelled) return {Outcome::Cancelled, written, {}};
      if (wait.ready == Ready::Failed) return {Outcome::Failed, written, systemReason(wait.error)};
    }
    return {Outcome::Done, written, {}};
  }

  // Looks without collecting the exit: until terminate collects it, the
  // program's id and its group's id stay reserved, so terminate's kill can
  // only reach what the program started.
  bool exited() override {
    std::lock_guard lock(mu_);
    if (reaped_) return true;
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid_;
      if (errno != EINTR) return true;  // no such child any more
    }
  }

  void terminate() override {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    // The group too: what the program started, it ends with it.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  const pid_t pid_;
  Descriptor input_;   // the program's standard input, written here
  Descriptor output_;  // its standard output, read here
  std::mutex mu_;
  bool reaped_ = false;
};

// The absolute form of `path`, taken from the current directory when relative.
std::optional<std::string> absolutePath(const std::string& path) {
  if (path.front() == '/') return path;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  std::string full(buffer);
  if (full.back() != '/') full += '/';
  return full + path;
}

// This program's environment changed as `change` says, as the null-ended
// list posix_spawn takes; kept entries stay environ's own, added ones are
// held in `added`.
std::vector<char*> environmentFor(const ChildEnvironment& change, std::vector<std::string>& added) {
  const auto named = [&](std::string_view name) {
    return std::find(change.withheld.begin(), change.withheld.end(), name) != change.withheld.end() ||
           std::any_of(change.added.begin(), change.added.end(), [&](const auto& set) { return set.first == name; });
  };
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!named(text.substr(0, text.find('=')))) kept.push_back(*entry);
  }
  for (const auto& [name, value] : change.added) added.push_back(name + "=" + value);
  for (auto& entry : added) kept.push_back(entry.data());
  kept.push_back(nullptr);
  return kept;
}

}  // namespace

ChildPipesStart startChildPipes(const std::string& path, const ChildEnvironment& environmentChange) {
  const auto full = absolutePath(path);
  if (!full) return {nullptr, "the current directory is unknown: " + systemReason(errno)};
  const auto slash = full->rfind('/');
  const std::string folder = slash == 0 ? "/" : full->substr(0, slash);

  Pipe input;
  Pipe output;
  if (!makePipe(input) || !makePipe(output)) return {nullptr, systemReason(errno)};
  if (!makeNonBlocking(input.write.get()) || !makeNonBlocking(output.read.get())) {
    return {nullptr, systemReason(errno)};
  }

  SpawnSetup setup;
  auto* actions = &setup.actions;
  auto* attributes = &setup.attributes;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // Every descriptor but the three standard ones is closed; signal mask and
  // dispositions start from the defaults (this program ignores SIGPIPE); a
  // process group of its own lets terminate reach what the program starts.
  int failure = ::posix_spawn_file_actions_adddup2(actions, input.read.get(), STDIN_FILENO);
  if (failure == 0) failure = ::posix_spawn_file_actions_adddup2(actions, output.write.get(), STDOUT_FILENO);
  if (failure == 0) failure = ::posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (failure == 0) failure = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  if (failure == 0) failure = ::posix_spawn_file_actions_addchdir_np(actions, folder.c_str());
  if (failure == 0) {
    failure = ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETPGROUP);
  }
  if (failure == 0) failure = ::posix_spawnattr_setsigmask(attributes, &none);
  if (failure == 0) failure = ::posix_spawnattr_setsigdefault(attributes, &all);
  if (failure == 0) failure = ::posix_spawnattr_setpgroup(attributes, 0);
  if (failure != 0) return {nullptr, systemReason(failure)};

  std::string programName = *full;
  char* arguments[] = {programName.data(), nullptr};
  pid_t pid = 0;
  // A file that is not a program fails here: posix_spawn never hands it to a shell.
  std::vector<std::string> added;
  auto environment = environmentFor(environmentChange, added);
  failure = ::posix_spawn(&pid, full->c_str(), actions, attributes, arguments, environment.data());
  if (failure != 0) return {nullptr, systemReason(failure)};
  return {std::make_unique<PosixChildPipes>(pid, std::move(input.write), std::move(output.read)), {}};
}

}  // namespace platform
