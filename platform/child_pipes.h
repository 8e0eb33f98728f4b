// What each system supplies to ChildProcess: starting the program with its
// pipes, moving bytes through them with waits bound to a cancellation signal,
// and ending the program. Lines are ChildProcess's business.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/cancel_signal.h"
#include "platform/child_process.h"

namespace platform {

class ChildPipes {
 public:
  // Closes the pipes; the program must have been terminated first.
  virtual ~ChildPipes() = default;

  // How a transfer ended: Closed when the program's end of the pipe is
  // closed, Failed on any other error (with the system's reason).
  enum class Outcome { Done, Cancelled, Closed, Failed };

  struct Received {
    Outcome outcome = Outcome::Failed;
    std::size_t count = 0;  // Done: bytes placed in the buffer, at least one
    std::string reason;     // Failed: the system's reason
  };
  // Waits until output arrives (at most `size` bytes), the output closes,
  // or `signal` fires or passes its deadline.
  virtual Received receive(char* buffer, std::size_t size, const SignalPtr& signal) = 0;

  struct Sent {
    Outcome outcome = Outcome::Failed;
    std::size_t count = 0;  // bytes written: all of them when Done
    std::string reason;     // Failed: the system's reason
  };
  // Writes all of `bytes`, waiting while the pipe is full until `signal`
  // fires or passes its deadline. Never raises a signal.
  virtual Sent send(std::string_view bytes, const SignalPtr& signal) = 0;

  virtual bool exited() = 0;
  virtual void terminate() = 0;
};

// The started program's pipes, or why it did not start (the path not
// included).
using ChildPipesStart = core::Result<std::unique_ptr<ChildPipes>, ProcessError>;

// `path` holds no NUL character and is not empty; the program's environment
// is this program's, changed as `environment` says.
ChildPipesStart startChildPipes(const std::string& path, const ChildEnvironment& environment);

// The time left until `deadline`, rounded up to whole milliseconds so that a
// wait never ends just short of it and spins; nullopt without a deadline.
std::optional<std::chrono::milliseconds> timeLeft(std::optional<Clock::time_point> deadline);

}  // namespace platform
