// The info line of an analysis line, as every backend relays one.
#include "engine/search/info_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> repeated(const std::string& move, std::size_t count) {
  return std::vector<std::string>(count, move);
}

std::string joined(const std::vector<std::string>& moves) {
  std::string text;
  for (const auto& move : moves) text += (text.empty() ? "" : " ") + move;
  return text;
}

// A pv text over 900 bytes keeps its first 900 bytes, cut inside a move if
// need be, but never inside a character: the line must stay UTF-8.
TEST(AnalysisLine, LongPvIsCutAt900BytesOnACharacterBoundary) {
  auto exactly900 = repeated("a2a3", 179);
  exactly900.push_back("a7a8q");
  const auto ascii901 = repeated("a2a3", 181);
  const auto twoByte = repeated("\xC3\xA9\xC3\xA9", 181);      // 5 bytes a move with its blank
  const auto threeByte = repeated("\xE2\x82\xAC\xE2\x82\xAC", 130);  // 7 bytes a move with its blank
  const struct {
    const char* name;
    std::vector<std::string> pv;
    std::string shown;
  } cases[] = {
      {"900 bytes written whole", exactly900, joined(exactly900)},
      {"901 bytes cut inside a move", ascii901, joined(ascii901).substr(0, 900)},
      {"byte 901 starts a character", twoByte, joined(twoByte).substr(0, 900)},
      {"byte 901 is inside a character, which is left out", threeByte, joined(threeByte).substr(0, 899)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisLine line;
    line.PV = c.pv;
    EXPECT_EQ(infoLine(line, 0ns), "info depth 0 multipv 0 score  0 nodes 0 time 0 pv " + c.shown);
  }
}

// The time field is the whole number of milliseconds since the go line,
// rounded down, and never negative.
TEST(AnalysisLine, TimeIsWholeMillisecondsSinceTheGoLine) {
  const struct {
    std::chrono::nanoseconds elapsed;
    const char* shown;
  } cases[] = {
      {0ns, "0"},
      {999'999ns, "0"},
      {1ms, "1"},
      {1'999'999ns, "1"},
      {25h + 1ms, "90000001"},
      {-1ns, "0"},
      {-3s, "0"},
  };
  AnalysisLine line;
  line.Depth = 7;
  line.MultiPV = 2;
  line.Nodes = 9000;
  line.Score = {"mate", -3};
  line.PV = {"e2e4", "e7e5"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(infoLine(line, c.elapsed),
              std::string("info depth 7 multipv 2 score mate -3 nodes 9000 time ") + c.shown + " pv e2e4 e7e5");
  }
}

}  // namespace
}  // namespace engine
