#include "engine/base/task_pool.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace engine {

namespace {

constexpr std::size_t kKeptIdle = 2;

struct Pending {
  std::uint64_t id;
  std::function<void()> task;
};

struct Pool {
  std::mutex mu;
  std::condition_variable handedOver;
  // Guarded by mu.
  std::deque<Pending> pending;
  std::size_t idle = 0;
  std::uint64_t nextId = 1;
};

// Never destroyed: kept threads wait on it until the process ends.
Pool& pool() {
  static Pool* const instance = new Pool();
  return *instance;
}

void serve(Pool& p) {
  std::unique_lock lock(p.mu);
  for (;;) {
    if (p.pending.empty()) {
      // Threads beyond those a search needs (its task and its ticker) end:
      // a burst of stopped searches must not leave its threads behind.
      if (p.idle >= kKeptIdle) return;
      ++p.idle;
      p.handedOver.wait(lock, [&] { return !p.pending.empty(); });
      --p.idle;
    }
    std::function<void()> task = std::move(p.pending.front().task);
    p.pending.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task holds goes before the thread waits again
    lock.lock();
  }
}

}  // namespace

bool runTask(std::function<void()> task) {
  Pool& p = pool();
  std::uint64_t id = 0;
  bool threadNeeded = false;
  {
    const std::lock_guard lock(p.mu);
    id = p.nextId++;
    p.pending.push_back({id, std::move(task)});
    threadNeeded = p.pending.size() > p.idle;
  }
  if (!threadNeeded) {
    p.handedOver.notify_one();
    return true;
  }
  try {
    std::thread([&p] { serve(p); }).detach();
    return true;
  } catch (const std::system_error&) {
    // Unless a kept thread became free and took it meanwhile, the task is
    // taken back.
    const std::lock_guard lock(p.mu);
    for (auto it = p.pending.begin(); it != p.pending.end(); ++it) {
      if (it->id == id) {
        p.pending.erase(it);
        return false;
      }
    }
    return true;
  }
}

}  // namespace engine
