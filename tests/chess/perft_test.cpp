// Leaf counts of the legal move tree against the published values for the
// standard test positions; together they exercise castling, en passant,
// promotions, pins and checks.
#include <gtest/gtest.h>

#include "chess/position.h"

namespace {

struct PerftCase {
  // Becomes part of the test's name through the generator below, so it must be unique and hold
  // only letters, digits and underscores.
  const char* name;
  const char* fen;
  int depth;
  std::uint64_t nodes;
};

class PerftTest : public testing::TestWithParam<PerftCase> {};

TEST_P(PerftTest, CountsPublishedNodes) {
  const PerftCase& c = GetParam();
  const auto position = chess::Position::fromFen(c.fen);
  // An ASSERT, because the next line dereferences the optional; a refused FEN ends this case here.
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(chess::perft(*position, c.depth), c.nodes);
}

// Position4 and Position4Mirrored are one position with the ranks flipped and the colours swapped,
// so both must give 15833292; a difference between them points to a rule that treats White and
// Black unlike.
INSTANTIATE_TEST_SUITE_P(
    StandardPositions, PerftTest,
    testing::Values(
        PerftCase{"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
        PerftCase{"Kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4,
                  4085603},
        PerftCase{"Position3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
        PerftCase{"Position4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5,
                  15833292},
        PerftCase{"Position4Mirrored",
                  "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 5,
                  15833292},
        PerftCase{"Position5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487},
        PerftCase{"Position6",
                  "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4,
                  3894594}),
    [](const testing::TestParamInfo<PerftCase>& info) { return info.param.name; });

// Depth 0 plays no move: the position is itself the one leaf, hence 1 and not 0.
TEST(PerftDepth, ZeroCountsThePositionItself) {
  EXPECT_EQ(chess::perft(chess::Position::start(), 0), 1u);
}

}  // namespace
