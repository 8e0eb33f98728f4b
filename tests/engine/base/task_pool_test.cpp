#include "engine/base/task_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace engine {
namespace {

constexpr auto kWait = std::chrono::seconds(10);

// Counts finished tasks and the threads they ran on.
struct Record {
  std::mutex mu;
  std::condition_variable changed;
  int finished = 0;
  bool released = false;
  std::set<std::thread::id> threads;

  // Notifies under the lock: the test may destroy the record as soon as it
  // sees the count, which must not be while a task is still notifying.
  void finish() {
    const std::lock_guard lock(mu);
    ++finished;
    threads.insert(std::this_thread::get_id());
    changed.notify_all();
  }
  bool waitFinished(int count) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, kWait, [&] { return finished >= count; });
  }
};

// A ticker blocks for a whole search, and a stopped search may still be
// finishing when the next starts: a task must never wait for another.
TEST(TaskPool, ABlockedTaskDoesNotHoldBackTheNext) {
  // Left alive should the test fail while the first task still waits.
  auto* record = new Record();
  ASSERT_TRUE(runTask([record] {
    std::unique_lock lock(record->mu);
    record->changed.wait_for(lock, 6 * kWait, [&] { return record->released; });
    lock.unlock();
    record->finish();
  }));
  ASSERT_TRUE(runTask([record] {
    {
      const std::lock_guard lock(record->mu);
      record->released = true;
    }
    record->finish();
  }));
  ASSERT_TRUE(record->waitFinished(2)) << "the second task waited for the first";
  delete record;
}

TEST(TaskPool, ThreadsAreKeptForLaterTasks) {
  constexpr int kTasks = 20;
  Record record;
  for (int i = 1; i <= kTasks; ++i) {
    ASSERT_TRUE(runTask([&] { record.finish(); }));
    ASSERT_TRUE(record.waitFinished(i));
  }
  EXPECT_LT(record.threads.size(), static_cast<std::size_t>(kTasks));
}

}  // namespace
}  // namespace engine
