// The pipes of a program started on a POSIX system: reads and writes on
// non-blocking descriptors, each wait a poll on the descriptor and on an
// eventfd that the cancellation signal wakes.
#include "platform/child_pipes_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::posix {

namespace {

using Outcome = ChildPipes::Outcome;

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

}  // namespace

std::unique_ptr<ChildPipes> childPipes(pid_t pid, Descriptor input, Descriptor output) {
  return std::make_unique<PosixChildPipes>(pid, std::move(input), std::move(output));
}

}  // namespace platform::posix
