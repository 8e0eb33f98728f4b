#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child_helper.h"

namespace {

std::string openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "unknown";
  std::string list;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(dir)) continue;
    list += (list.empty() ? "" : " ") + name;
  }
  ::closedir(dir);
  return list;
}

std::string signalSettings() {
  struct sigaction pipe {};
  ::sigaction(SIGPIPE, nullptr, &pipe);
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  bool maskEmpty = true;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&mask, sig) == 1) maskEmpty = false;
  }
  return std::string("SIGPIPE ") + (pipe.sa_handler == SIG_DFL ? "default" : "changed") + ", mask " +
         (maskEmpty ? "empty" : "not empty");
}

}  // namespace

std::optional<std::string> systemCommand(const std::string& word, const std::string&) {
  if (word == "pid") return std::to_string(::getpid());
  if (word == "inherited") return openDescriptors();
  if (word == "signals") return signalSettings();
  if (word == "grandchild") {
    const pid_t pid = ::fork();
    if (pid == 0) hang();
    return pid > 0 ? "started" : "failed";
  }
  return std::nullopt;
}

void useBinaryStreams() {}

void hang() {
  for (;;) ::pause();
}
