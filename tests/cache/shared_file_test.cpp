// Several programs share one cache file (a chess program runs two engines):
// writes at the same time are all kept, the file stays sound, and a lookup
// never waits for another's write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "cache_test_support.h"
#include "platform/cancel_signal.h"
#include "platform/child_process.h"
#include "platform/system.h"
#include "shared_writes.h"

namespace cachetest {
namespace {

using namespace std::chrono_literals;
using platform::CancelSignal;
using platform::ChildProcess;

constexpr std::int64_t kWrites = 300;
constexpr auto kPatience = 60s;

// Threads that start each step together, as std::barrier would. The
// Windows build's std::barrier waits through libstdc++'s atomic wait,
// which has no futex there; under Wine a run of the test once stood still
// for good with both writers idle, and the barrier was the one wait in it
// without an end (the cache's own waits are all bounded).
class Together {
 public:
  explicit Together(int threads) : expected_(threads) {}

  void arriveAndWait() {
    std::unique_lock lock(mu_);
    const auto step = step_;
    if (++arrived_ >= expected_) return next();
    allCame_.wait(lock, [&] { return step_ != step; });
  }
  // Leaves for good: the others' steps no longer wait for this thread.
  void arriveAndDrop() {
    const std::lock_guard lock(mu_);
    if (--expected_ > 0 && arrived_ >= expected_) next();
  }

 private:
  void next() {
    arrived_ = 0;
    ++step_;
    allCame_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable allCame_;
  int expected_;
  int arrived_ = 0;
  long step_ = 0;
};

TEST(SharedFile, TwoConnectionsWritingAtOnceLoseNothing) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  std::string errors[2];
  // The two start each position's writes together: a writer that never
  // pauses would otherwise keep the lock from the other (there is no queue
  // for it) on a slow machine, as under Wine.
  Together together(2);
  {
    std::thread writers[2];
    for (int writer = 0; writer < 2; ++writer) {
      writers[writer] = std::thread([&, writer] {
        auto cache = AnalysisCache::open(path);
        if (!cache) {
          errors[writer] = cache.error().reason;
          together.arriveAndDrop();
          return;
        }
        errors[writer] = writeShare(**cache, "https://writer" + std::to_string(writer), kWrites,
                                    [&] { together.arriveAndWait(); });
        if (!errors[writer].empty()) together.arriveAndDrop();
      });
    }
    for (auto& thread : writers) thread.join();
  }
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");

  // Readers go on beside a writer only in write-ahead-log mode.
  EXPECT_EQ(RawConnection(path).firstValue("PRAGMA journal_mode"), "wal");
  const auto cache = openCache(path);
  ASSERT_TRUE(cache);
  EXPECT_EQ(checkShare(*cache, "https://writer0", kWrites), "");
  EXPECT_EQ(checkShare(*cache, "https://writer1", kWrites), "");
  EXPECT_EQ(integrityOf(path), "ok");
}

// Programs started together (a chess program starting its engines) may
// make a new cache file at the same time: each opens it and stores.
TEST(SharedFile, ConnectionsMakingANewFileAtOnce) {
  for (int round = 0; round < 20; ++round) {
    CacheFolder folder;
    const std::string path = folder.path("cache.db");
    constexpr int kOpeners = 6;
    std::string errors[kOpeners];
    std::atomic<int> waiting{kOpeners};
    {
      std::vector<std::thread> openers;
      for (int opener = 0; opener < kOpeners; ++opener) {
        openers.emplace_back([&, opener] {
          for (--waiting; waiting > 0;) std::this_thread::yield();
          auto cache = AnalysisCache::open(path);
          if (!cache) {
            errors[opener] = "open: " + cache.error().reason;
            return;
          }
          const auto stored = (*cache)->store(numberedKey(opener), Budget::ofNodes(1000), answerOf(10));
          if (!stored) errors[opener] = "store: " + stored.error().reason;
        });
      }
      for (auto& thread : openers) thread.join();
    }
    for (const std::string& error : errors) ASSERT_EQ(error, "") << "round " << round;
    const auto cache = openCache(path);
    ASSERT_TRUE(cache);
    for (int opener = 0; opener < kOpeners; ++opener) {
      EXPECT_TRUE(cache->lookup(numberedKey(opener), Budget::ofNodes(1000))->has_value());
    }
  }
}

// The calls on one cache take turns, from whichever thread they come.
TEST(SharedFile, OneCacheUsedFromTwoThreads) {
  CacheFolder folder;
  const auto cache = openCache(folder.path("cache.db"));
  ASSERT_TRUE(cache);
  std::string errors[2];
  {
    std::thread users[2];
    for (int user = 0; user < 2; ++user) {
      users[user] = std::thread(
          [&, user] { errors[user] = writeShare(*cache, "https://user" + std::to_string(user), 100); });
    }
    for (auto& thread : users) thread.join();
  }
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  EXPECT_EQ(checkShare(*cache, "https://user0", 100), "");
  EXPECT_EQ(checkShare(*cache, "https://user1", 100), "");
}

std::string readLine(ChildProcess& child) {
  const auto read = child.readLine(CancelSignal::make()->child(kPatience));
  return read.kind == ChildProcess::Read::Kind::Line ? read.line : "(no line: " + read.error.text + ")";
}

TEST(SharedFile, TwoProgramsWritingAtOnceLoseNothing) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  const std::string writerPath = platform::programDirectory().value_or(".") + "/" + QUORVIK_CACHE_WRITER;
  std::unique_ptr<ChildProcess> writers[2];
  for (int writer = 0; writer < 2; ++writer) {
    auto started = ChildProcess::start(writerPath);
    ASSERT_TRUE(started) << started.error().text;
    writers[writer] = std::move(*started);
    for (const std::string& line : {path, "https://program" + std::to_string(writer), std::to_string(kWrites)}) {
      ASSERT_TRUE(writers[writer]->writeLine(line, CancelSignal::make()->child(kPatience)));
    }
  }
  // Both have the file open before either writes.
  for (auto& writer : writers) ASSERT_EQ(readLine(*writer), "ready");
  for (auto& writer : writers) ASSERT_TRUE(writer->writeLine("go", CancelSignal::make()->child(kPatience)));
  for (auto& writer : writers) EXPECT_EQ(readLine(*writer), "stored");

