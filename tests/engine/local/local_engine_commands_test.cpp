// What the local engine is sent: the game as the program accepted it, and a
// go command built from the parsed limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/search/game_position.h"
#include "engine/search/go_limits.h"
#include "engine/local/uci_commands.h"
#include "engine/base/text.h"
#include "engine/uci/command_words.h"

namespace engine::local {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const Game> gameOf(const std::string& command) { return parsePosition(text::words(command)); }

// The move history goes with the first position, so the engine sees
// repetitions; what the program did not accept does not go at all.
TEST(LocalEngineCommands, PositionIsTheGameAsAccepted) {
  const struct {
    const char* command;
    const char* sent;
  } cases[] = {
      {"position startpos", "position startpos"},
      {"position startpos moves e2e4 e7e5 g1f3", "position startpos moves e2e4 e7e5 g1f3"},
      // Cut at the bad move, as the game is.
      {"position startpos moves e2e4 e2e4 g1f3", "position startpos moves e2e4"},
      {"position startpos moves e7e5", "position startpos"},
      {"position startpos e2e4", "position startpos"},
      {"position fen 8/8/8/8/8/8/8/K1k5 w - - +3 01 moves a1a2",
       "position fen 8/8/8/8/8/8/8/K1k5 w - - 3 1 moves a1a2"},
      {"position fen 8/8/8/44/8/8/8/K1k5 b - - 0 1", "position fen 8/8/8/8/8/8/8/K1k5 b - - 0 1"},
      // Castling and en passant fields as they were typed.
      {"position fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b qK e3 0 1 moves e7e5",
       "position fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b qK e3 0 1 moves e7e5"},
      // A rejected FEN gives the starting position, where the moves are played.
      {"position fen 8/8/8/8 w - - moves e2e4", "position startpos moves e2e4"},
      {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\x01 moves e2e4",
       "position startpos moves e2e4"},
      {"position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1 x moves a1a2", "position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1"},
      {"position fen", "position startpos"},
      {"position moves e2e4", "position startpos"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positionCommand(*gameOf(c.command)), c.sent) << c.command;
  }
  EXPECT_EQ(positionCommand(*newGame()), "position startpos");
}

// The game's first position decides; the moves played from it are legal.
TEST(LocalEngineCommands, OnlyAGameFromAReachablePositionIsSent) {
  const struct {
    const char* command;
    std::optional<std::string> flaw;
  } cases[] = {
      {"position startpos moves e2e4", std::nullopt},
      {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1 moves e1e2", std::nullopt},
      {"position fen 4k3/8/8/8/8/8/8/8 w - - 0 1", "each side must have exactly one king"},
      {"position fen 4k3/8/8/8/8/8/8/4K3 w KQ - 0 1 moves e1e2", "a castling right needs its king and rook at home"},
      // A rejected FEN gives the starting position, which is sent.
      {"position fen 4k3/8/8/8/8/8/8/4K3 w KQ - 0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(flawForEngines(*gameOf(c.command)), c.flaw) << c.command;
}

TEST(LocalEngineCommands, GoIsBuiltFromTheParsedLimits) {
  const struct {
    const char* command;
    bool whiteToMove;
    std::chrono::milliseconds spent;
    const char* sent;
  } cases[] = {
      // Nothing the engine would stop at: the program's own budget.
      {"go", true, 0ms, "go nodes 2000000"},
      {"go ponder searchmoves e2e4", true, 0ms, "go nodes 2000000"},
      {"go depth 0 movetime -5 mate 0", true, 0ms, "go nodes 2000000"},
      {"go depth 12", true, 0ms, "go depth 12"},
      {"go nodes 5000", true, 0ms, "go nodes 5000"},
      {"go nodes 0", true, 0ms, "go nodes 2000000"},
      {"go nodes -7 depth 3", true, 0ms, "go depth 3 nodes 2000000"},
      {"go movetime 2500 depth 8", true, 700ms, "go depth 8 movetime 2500"},
      {"go mate 3", true, 0ms, "go mate 3"},
      {"go infinite", true, 0ms, "go infinite"},
      {"go movetime 3000 infinite wtime 100", true, 0ms, "go infinite"},
      // The side to move's clock loses what the search spent before.
      {"go wtime 30000 btime 29000 winc 100 binc 200 movestogo 12", true, 1500ms,
       "go wtime 28500 btime 29000 winc 100 binc 200 movestogo 12"},
      {"go wtime 30000 btime 29000", false, 1500ms, "go wtime 30000 btime 27500"},
      {"go wtime 1000 btime 1000", true, 1000ms, "go wtime 1 btime 1000"},
      {"go wtime 1000 btime 1000", true, 5000ms, "go wtime 1 btime 1000"},
      {"go wtime -50 btime 1000", true, 0ms, "go wtime 1 btime 1000"},
      {"go wtime -9223372036854775808 btime 1000", true, 10ms, "go wtime 1 btime 1000"},
      // The other side's clock alone sets no limit.
      {"go wtime 30000", false, 0ms, "go wtime 30000 nodes 2000000"},
      // The clock as the program's own budget rule reads it: a movestogo
      // below 1 is no count of moves, an increment below 0 adds nothing.
      {"go btime 30000 movestogo 0", true, 0ms, "go btime 30000 nodes 2000000"},
      {"go wtime 30000 btime 30000 winc -20000 binc -1 movestogo -3", true, 0ms,
       "go wtime 30000 btime 30000 winc 0 binc 0"},
      {"go wtime 30000 btime 30000 winc 0 movestogo 1", false, 0ms, "go wtime 30000 btime 30000 winc 0 movestogo 1"},
      {"go wtime 9223372036854775807 btime 5 winc 9223372036854775807 binc -9223372036854775808 "
       "movestogo 9223372036854775807",
       true, 3ms, "go wtime 9223372036854775804 btime 5 winc 9223372036854775807 binc 0 movestogo 9223372036854775807"},
  };
  for (const auto& c : cases) {
    const auto limits = parseGoLimits(text::words(c.command));
    EXPECT_EQ(goCommand(limits, c.whiteToMove, c.spent), c.sent) << c.command;
  }
}

}  // namespace
}  // namespace engine::local
