// The debug log's file: appended to, moved aside at its bound, and what
// cannot be opened.
#include "engine/log/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_folder.h"

namespace engine::debuglog {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }

  static std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static std::unique_ptr<LogFile> open(const std::string& path, std::uint64_t bound) {
    auto opened = LogFile::open(path, bound);
    if (!opened) {
      ADD_FAILURE() << opened.error().text;
      return nullptr;
    }
    return std::move(*opened);
  }

 private:
  enginetest::ScratchFolder folder_{"log-file-test"};
};

// A ten-byte line: nine bytes and its line feed.
std::string line(char c) { return std::string(9, c) + "\n"; }

TEST_F(LogFileTest, AppendsToWhatIsThere) {
  std::ofstream(path("log"), std::ios::binary) << line('a');
  auto file = open(path("log"), 100);
  EXPECT_TRUE(file->write(line('b') + line('c')));
  EXPECT_EQ(read(path("log")), line('a') + line('b') + line('c'));
}

// The line that would take the file past its bound starts a new file; the
// full one is moved to ".1", replacing the one there.
TEST_F(LogFileTest, MovesAsideWhenTheNextLineWouldPassTheBound) {
  std::ofstream(path("log.1"), std::ios::binary) << "older\n";
  auto file = open(path("log"), 30);
  EXPECT_TRUE(file->write(line('a') + line('b')));
  EXPECT_TRUE(file->write(line('c') + line('d') + line('e')));  // exactly 30 bytes, then past them
  EXPECT_EQ(read(path("log.1")), line('a') + line('b') + line('c'));
  EXPECT_EQ(read(path("log")), line('d') + line('e'));
  EXPECT_TRUE(file->write(line('f') + line('g') + line('h')));
  EXPECT_EQ(read(path("log.1")), line('d') + line('e') + line('f'));
  EXPECT_EQ(read(path("log")), line('g') + line('h'));
}

// A line longer than the bound fills a file of its own, so that it can
// neither stop the log nor be cut.
TEST_F(LogFileTest, LineLongerThanTheBoundFillsAFileOfItsOwn) {
  const std::string longLine = std::string(49, 'x') + "\n";
  auto file = open(path("log"), 30);
  EXPECT_TRUE(file->write(line('a') + longLine + line('b')));
  EXPECT_EQ(read(path("log.1")), longLine);
  EXPECT_EQ(read(path("log")), line('b'));
}

TEST_F(LogFileTest, WhatCannotBeOpenedOrMovedAsideSaysWhy) {
  fs::create_directory(path("folder"));
  for (const std::string& where : {path("missing/log"), path("folder")}) {
    const auto opened = LogFile::open(where);
    ASSERT_FALSE(opened) << where;
    EXPECT_FALSE(opened.error().text.empty()) << where;
  }
  // A folder where the full file is to go: the line that needs the move is
  // not written, and nothing is written after it.
  fs::create_directories(path("log.1/inside"));
  auto file = open(path("log"), 20);
  EXPECT_TRUE(file->write(line('a') + line('b')));
  const auto written = file->write(line('c'));
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().text.empty());
  EXPECT_FALSE(file->write(line('d')));
  EXPECT_EQ(read(path("log")), line('a') + line('b'));
}

// The bound counts the file's size as it is: programs logging to the same
// file move it aside between them, and one whose file was moved away (by
// another program or by hand) goes on in the file at the path.
TEST_F(LogFileTest, SeveralWritersKeepToTheBound) {
  auto first = open(path("log"), 30);
  auto second = open(path("log"), 30);
  EXPECT_TRUE(first->write(line('a')));
  EXPECT_TRUE(second->write(line('b')));
  EXPECT_TRUE(first->write(line('c')));
  EXPECT_TRUE(second->write(line('d')));  // 40 bytes in all: moved aside
  EXPECT_EQ(read(path("log.1")), line('a') + line('b') + line('c'));
  EXPECT_EQ(read(path("log")), line('d'));
  EXPECT_TRUE(first->write(line('e')));
  EXPECT_EQ(read(path("log")), line('d') + line('e'));
  EXPECT_EQ(read(path("log.1")), line('a') + line('b') + line('c'));

  fs::rename(path("log"), path("elsewhere"));
  EXPECT_TRUE(first->write(line('f')));
  EXPECT_TRUE(second->write(line('g')));
  EXPECT_EQ(read(path("log")), line('f') + line('g'));
  EXPECT_EQ(read(path("elsewhere")), line('d') + line('e'));
}

// A move aside that leaves the same file at the path (".1" is another name
// of it, so the rename moves nothing) ends the log with an error, once.
TEST_F(LogFileTest, AMoveAsideThatMovesNothingEndsTheLog) {
  auto file = open(path("log"), 20);
  EXPECT_TRUE(file->write(line('a') + line('b')));
  fs::create_hard_link(path("log"), path("log.1"));
  const auto written = file->write(line('c'));
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().text.empty());
  EXPECT_FALSE(file->write(line('d')));
  EXPECT_EQ(read(path("log")), line('a') + line('b'));
}

}  // namespace
}  // namespace engine::debuglog