  const auto cache = openCache(path);
  ASSERT_TRUE(cache);
  EXPECT_EQ(checkShare(*cache, "https://program0", kWrites), "");
  EXPECT_EQ(checkShare(*cache, "https://program1", kWrites), "");
  EXPECT_EQ(integrityOf(path), "ok");
}

// Another program holding the write lock (as a long write would) holds back
// no call a search waits for: a lookup reads at once, and a write that does
// not wait fails at once as busy (not as a cache that cannot be used). A
// write that waits for the lock lets the lookups go on meanwhile, keeps the
// writes after it behind it, and is done once the lock is let go.
TEST(SharedFile, AnotherProgramsLockHoldsBackNoCallASearchWaitsFor) {
  using Wait = AnalysisCache::WriteWait;
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  const auto cache = openCache(path);
  ASSERT_TRUE(cache);
  const CacheKey key = numberedKey(7);
  ASSERT_EQ(*cache->store(key, Budget::ofNodes(1000), answerOf(12), Wait::None), Written::yes);
  const auto promptly = [](const auto& call) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = call();
    // Far less than any wait for the lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    return result;
  };
  const auto lookedUp = [&](const CacheKey& wanted) {
    return promptly([&] { return cache->lookup(wanted, Budget::ofNodes(1000)); });
  };

  RawConnection other(path);
  ASSERT_EQ(other.execute("BEGIN IMMEDIATE; UPDATE position SET used = used + 1"), "");
  const auto found = lookedUp(key);
  ASSERT_TRUE(found) << found.error().reason;
  EXPECT_EQ(*found, answerOf(12));
  EXPECT_EQ(cache->deepestLines(key)->size(), 1u);
  const auto blocked =
      promptly([&] { return cache->store(numberedKey(8), Budget::ofNodes(1000), answerOf(12), Wait::None); });
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().reason, "database is locked");
  EXPECT_TRUE(blocked.error().busy);

  std::atomic<bool> done{false};
  std::optional<engine::cache::CacheResult<Written>> waited;
  std::thread writer([&] {
    waited = cache->store(numberedKey(9), Budget::ofNodes(1000), answerOf(12), Wait::Patient);
    done = true;
  });
  // While it waits (or before it began), lookups go on, and a write that
  // does not wait does not pass it.
  for (int round = 0; round < 20 && !done; ++round) {
    const auto again = lookedUp(key);
    EXPECT_TRUE(again && again->has_value());
    const auto passing =
        promptly([&] { return cache->store(numberedKey(10), Budget::ofNodes(1000), answerOf(12), Wait::None); });
    EXPECT_TRUE(!passing && passing.error().busy);
  }
  EXPECT_FALSE(done) << "the write did not wait for the lock";
  ASSERT_EQ(other.execute("COMMIT"), "");
  writer.join();
  ASSERT_TRUE(waited && *waited) << waited->error().reason;
  EXPECT_EQ(**waited, Written::yes);
  EXPECT_EQ(*cache->store(numberedKey(8), Budget::ofNodes(1000), answerOf(12), Wait::None), Written::yes);
  for (const int number : {8, 9}) EXPECT_TRUE(lookedUp(numberedKey(number))->has_value());
}

}  // namespace
}  // namespace cachetest
