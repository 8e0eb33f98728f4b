// Tasks each on a thread of their own, joined before what they use goes: a
// test's or a fuzz target's stand-in for the program's task pool, as the
// search frame's task runner.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace enginetest {

class JoinedTasks {
 public:
  JoinedTasks() = default;
  JoinedTasks(const JoinedTasks&) = delete;
  JoinedTasks& operator=(const JoinedTasks&) = delete;
  ~JoinedTasks() { join(); }

  // Starts `task`; false, with no task started, while `failing` is set.
  bool run(std::function<void()> task) {
    const std::lock_guard lock(mu_);
    if (failing) return false;
    threads_.emplace_back(std::move(task));
    return true;
  }
  // Joins every task started so far.
  void join() {
    std::vector<std::thread> threads;
    {
      const std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

  bool failing = false;  // set by the test's own thread only, between searches

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

}  // namespace enginetest
