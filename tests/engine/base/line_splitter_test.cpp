/*
 * Feeds LineSplitter with chunks that need not end at a line break and drains the finished lines
 * after them. A line is held back until its newline arrives, and rest() hands over an unterminated
 * remainder once. The tests fix how endings are cut, how long a line may be, and that many small
 * chunks lose no line.
 */
#include "engine/base/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

std::vector<std::string> drain(LineSplitter& splitter) {
  std::vector<std::string> lines;
  while (const auto line = splitter.next()) lines.emplace_back(*line);
  return lines;
}

TEST(LineSplitter, SplitsAcrossChunksAndDropsCarriageReturn) {
  LineSplitter splitter;
  splitter.append("uci\r\nis");
  EXPECT_EQ(drain(splitter), std::vector<std::string>{"uci"});
  splitter.append("ready\n\n\r\r\nlast");
  // Only one carriage return before the newline goes, so \r\r\n leaves \r.
  EXPECT_EQ(drain(splitter), (std::vector<std::string>{"isready", "", "\r"}));
  EXPECT_EQ(splitter.rest(), "last");
  EXPECT_EQ(splitter.rest(), std::nullopt);
}

TEST(LineSplitter, LineOfTheBoundIsKeptAndOneByteMoreOverflows) {
  {
    LineSplitter splitter;
    // With the carriage return the first line has exactly kMaxLine bytes before its newline.
    splitter.append(std::string(LineSplitter::kMaxLine - 1, 'a') + "\r\nnext\n");
    const auto lines = drain(splitter);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLine - 1);
    EXPECT_FALSE(splitter.overflowed());
  }
  {
    LineSplitter splitter;
    splitter.append(std::string(LineSplitter::kMaxLine + 1, 'a'));
    EXPECT_TRUE(drain(splitter).empty());
    EXPECT_TRUE(splitter.overflowed());
    // Overflow is final: even a later complete line is not given out.
    splitter.append("\nlater\n");
    EXPECT_TRUE(drain(splitter).empty());
  }
  {
    LineSplitter splitter;  // an unterminated last line has the same bound
    splitter.append(std::string(LineSplitter::kMaxLine, 'a'));
    EXPECT_TRUE(drain(splitter).empty());
    ASSERT_TRUE(splitter.rest().has_value());
  }
}

TEST(LineSplitter, ManySmallChunksStayLinear) {
  LineSplitter splitter;
  std::size_t count = 0;
  for (int i = 0; i < 200000; ++i) {
    splitter.append("data: x\n");
    count += drain(splitter).size();
  }
  EXPECT_EQ(count, 200000u);
}

}  // namespace
}  // namespace engine
