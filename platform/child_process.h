// A program run as a child process and spoken to in lines: lines go to its
// standard input, lines come from its standard output, its standard error
// goes to the null device.
//
// The program is started by path, with no arguments, never through a shell
// or a search of PATH; its working directory is the folder that holds it, as
// chess programs start their engines, so that it finds the files it keeps
// beside itself. It inherits this program's environment, less the variables
// the caller withholds (secrets the program has no use for) and with those it
// adds. It inherits its three standard streams and no other descriptor or
// handle, and (on POSIX systems) default signal dispositions and an empty
// signal mask. What it starts in turn is ended with it: its process group on
// POSIX systems, its job object on Windows. It does not outlive this
// program, however this one ends: its job object on Windows, and on Linux a
// parent-death signal (which reaches the program itself, not what it
// started).
//
// Threads: readLine and writeLine may run at the same time, each on one
// thread at a time; exited and terminate may be called from any thread, and
// terminate ends a read or write waiting on another thread. Destruction must
// not overlap any other call.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/cancel_signal.h"

namespace platform {

// Why a call on a child process failed, in words. It names at most the
// program's path as the caller gave it.
struct ProcessError {
  std::string text;
};

class ChildPipes;

// How a program's environment differs from this program's: the variables
// named in `withheld` are left out, and those in `added` are set, each in
// place of any of the same name. Names are compared as the system compares
// them: exactly on POSIX systems, without regard to letter case on Windows.
struct ChildEnvironment {
  std::vector<std::string> withheld;
  std::vector<std::pair<std::string, std::string>> added;  // name, value
};

class ChildProcess {
 public:
  // The longest line readLine hands on; a longer one is cut there and the
  // rest of it, up to its line feed, is dropped. A chess engine's lines hold
  // a few kilobytes at most; the bound keeps a runaway one from taking memory.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  // The started program, or why it did not start.
  using Start = core::Result<std::unique_ptr<ChildProcess>, ProcessError>;

  // A relative `path` is taken from the current directory. On Windows the
  // path names the file itself, its extension included. The program's
  // environment is this program's, changed as `environment` says.
  static Start start(const std::string& path, const ChildEnvironment& environment = {});

  struct Read {
    enum class Kind { Line, Cancelled, Ended };
    Kind kind = Kind::Ended;
    std::string line;    // Line: without its "\n" or "\r\n"
    bool cut = false;    // Line: it was longer than kMaxLine
    ProcessError error;  // Ended: the output closed (the program ended) or could not be read
  };

  // The next line of the program's output, or Cancelled once `signal` has
  // fired or passed its deadline: before a line already received is handed
  // on (it is kept for the next call), and while one is waited for. A last
  // line without a line feed is handed on when the output ends.
  Read readLine(const SignalPtr& signal);

  // Sends `line` and a line feed. A line holding a line feed is refused. While
  // the program's input pipe is full the write waits, until `signal` fires or
  // its deadline passes. A program that has ended gives an error, never a
  // signal. A line cut short by an error or by `signal` is never followed by
  // another: every later call fails, so the program cannot read two lines as
  // one.
  core::Result<core::Done, ProcessError> writeLine(std::string_view line, const SignalPtr& signal);

  // True once the program has ended. Its exit is collected by terminate.
  bool exited();

  // Kills the program and what it started, if still running, and collects
  // its exit, so that no process is left behind. Waits only for the kill.
  void terminate();

  // Terminates the program.
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

 private:
  explicit ChildProcess(std::unique_ptr<ChildPipes> pipes);

  // Moves the next line of pending_ into `read`, if there is one.
  bool takeLine(Read& read);

  std::unique_ptr<ChildPipes> pipes_;
  std::string pending_;        // output received and not yet handed on
  bool skipping_ = false;      // dropping the rest of a line cut at kMaxLine
  bool outputEnded_ = false;   // nothing more will come
  ProcessError endReason_;     // why the output ended
  bool inputBroken_ = false;   // a line was cut short: nothing more is sent
};

}  // namespace platform
