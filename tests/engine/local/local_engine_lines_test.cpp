// What the program takes from a local engine's lines.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/local/engine_lines.h"
#include "engine/output/line_text.h"

namespace engine::local {
namespace {

using namespace std::chrono_literals;

// Analysis lines are passed on with the time since the go line in their time
// field, which every line but a bare text gets; the first move of the pv and
// the line's rank go to the best move so far.
TEST(LocalEngineLines, InfoLinesArePassedOnWithTheSearchsTime) {
  const struct {
    const char* line;
    const char* relayed;  // with 1234 ms since the go line
    const char* move;
    std::int64_t rank;
  } cases[] = {
      {"info depth 20 seldepth 28 multipv 1 score cp 31 nodes 123456 nps 900000 hashfull 12 tbhits 0 time 137 pv e2e4 "
       "e7e5 g1f3",
       "info depth 20 seldepth 28 multipv 1 score cp 31 nodes 123456 nps 900000 hashfull 12 tbhits 0 time 1234 pv e2e4 "
       "e7e5 g1f3",
       "e2e4", 1},
      // Another rank than the best line's.
      {"info depth 20 multipv 2 score cp 12 nodes 5 time 9 pv d2d4", "info depth 20 multipv 2 score cp 12 nodes 5 "
       "time 1234 pv d2d4", "d2d4", 2},
      {"info multipv x pv d2d4", "info multipv x time 1234 pv d2d4", "d2d4", 0},
      {"info depth 3 score mate 2 pv g1f3 time 5", "info depth 3 score mate 2 time 1234 pv g1f3 time 1234", "g1f3", 1},
      // No time: one is put before the pv, or at the end.
      {"info depth 4 score cp 3 nodes 10 pv c2c4", "info depth 4 score cp 3 nodes 10 time 1234 pv c2c4", "c2c4", 1},
      {"info depth 0 score mate 0", "info depth 0 score mate 0 time 1234", "", 1},
      {"info depth 21 currmove e2e4 currmovenumber 1", "info depth 21 currmove e2e4 currmovenumber 1 time 1234", "", 1},
      {"info time", "info time 1234", "", 1},
      {"info time pv e2e4", "info time 1234 pv e2e4", "e2e4", 1},
      {"info pv", "info time 1234 pv", "", 1},
      // Blanks and tabs between words become one blank; a text stays as it is.
      {"info\tdepth  5   pv e2e4\t", "info depth 5 time 1234 pv e2e4", "e2e4", 1},
      {"info string NNUE evaluation  enabled", "info string NNUE evaluation  enabled", "", 1},
      {"info depth 5 string time 7  apart", "info depth 5 time 1234 string time 7  apart", "", 1},
      // Control characters are blanks, as in every outside text.
      {"info string bell\x07 and\x1b[2J escape", "info string bell  and [2J escape", "", 1},
      {"info", "info", "", 1},
  };
  for (const auto& c : cases) {
    const auto relayed = relayInfo(c.line, 1234567us);
    ASSERT_TRUE(relayed) << c.line;
    EXPECT_EQ(relayed->line, c.relayed) << c.line;
    EXPECT_EQ(relayed->firstMove, c.move) << c.line;
    EXPECT_EQ(relayed->multipv, c.rank) << c.line;
  }
  EXPECT_EQ(relayInfo(std::string("info string ") + std::string(5000, 'x'), 0ms)->line.size(), output::kMaxTextBytes);
}

// A key the program held is hidden in the engine's texts and words, as in
// every outside text; its numbers and moves pass as they are.
TEST(LocalEngineLines, HeldKeysAreHiddenButNotInNumbersOrMoves) {
  output::hideKey("sk-local-5e1d9a77");
  output::hideKey("31415926535");
  const struct {
    const char* line;
    const char* relayed;
  } cases[] = {
      {"info string the key sk-local-5e1d9a77 is mine", "info string the key *** is mine"},
      {"info depth 3 name=sk-local-5e1d9a77 pv e2e4", "info depth 3 name=*** time 1234 pv e2e4"},
      {"info depth 3 score cp 31415926535 nodes 31415926535 pv e2e4",
       "info depth 3 score cp 31415926535 nodes 31415926535 time 1234 pv e2e4"},
  };
  for (const auto& c : cases) {
    const auto relayed = relayInfo(c.line, 1234567us);
    ASSERT_TRUE(relayed) << c.line;
    EXPECT_EQ(relayed->line, c.relayed) << c.line;
  }
}

TEST(LocalEngineLines, OnlyInfoAndBestmoveLinesCarrySomething) {
  const struct {
    const char* line;
    bool info;
    std::optional<std::string> best;
  } cases[] = {
      {"bestmove e2e4 ponder e7e5", false, "e2e4"},
      {"bestmove e7e8q", false, "e7e8q"},
      {"bestmove (none)", false, "(none)"},
      {"bestmove", false, ""},
      {"  bestmove\tg1f3  ", false, "g1f3"},
      {"info depth 1 pv e2e4", true, std::nullopt},
      {"Stockfish 15.1 by the Stockfish developers", false, std::nullopt},
      {"id name Local", false, std::nullopt},
      {"option name Hash type spin default 16 min 1 max 33554432", false, std::nullopt},
      {"readyok", false, std::nullopt},
      {"uciok", false, std::nullopt},
      {"infodepth 3", false, std::nullopt},
      {"BESTMOVE e2e4", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relayInfo(c.line, 0ms).has_value(), c.info) << c.line;
    EXPECT_EQ(bestMoveOf(c.line), c.best) << c.line;
  }
}

TEST(LocalEngineLines, HandshakeAnswersAndTheMultiPVOption) {
  EXPECT_TRUE(isAnswer("uciok", "uciok"));
  EXPECT_TRUE(isAnswer(" readyok\t", "readyok"));
  EXPECT_FALSE(isAnswer("uciok now", "uciok"));
  EXPECT_FALSE(isAnswer("readyok", "uciok"));

  const struct {
    const char* line;
    std::optional<std::int64_t> lines;
  } cases[] = {
      {"option name MultiPV type spin default 1 min 1 max 500", 1},
      {"option name multipv type spin default 3 min 1 max 5", 3},
      {"option name MultiPV type spin min 1 max 5", 0},
      {"option name MultiPV type spin default x", 0},
      {"option name Multi PV type spin default 1", std::nullopt},
      {"option name Hash type spin default 16", std::nullopt},
      {"id name MultiPV", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(announcedMultiPV(c.line), c.lines) << c.line;
}

}  // namespace
}  // namespace engine::local
