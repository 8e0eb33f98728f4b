// Child processes on POSIX systems (Linux): fork and execve, from one thread
// that lasts as long as the process. Between the two the child only moves
// descriptors, leaves the signal settings at their defaults and arms its
// parent-death signal, with async-signal-safe calls alone; execve never
// hands a file to a shell.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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
// list execve takes; kept entries stay environ's own, added ones are held in
// `added`.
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

// Everything the child needs between fork and execve, made beforehand:
// the child may only make async-signal-safe calls.
struct Launch {
  const char* program;
  char* const* arguments;
  char* const* environment;
  const char* folder;
  int input;          // becomes its standard input
  int output;         // becomes its standard output
  int report;         // carries the errno of a failed start back, closed by execve
  pid_t parent;       // this process
  int descriptorEnd;  // above every descriptor that may be open
};

// The child's side: never returns.
[[noreturn]] void becomeProgram(const Launch& launch) {
  // The defaults for every signal; none is held back once the program runs
  // (the starting thread holds back all, so no handler of this program runs
  // here).
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
  int report = launch.report;
  int error = 0;
  const auto check = [&](bool done) {
    if (!done && error == 0) error = errno;
  };
  // A process group of its own lets terminate reach what the program starts.
  check(::setpgid(0, 0) == 0);
  // Ended when this program ends, however that is. A parent that ended
  // before the signal was armed will never send it: then the program is
  // not started at all.
  check(::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0);
  if (::getppid() != launch.parent) ::_exit(127);
  check(::dup2(launch.input, STDIN_FILENO) == STDIN_FILENO);
  check(::dup2(launch.output, STDOUT_FILENO) == STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  check(null >= 0);
  if (null >= 0 && null != STDERR_FILENO) {
    check(::dup2(null, STDERR_FILENO) == STDERR_FILENO);
    ::close(null);
  }
  // The report goes just above the standard three, everything above it is
  // closed; execve closes the report itself.
  const int reportAt = STDERR_FILENO + 1;
  if (report != reportAt && ::dup3(report, reportAt, O_CLOEXEC) == reportAt) report = reportAt;
  check(report == reportAt);
  if (::close_range(reportAt + 1, ~0U, 0) != 0) {
    for (int fd = reportAt + 1; fd < launch.descriptorEnd; ++fd) ::close(fd);
  }
  check(::chdir(launch.folder) == 0);
  if (error == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(launch.program, launch.arguments, launch.environment);
    error = errno;
  }
  [[maybe_unused]] const auto written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// Starts the program of `launch` with its report pipe; the pid, or the
// reason it did not start.
struct Forked {
  pid_t pid = -1;
  std::string reason;
};
Forked forkProgram(Launch launch) {
  Pipe report;
  if (!makePipe(report)) return {-1, systemReason(errno)};
  launch.report = report.write.get();
  const pid_t pid = ::fork();
  if (pid < 0) return {-1, systemReason(errno)};
  if (pid == 0) becomeProgram(launch);
  report.write = Descriptor();  // the read below ends when the child's copy closes
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(report.read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof error)) return {pid, {}};  // execve closed the report
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return {-1, systemReason(error)};
}

// The thread every program is started from. On Linux a child's
// parent-death signal fires when the thread that started it ends, not when
// the process does; search tasks' threads come and go, while this one
// lasts as long as the process. It holds back every signal, so no signal
// handler can run in a child before execve.
class Starter {
 public:
  // The thread, started on first use; throws std::system_error when no
  // thread can be had (a later call tries again).
  static Starter& get() {
    static Starter* const instance = [] {
      auto* starter = new Starter();  // never destroyed: its thread runs until the process ends
      std::thread([starter] { starter->serve(); }).detach();
      return starter;
    }();
    return *instance;
  }

  // Runs `job` on the thread and waits for it.
  void run(const std::function<void()>& job) {
    const std::lock_guard one(callers_);
    std::unique_lock lock(mu_);
    job_ = &job;
    handedOver_.notify_all();
    finished_.wait(lock, [&] { return job_ == nullptr; });
  }

 private:
  void serve() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mu_);
    for (;;) {
      handedOver_.wait(lock, [&] { return job_ != nullptr; });
      (*job_)();
      job_ = nullptr;
      finished_.notify_all();
    }
  }

  std::mutex callers_;  // one job at a time
  std::mutex mu_;
  std::condition_variable handedOver_;
  std::condition_variable finished_;
  const std::function<void()>* job_ = nullptr;  // guarded by mu_
};

int descriptorEnd() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX) {
    return INT_MAX;
  }
  return static_cast<int>(limit.rlim_cur);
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

  std::string programName = *full;
  char* arguments[] = {programName.data(), nullptr};
  std::vector<std::string> added;
  auto environment = environmentFor(environmentChange, added);
  const Launch launch{full->c_str(), arguments,        environment.data(), folder.c_str(), input.read.get(),
                      output.write.get(), -1, ::getpid(), descriptorEnd()};
  Forked forked;
  try {
    Starter::get().run([&] { forked = forkProgram(launch); });
  } catch (const std::system_error& error) {
    return {nullptr, "no thread to start it from: " + std::string(error.what())};
  }
  if (forked.pid < 0) return {nullptr, forked.reason};
  return {std::make_unique<PosixChildPipes>(forked.pid, std::move(input.write), std::move(output.read)), {}};
}

}  // namespace platform
