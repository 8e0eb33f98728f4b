// Which positions share an entry: those that allow the same moves with the
// same counter towards the fifty-move rule, however their FEN is written.
#include <gtest/gtest.h>

#include "cache_test_support.h"

namespace cachetest {
namespace {

// Gtest makes the name the test's suffix, so it must be unique in the table and hold only letters,
// digits and underscores.
struct KeyCase {
  const char* name;
  const char* fen;
  const char* otherFen;
  bool same;
};

class CacheKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(CacheKeyTest, SamePositionSameKey) {
  const CacheKey key = keyOf(GetParam().fen);
  const CacheKey other = keyOf(GetParam().otherFen);
  // Comparing the result of == with the expected flag lets one body serve equal and unequal pairs
  // alike.
  EXPECT_EQ(key == other, GetParam().same) << key.position << " | " << other.position;
}

// In EnPassantCaptureIllegal the king on a5, both pawns and the rook on h5 share a rank: b5xc6
// would take both pawns off it and leave the king in check, so c6 adds no move. In EnPassantUsable
// e5xf6 is legal, so leaving out f6 changes the moves and the key.
INSTANTIATE_TEST_SUITE_P(
    Positions, CacheKeyTest,
    testing::Values(
        KeyCase{"OtherFullmoveNumber", "4k3/8/8/4Pp2/8/8/8/4K3 w - f6 0 1", "4k3/8/8/4Pp2/8/8/8/4K3 w - f6 0 40", true},
        KeyCase{"CastlingInOtherOrder", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
                "r3k2r/8/8/8/8/8/8/R3K2R w kqKQ - 0 1", true},
        KeyCase{"CastlingWithDash", "r3k2r/8/8/8/8/8/8/R3K2R w K- - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w K - 0 1", true},
        KeyCase{"EnPassantNoPawnToTake", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
                "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", true},
        KeyCase{"EnPassantCaptureIllegal", "4k3/8/8/KPp4r/8/8/8/8 w - c6 0 1", "4k3/8/8/KPp4r/8/8/8/8 w - - 0 1",
                true},
        KeyCase{"EnPassantUsable", "4k3/8/8/4Pp2/8/8/8/4K3 w - f6 0 1", "4k3/8/8/4Pp2/8/8/8/4K3 w - - 0 1", false},
        KeyCase{"OtherSideToMove", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
                false},
        KeyCase{"CastlingRightLess", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1",
                false},
        KeyCase{"OtherHalfmoveClock", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 5 1", false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// A game reaches the key of the position typed as FEN.
TEST(CacheKey, PlayedMovesReachTheTypedPosition) {
  // Both are pawn moves, so the halfmove clock is 0; no white pawn stands beside e5, so the typed
  // FEN names no en passant square.
  chess::Position played = chess::Position::start();
  for (const char* move : {"e2e4", "e7e5"}) ASSERT_TRUE(played.play(move));
  EXPECT_EQ(engine::cache::cacheKey(played, 1, kBaseUrl),
            keyOf("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"));
}

TEST(CacheKey, LinesAndServiceArePartOfIt) {
  const std::string fen = "4k3/8/8/8/8/8/8/4K3 w - - 0 1";
  // The equal pair is the baseline; each inequality then changes one argument, so that argument
  // alone must alter the key.
  EXPECT_EQ(keyOf(fen, 3, "https://a.test"), keyOf(fen, 3, "https://a.test"));
  EXPECT_NE(keyOf(fen, 3, "https://a.test"), keyOf(fen, 2, "https://a.test"));
  EXPECT_NE(keyOf(fen, 3, "https://a.test"), keyOf(fen, 3, "https://b.test"));
}

}  // namespace
}  // namespace cachetest
