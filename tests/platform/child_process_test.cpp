#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "child_test_support.h"

namespace platform {
namespace {

using namespace childtest;
using Kind = ChildProcess::Read::Kind;

TEST(ChildProcess, AnswersLinesAndEnds) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  EXPECT_EQ(ask(*child, "echo hello world"), "hello world");
  // "\r\n" ends a line as "\n" does, as a Windows program writes it.
  EXPECT_EQ(ask(*child, "crlf ends in cr"), "ends in cr");
  EXPECT_EQ(ask(*child, "echo"), "");
  EXPECT_FALSE(child->exited());

  ASSERT_TRUE(child->writeLine("exit 0", CancelSignal::make()));
  const auto end = readLine(*child);
  EXPECT_EQ(end.kind, Kind::Ended);
  EXPECT_EQ(end.error.text, "the program closed its output");
  EXPECT_TRUE(waitForExit(*child));
  EXPECT_EQ(readLine(*child).kind, Kind::Ended);  // and stays ended
}

TEST(ChildProcess, LastLineWithoutLineFeedIsHandedOnAtTheEnd) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->writeLine("partial no line feed", CancelSignal::make()));
  const auto last = readLine(*child);
  EXPECT_EQ(last.kind, Kind::Line);
  EXPECT_EQ(last.line, "no line feed");
  EXPECT_EQ(readLine(*child).kind, Kind::Ended);
}

TEST(ChildProcess, LinesPastTheBoundAreCutAndTheNextLineIsWhole) {
  struct Case {
    std::size_t length;
    bool cut;
  };
  const Case cases[] = {
      {ChildProcess::kMaxLine, false},
      {ChildProcess::kMaxLine + 1, true},
      {ChildProcess::kMaxLine * 5, true},
  };
  auto child = startHelper();
  ASSERT_TRUE(child);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ASSERT_TRUE(child->writeLine("long " + std::to_string(c.length), CancelSignal::make()));
    const auto read = readLine(*child);
    ASSERT_EQ(read.kind, Kind::Line);
    EXPECT_EQ(read.cut, c.cut);
    EXPECT_EQ(read.line, std::string(std::min(c.length, ChildProcess::kMaxLine), 'x'));
    const auto next = readLine(*child);
    EXPECT_EQ(next.line, "after");
    EXPECT_FALSE(next.cut);
  }
}

TEST(ChildProcess, StandardErrorIsDiscardedWithoutBlockingTheProgram) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  // Far more than any pipe holds: a program whose standard error nobody read would stop here.
  EXPECT_EQ(ask(*child, "stderr 4000000"), "written");
}

TEST(ChildProcess, LineHoldingALineFeedIsRefused) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  const auto written = child->writeLine("echo one\necho two", CancelSignal::make());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "a line for the program holds a line feed");
  EXPECT_EQ(ask(*child, "echo three"), "three");
}

TEST(ChildProcess, ProgramsThatCannotStartGiveTheirReason) {
  ScratchFolder scratch;
  const auto notAProgram = scratch.path() / "not-a-program.exe";
  std::ofstream(notAProgram) << "plain text\n";
  const std::string missing = textOf(scratch.path() / "missing.exe");
  struct Case {
    std::string path;
    std::string error;  // the text begins with it; the system's reason follows
  };
  const std::string withNul = helperPath() + std::string(1, '\0') + "x";
  const Case cases[] = {
      {missing, "cannot start " + missing + ": "},
      {textOf(notAProgram), "cannot start " + textOf(notAProgram) + ": "},
      {withNul, "cannot start " + withNul + ": the path holds a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto started = ChildProcess::start(c.path);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text.substr(0, c.error.size()), c.error);
    if (c.error.back() == ' ') {
      EXPECT_GT(started.error().text.size(), c.error.size()) << "no reason given";
    }
  }
  const auto empty = ChildProcess::start("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "no program path is set");
}

TEST(ChildProcess, ProgramThatDiedGivesErrorsOnReadAndWrite) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->writeLine("exit 3", CancelSignal::make()));
  ASSERT_TRUE(waitForExit(*child));

  EXPECT_EQ(readLine(*child).kind, Kind::Ended);
  // This test process leaves SIGPIPE at its default, which would end it.
  const auto written = child->writeLine("echo anyone", CancelSignal::make()->child(kPatience));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "the program closed its input");
}

