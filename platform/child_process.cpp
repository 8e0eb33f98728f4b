#include "platform/child_process.h"

#include <utility>

#include "platform/child_pipes.h"

namespace platform {

namespace {

using Outcome = ChildPipes::Outcome;

// Bytes taken from the output pipe at a time.
constexpr std::size_t kReceiveChunk = 16 * 1024;

}  // namespace

std::optional<std::chrono::milliseconds> timeLeft(std::optional<Clock::time_point> deadline) {
  if (!deadline) return std::nullopt;
  const auto left = *deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds::zero();
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

ChildProcess::ChildProcess(std::unique_ptr<ChildPipes> pipes) : pipes_(std::move(pipes)) {}

ChildProcess::~ChildProcess() { pipes_->terminate(); }

ChildProcess::Start ChildProcess::start(const std::string& path, const ChildEnvironment& environment) {
  if (path.empty()) return ProcessError{"no program path is set"};
  // The system would read the path only up to the NUL: another program.
  if (path.find('\0') != std::string::npos) {
    return ProcessError{"cannot start " + path + ": the path holds a NUL character"};
  }
  auto pipes = startChildPipes(path, environment);
  if (!pipes) return ProcessError{"cannot start " + path + ": " + pipes.error().text};
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(*pipes)));
}

bool ChildProcess::takeLine(Read& read) {
  for (;;) {
    const auto feed = pending_.find('\n');
    if (skipping_) {
      if (feed == std::string::npos) {
        pending_.clear();
        return false;
      }
      pending_.erase(0, feed + 1);
      skipping_ = false;
      continue;
    }
    std::size_t length = 0;
    if (feed != std::string::npos) {
      length = feed;
    } else if (pending_.size() > kMaxLine + 1) {
      // Longer than any line with its "\r" could be: cut it without waiting
      // for its end, so that the buffer stays bounded.
      length = pending_.size();
    } else if (outputEnded_ && !pending_.empty()) {
      length = pending_.size();
    } else {
      return false;
    }
    std::string_view line(pending_.data(), length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    read.kind = Read::Kind::Line;
    read.cut = line.size() > kMaxLine;
    read.line.assign(line.substr(0, kMaxLine));
    if (feed == std::string::npos) {
      skipping_ = read.cut && !outputEnded_;
      pending_.clear();
    } else {
      pending_.erase(0, feed + 1);
    }
    return true;
  }
}

ChildProcess::Read ChildProcess::readLine(const SignalPtr& signal) {
  Read read;
  for (;;) {
    // Looked at before every line, not only when one has to be waited for:
    // a program that writes without pause must not keep its reader from
    // hearing the signal.
    if (signal->fired()) {
      read.kind = Read::Kind::Cancelled;
      return read;
    }
    if (takeLine(read)) return read;
    if (outputEnded_) {
      read.kind = Read::Kind::Ended;
      read.error = endReason_;
      return read;
    }
    char buffer[kReceiveChunk];
    const auto received = pipes_->receive(buffer, sizeof buffer, signal);
    switch (received.outcome) {
      case Outcome::Done:
        pending_.append(buffer, received.count);
        break;
      case Outcome::Cancelled:
        read.kind = Read::Kind::Cancelled;
        return read;
      case Outcome::Closed:
        outputEnded_ = true;
        endReason_.text = "the program closed its output";
        break;
      case Outcome::Failed:
        outputEnded_ = true;
        endReason_.text = "the program's output could not be read: " + received.reason;
        break;
    }
  }
}

core::Result<core::Done, ProcessError> ChildProcess::writeLine(std::string_view line, const SignalPtr& signal) {
  if (line.find('\n') != std::string_view::npos) return ProcessError{"a line for the program holds a line feed"};
  if (inputBroken_) return ProcessError{"an earlier line to the program was cut short"};
  // One write for the line and its line feed, so that the program reads it
  // in one piece whenever the pipe has room.
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes += '\n';
  const auto sent = pipes_->send(bytes, signal);
  if (sent.outcome == Outcome::Done) return core::Done{};
  if (sent.count > 0) inputBroken_ = true;
  switch (sent.outcome) {
    case Outcome::Cancelled:
      return ProcessError{"the program did not read its input in time"};
    case Outcome::Closed:
      return ProcessError{"the program closed its input"};
    default:
      return ProcessError{"the program's input could not be written: " + sent.reason};
  }
}

bool ChildProcess::exited() { return pipes_->exited(); }

void ChildProcess::terminate() { pipes_->terminate(); }

}  // namespace platform
