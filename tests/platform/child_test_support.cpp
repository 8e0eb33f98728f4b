#include "child_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "platform/system.h"

namespace childtest {

using platform::CancelSignal;
using platform::ChildProcess;

std::string helperPath() { return platform::programDirectory().value_or(".") + "/" + QUORVIK_CHILD_HELPER; }

std::unique_ptr<ChildProcess> startHelper(const std::string& path) {
  auto started = ChildProcess::start(path);
  if (!started) {
    ADD_FAILURE() << started.error().text;
    return nullptr;
  }
  return std::move(*started);
}

ChildProcess::Read readLine(ChildProcess& child) { return child.readLine(CancelSignal::make()->child(kPatience)); }

std::string ask(ChildProcess& child, const std::string& command) {
  const auto written = child.writeLine(command, CancelSignal::make()->child(kPatience));
  if (!written) return "write failed: " + written.error().text;
  const auto read = readLine(child);
  return read.kind == ChildProcess::Read::Kind::Line ? read.line : "";
}

bool waitForExit(ChildProcess& child) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!child.exited()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::filesystem::path pathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

std::string textOf(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return {text.begin(), text.end()};
}

ScratchFolder::ScratchFolder() {
  static std::atomic<int> serial{0};
  const auto tag = std::to_string(std::random_device()()) + "-" + std::to_string(++serial);
  path_ = std::filesystem::temp_directory_path() / ("quorvik-child-test-" + tag);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace childtest
