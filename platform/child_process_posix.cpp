// Child processes on POSIX systems (Linux): started by fork and execve, from
// one thread that lasts as long as the process. Between the two the child
// only moves descriptors, leaves the signal settings at their defaults and
// arms its parent-death signal, with async-signal-safe calls alone; execve
// never hands a file to a shell. The pipes of the running program are
// child_pipes_posix.h's.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <climits>
#include <functional>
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
#include "platform/child_pipes_posix.h"
#include "platform/posix_descriptor.h"

extern char** environ;

namespace platform {

namespace {

using posix::Descriptor;
using posix::Pipe;
using posix::makeNonBlocking;
using posix::makePipe;
using posix::systemReason;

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
using Forked = core::Result<pid_t, ProcessError>;
Forked forkProgram(Launch launch) {
  Pipe report;
  if (!makePipe(report)) return ProcessError{systemReason(errno)};
  launch.report = report.write.get();
  const pid_t pid = ::fork();
  if (pid < 0) return ProcessError{systemReason(errno)};
  if (pid == 0) becomeProgram(launch);
  report.write = Descriptor();  // the read below ends when the child's copy closes
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(report.read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof error)) return pid;  // execve closed the report
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return ProcessError{systemReason(error)};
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
  if (!full) return ProcessError{"the current directory is unknown: " + systemReason(errno)};
  const auto slash = full->rfind('/');
  const std::string folder = slash == 0 ? "/" : full->substr(0, slash);

  Pipe input;
  Pipe output;
  if (!makePipe(input) || !makePipe(output)) return ProcessError{systemReason(errno)};
  if (!makeNonBlocking(input.write.get()) || !makeNonBlocking(output.read.get())) {
    return ProcessError{systemReason(errno)};
  }

  std::string programName = *full;
  char* arguments[] = {programName.data(), nullptr};
  std::vector<std::string> added;
  auto environment = environmentFor(environmentChange, added);
  const Launch launch{full->c_str(), arguments,        environment.data(), folder.c_str(), input.read.get(),
                      output.write.get(), -1, ::getpid(), descriptorEnd()};
  Forked forked = ProcessError{};  // until the starter's thread sets it
  try {
    Starter::get().run([&] { forked = forkProgram(launch); });
  } catch (const std::system_error& error) {
    return ProcessError{"no thread to start it from: " + std::string(error.what())};
  }
  if (!forked) return forked.error();
  return posix::childPipes(*forked, std::move(input.write), std::move(output.read));
}

}  // namespace platform