TEST(ChildProcess, TerminateEndsAHungProgramAndAReadWaitingOnIt) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->writeLine("hang", CancelSignal::make()));
  auto reading = std::async(std::launch::async, [&] { return child->readLine(CancelSignal::make()); });
  EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);

  child->terminate();

  ASSERT_EQ(reading.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(reading.get().kind, Kind::Ended);
  EXPECT_TRUE(child->exited());
  child->terminate();  // a second time does nothing
}

TEST(ChildProcess, TerminateEndsWhatTheProgramStarted) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  // The copy holds the program's output open: the output ends only when it is gone too.
  ASSERT_EQ(ask(*child, "grandchild"), "started");
  child->terminate();
  const auto end = readLine(*child);
  EXPECT_EQ(end.kind, Kind::Ended) << "the copy outlived its parent";
}

TEST(ChildProcess, ReadWaitEndsWhenItsSignalFires) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  auto signal = CancelSignal::make();
  auto reading = std::async(std::launch::async, [&] { return child->readLine(signal); });
  EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);

  signal->fire();

  ASSERT_EQ(reading.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(reading.get().kind, Kind::Cancelled);
  EXPECT_EQ(child->readLine(signal).kind, Kind::Cancelled);  // a fired signal ends the wait at once
  EXPECT_EQ(ask(*child, "echo still here"), "still here");
}

// A program that writes without pause always has lines waiting: the signal
// is still heard before each one, and none of them is lost.
TEST(ChildProcess, AFiredSignalEndsAReadAlsoWhenLinesAreWaiting) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->writeLine("repeat 3 waiting", CancelSignal::make()));
  ASSERT_EQ(readLine(*child).line, "waiting");  // the other two came with it

  auto fired = CancelSignal::make();
  fired->fire();
  EXPECT_EQ(child->readLine(fired).kind, Kind::Cancelled);
  EXPECT_EQ(child->readLine(CancelSignal::make()->child(0ms)).kind, Kind::Cancelled);

  EXPECT_EQ(readLine(*child).line, "waiting");
  EXPECT_EQ(readLine(*child).line, "waiting");
  EXPECT_EQ(ask(*child, "echo after"), "after");
}

TEST(ChildProcess, ReadWaitEndsAtTheDeadline) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  const auto started = std::chrono::steady_clock::now();
  const auto read = child->readLine(CancelSignal::make()->child(200ms));
  EXPECT_EQ(read.kind, Kind::Cancelled);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_EQ(ask(*child, "echo still here"), "still here");
}

TEST(ChildProcess, WriteToAProgramThatDoesNotReadEndsWithItsSignalAndNothingFollows) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->writeLine("hang", CancelSignal::make()));
  // More than the pipe holds, so the write waits for a reader that never comes.
  const std::string big(4 << 20, 'x');
  const auto written = child->writeLine(big, CancelSignal::make()->child(300ms));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "the program did not read its input in time");

  const auto after = child->writeLine("echo", CancelSignal::make());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text, "an earlier line to the program was cut short");
}

// The program runs in its own folder, found from any form of the path: with
// blanks, with characters beyond ASCII, relative to the current directory.
TEST(ChildProcess, StartsFromPathsWithBlanksAndNonAsciiInTheProgramsFolder) {
  ScratchFolder scratch;
  const auto folder = scratch.path() / pathOf("ü x");
  std::filesystem::create_directories(folder);
  const auto copy = folder / pathOf("child helper " + std::filesystem::path(helperPath()).filename().string());
  std::filesystem::copy_file(helperPath(), copy);
  const auto canonicalFolder = std::filesystem::canonical(folder);

  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  const std::string relative = textOf(std::filesystem::relative(copy, scratch.path()));
  for (const auto& path : {textOf(copy), relative}) {
    SCOPED_TRACE(path);
    auto child = startHelper(path);
    if (!child) continue;
    EXPECT_EQ(ask(*child, "echo ü"), "ü");
    EXPECT_EQ(std::filesystem::canonical(pathOf(ask(*child, "cwd"))), canonicalFolder);
  }
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace platform
