#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "child_test_support.h"
#include "platform/child_process.h"

namespace platform {
namespace {

using namespace childtest;

TEST(ChildProcessPosix, InheritsOnlyTheThreeStandardDescriptors) {
  // Opened without close-on-exec, as a library might: still not the program's.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  auto child = startHelper();
  ::close(stray);
  ASSERT_TRUE(child);
  EXPECT_EQ(ask(*child, "inherited"), "0 1 2");
}

TEST(ChildProcessPosix, StartsWithDefaultSignalSettings) {
  // This program ignores SIGPIPE; a thread may hold signals back.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t held;
  sigset_t mask;
  sigemptyset(&held);
  sigaddset(&held, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &held, &mask);

  auto child = startHelper();

  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(ask(*child, "signals"), "SIGPIPE default, mask empty");
}

TEST(ChildProcessPosix, VariablesAreWithheldFromAndAddedToTheProgramsEnvironment) {
  ::setenv("QUORVIK_TEST_SECRET", "s3cret", 1);
  ::setenv("QUORVIK_TEST_SECRET_NOT", "kept", 1);
  ::setenv("QUORVIK_TEST_PLAIN", "plain", 1);
  ::setenv("QUORVIK_TEST_REPLACED", "old", 1);
  auto changed = ChildProcess::start(
      helperPath(), {.withheld = {"QUORVIK_TEST_SECRET"},
                     .added = {{"QUORVIK_TEST_REPLACED", "new"}, {"QUORVIK_TEST_NEW", "a=b"}}});
  auto whole = ChildProcess::start(helperPath());
  ::unsetenv("QUORVIK_TEST_SECRET");
  ::unsetenv("QUORVIK_TEST_SECRET_NOT");
  ::unsetenv("QUORVIK_TEST_PLAIN");
  ::unsetenv("QUORVIK_TEST_REPLACED");
  ASSERT_TRUE(changed) << changed.error().text;
  ASSERT_TRUE(whole) << whole.error().text;

  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_SECRET"), "unset");
  // Only the name itself: one that begins with it is another variable.
  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_SECRET_NOT"), "kept");
  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_PLAIN"), "plain");
  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_REPLACED"), "new");
  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_NEW"), "a=b");
  EXPECT_EQ(ask(**whole, "env QUORVIK_TEST_SECRET"), "s3cret");
  EXPECT_EQ(ask(**whole, "env QUORVIK_TEST_NEW"), "unset");
}

// The program is ended when this one ends (its parent-death signal), not
// when the thread that asked for it ends: tasks' threads come and go.
TEST(ChildProcessPosix, OutlivesTheThreadThatStartedIt) {
  std::unique_ptr<ChildProcess> child;
  std::thread([&] { child = startHelper(); }).join();
  ASSERT_TRUE(child);
  EXPECT_EQ(ask(*child, "echo still here"), "still here");
  EXPECT_FALSE(child->exited());
}

TEST(ChildProcessPosix, TerminatedProgramIsGoneByItsId) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  const pid_t pid = std::stoi(ask(*child, "pid"));
  ASSERT_TRUE(child->writeLine("hang", CancelSignal::make()));
  child->terminate();
  // Collected, not left a zombie: the id names no process any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessPosix, ExecutableTextIsNeverHandedToAShell) {
  ScratchFolder scratch;
  const auto marker = scratch.path() / "ran";
  const auto script = scratch.path() / "not-a-program";
  std::ofstream(script) << "touch '" << marker.string() << "'\n";
  ::chmod(script.c_str(), 0755);

  const auto started = ChildProcess::start(script.string());

  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text, "cannot start " + script.string() + ": Exec format error");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace platform
