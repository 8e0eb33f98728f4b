// A cache that cannot be used for what only a POSIX system lets a test make:
// a file or folder without write permission, and a full disk (a file-size
// limit stands in for it). Each case runs in a child process, as an
// unprivileged user when the tests run as root, who may write anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cache_test_support.h"

namespace cachetest {
namespace {

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process and gives back the text it returned, or
// how the child ended if it did not end normally.
std::string inChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const std::string text = body();
    const ssize_t written = write(pipeEnds[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return text;
}

// Root writes wherever it likes: the child that is to be refused gives
// root up first.
bool unprivileged() {
  if (geteuid() != 0) return true;
  return setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// What opening the cache and storing in it gives: "stored", or the reason.
std::string openAndStore(const std::string& path) {
  auto cache = AnalysisCache::open(path);
  if (!cache) return cache.error().reason;
  const auto stored = (*cache)->store(numberedKey(1), Budget::ofNodes(1000), answerOf(20));
  return stored ? "stored" : stored.error().reason;
}

class UnusableCachePosixTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::permissions(folder_.path(""), std::filesystem::perms(0755)); }
  // A folder without write permission must be given it back to be removed.
  void TearDown() override { std::filesystem::permissions(folder_.path(""), std::filesystem::perms(0755)); }

  CacheFolder folder_;
};

TEST_F(UnusableCachePosixTest, AReadOnlyFile) {
  const std::string path = folder_.path("cache.db");
  makeCache(path);
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  EXPECT_EQ(inChild([&] { return unprivileged() ? openAndStore(path) : "no unprivileged user"; }),
            "the file cannot be written");
  EXPECT_EQ(integrityOf(path), "ok");
}

TEST_F(UnusableCachePosixTest, AFolderWithoutWritePermission) {
  std::filesystem::permissions(folder_.path(""), std::filesystem::perms(0555));
  EXPECT_EQ(inChild([&] { return unprivileged() ? openAndStore(folder_.path("cache.db")) : "no unprivileged user"; }),
            "unable to open database file");
}

// The write-ahead log and its index are made beside the file: a cache
// whose folder takes no new files cannot be used even if the file can be
// written.
TEST_F(UnusableCachePosixTest, AWritableFileInAFolderWithoutWritePermission) {
  const std::string path = folder_.path("cache.db");
  makeCache(path);
  std::filesystem::permissions(path, std::filesystem::perms(0666));
  std::filesystem::permissions(folder_.path(""), std::filesystem::perms(0555));
  EXPECT_EQ(inChild([&] { return unprivileged() ? openAndStore(path) : "no unprivileged user"; }),
            "attempt to write a readonly database");
}

// A pipe would take the cache's writes, and its journal files would be made
// beside it: nothing is opened or made.
TEST_F(UnusableCachePosixTest, APipe) {
  const std::string path = folder_.path("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const auto opened = AnalysisCache::open(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().reason, "the path names no regular file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path("")), {}), 1);
}

TEST_F(UnusableCachePosixTest, AFullDisk) {
  const std::string path = folder_.path("cache.db");
  const std::string reason = inChild([&] {
    // Writes past 96 KiB fail as on a full disk (with the signal ignored,
    // the write call itself fails).
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{96 * 1024, 96 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no file-size limit");
    auto cache = AnalysisCache::open(path);
    if (!cache) return cache.error().reason;
    for (std::int64_t number = 0; number < 100000; ++number) {
      const auto stored = (*cache)->store(numberedKey(number), Budget::ofNodes(1000), answerOf(20, 5));
      if (!stored) {
        // Later calls give an error too, or their answer: never a crash.
        (void)(*cache)->lookup(numberedKey(0), Budget::ofNodes(1000));
        (void)(*cache)->store(numberedKey(0), Budget::ofNodes(1000), answerOf(20, 5));
        return stored.error().reason;
      }
    }
    return std::string("all stored");
  });
  // A file-size limit fails a write as too large, not as a full disk.
  EXPECT_EQ(reason, "disk I/O error");
  EXPECT_EQ(integrityOf(path), "ok");
}

}  // namespace
}  // namespace cachetest
