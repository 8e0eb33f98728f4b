// Helpers shared by the child process tests: the test child program, reads
// with a generous bound, and a scratch folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/child_process.h"

namespace childtest {

using namespace std::chrono_literals;

// Long enough for a loaded machine or Wine; only a failing test waits it out.
constexpr auto kPatience = 20s;

// The test child program (child_helper.cpp), built beside the tests.
std::string helperPath();

// Starts the test child program at `path`, failing the test if it does not start.
std::unique_ptr<platform::ChildProcess> startHelper(const std::string& path = helperPath());

// The next line, or what ended the read, waiting at most kPatience.
platform::ChildProcess::Read readLine(platform::ChildProcess& child);

// Sends `command` and returns the line that answers it ("" when none came).
std::string ask(platform::ChildProcess& child, const std::string& command);

// Waits up to kPatience for the child to end.
bool waitForExit(platform::ChildProcess& child);

// Paths as UTF-8 text, on every system.
std::filesystem::path pathOf(const std::string& utf8);
std::string textOf(const std::filesystem::path& path);

// A new empty folder, removed with its content on destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace childtest
