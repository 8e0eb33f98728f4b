// Playing moves given as UCI text: what each accepted move does to the
// position, and which texts are rejected without changing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chess/position.h"

namespace {

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Only kings and rooks at home with all four castling letters, so castling is open on both sides
// and a single move can touch a corner.
constexpr const char* kCastlingBoard = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

// Uses EXPECT since an ASSERT cannot stand in a function that returns a value. A refused FEN still
// fails the test, and the starting position lets the caller go on with a valid object instead of
// an empty optional.
chess::Position positionFrom(const char* fen) {
  const auto position = chess::Position::fromFen(fen);
  EXPECT_TRUE(position.has_value()) << fen;
  return position.value_or(chess::Position::start());
}

struct PlayedCase {
  const char* name;
  const char* fen;
  std::vector<const char*> moves;
  // The whole FEN, compared as text: castling letters must match in order as well as in kind.
  const char* after;
};

class PlayedTest : public testing::TestWithParam<PlayedCase> {};

TEST_P(PlayedTest, ReachesExpectedPosition) {
  const PlayedCase& c = GetParam();
  chess::Position position = positionFrom(c.fen);
  for (const char* move : c.moves) ASSERT_TRUE(position.play(move)) << move;
  EXPECT_EQ(position.fen(), c.after);
}

// The last two FEN fields are the half moves since a capture or pawn move and the move number,
// which rises after Black's move: four knight moves from 0 1 give 4 3. Castling letters go by the
// squares a move touches, so h1h8 turns KQkq into Qq, and g2h1 drops K though no rook stood on h1.
// The letters left keep their typed order, and a dash stands when none is left. Counters at
// 9223372036854775807 stay there, as one more would overflow a signed 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Accepted, PlayedTest,
    testing::Values(
        PlayedCase{"OpenGame", kStart, {"e2e4", "e7e5"},
                   "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"},
        PlayedCase{"QuietMovesCountTheClock", kStart, {"g1f3", "g8f6", "f3g1", "f6g8"},
                   "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 3"},
        PlayedCase{"CaptureResetsTheClock", "4k3/8/8/3p4/8/8/8/3RK3 w - - 7 20", {"d1d5"},
                   "4k3/8/8/3R4/8/8/8/4K3 b - - 0 20"},
        PlayedCase{"EnPassantSquareAfterEveryDoubleStep", "4k3/8/8/8/8/8/P7/4K3 w - - 3 1", {"a2a4"},
                   "4k3/8/8/8/P7/8/8/4K3 b - a3 0 1"},
        PlayedCase{"WhiteEnPassant", "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", {"d5e6"},
                   "4k3/8/4P3/8/8/8/8/4K3 b - - 0 1"},
        PlayedCase{"BlackEnPassant", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", {"d4e3"},
                   "4k3/8/8/8/8/4p3/8/4K3 w - - 0 2"},
        PlayedCase{"OccupiedEnPassantSquareIsAnOrdinaryCapture", "4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6 0 1",
                   {"d5e6"}, "4k3/8/4P3/4p3/8/8/8/4K3 b - - 0 1"},
        PlayedCase{"Promotion", "8/4P3/8/8/8/8/8/k6K w - - 5 9", {"e7e8n"},
                   "4N3/8/8/8/8/8/8/k6K b - - 0 9"},
        PlayedCase{"CapturePromotion", "3r4/4P3/8/8/8/8/8/k6K w - - 0 1", {"e7d8q"},
                   "3Q4/8/8/8/8/8/8/k6K b - - 0 1"},
        PlayedCase{"BlackPromotion", "k6K/8/8/8/8/8/4p3/8 b - - 3 9", {"e2e1r"},
                   "k6K/8/8/8/8/8/8/4r3 w - - 0 10"},
        PlayedCase{"WhiteCastlesKingside", kCastlingBoard, {"e1g1"},
                   "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
        PlayedCase{"WhiteCastlesQueenside", kCastlingBoard, {"e1c1"},
                   "r3k2r/8/8/8/8/8/8/2KR3R b kq - 1 1"},
        PlayedCase{"BlackCastlesKingside", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8g8"},
                   "r4rk1/8/8/8/8/8/8/R3K2R w KQ - 1 2"},
        PlayedCase{"BlackCastlesQueenside", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8c8"},
                   "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1 2"},
        PlayedCase{"QueensideCastlingMayCrossAnAttackedB1", "1r2k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1",
                   {"e1c1"}, "1r2k2r/8/8/8/8/8/8/2KR3R b k - 1 1"},
        PlayedCase{"KingMoveLosesBothLettersKeepsOrder", "r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1",
                   {"e1e2"}, "r3k2r/8/8/8/8/8/4K3/R6R b qk - 1 1"},
        PlayedCase{"RookLeavingCornerLosesItsLetter", kCastlingBoard, {"a1a2"},
                   "r3k2r/8/8/8/8/8/R7/4K2R b Kkq - 1 1"},
        PlayedCase{"CaptureOnCornerLosesBothCornersLetters", kCastlingBoard, {"h1h8"},
                   "r3k2R/8/8/8/8/8/8/R3K3 b Qq - 0 1"},
        PlayedCase{"MoveOntoEmptyCornerLosesItsLetter", "4k3/8/8/8/8/8/6B1/4K3 w K - 0 1", {"g2h1"},
                   "4k3/8/8/8/8/8/8/4K2B b - - 1 1"},
        PlayedCase{"DashBesideLettersStays", "4k3/8/8/8/8/8/P7/4K2R w K- - 0 1", {"a2a3"},
                   "4k3/8/8/8/8/P7/8/4K2R b K- - 0 1"},
        PlayedCase{"DashBesideLostLetterLeavesDash", "4k3/8/8/8/8/8/8/4K2R w K- - 0 1", {"h1h2"},
                   "4k3/8/8/8/8/8/7R/4K3 b - - 1 1"},
        PlayedCase{"CountersStopAtTheirMaximum",
                   "4k3/8/8/8/8/8/8/4K3 b - - 9223372036854775807 9223372036854775807", {"e8d8"},
                   "3k4/8/8/8/8/8/8/4K3 w - - 9223372036854775807 9223372036854775807"},
        PlayedCase{"DrawnByRulesStillPlays", "4k3/8/8/8/8/8/8/4K3 w - - 150 200", {"e1e2", "e8e7"},
                   "8/4k3/8/8/8/8/4K3/8 w - - 152 201"},
        PlayedCase{"PawnOnFirstRankStepsForward", "4k3/8/8/8/8/8/8/P3K3 w - - 0 1", {"a1a2"},
                   "4k3/8/8/8/8/8/P7/4K3 b - - 0 1"}),
    [](const testing::TestParamInfo<PlayedCase>& info) { return info.param.name; });

struct RejectedCase {
  const char* name;
  const char* fen;
  const char* move;
};

class RejectedTest : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedTest, LeavesPositionUnchanged) {
  chess::Position position = positionFrom(GetParam().fen);
  // Taken from the position and not from the case, so only a change made by play() can fail the
  // comparison, not a FEN that is written back in another form.
  const std::string before = position.fen();
  EXPECT_FALSE(position.play(GetParam().move));
  EXPECT_EQ(position.fen(), before);
}

// The pawn on e7 has a free square ahead, so in the cases on this board only the promotion suffix
// decides: it must be there and be one of the lower-case letters q, r, b and n.
constexpr const char* kPromotionBoard = "8/4P3/8/8/8/8/8/k6K w - - 0 1";

// Castling is refused out of check, across an attacked f1 or d1 and onto an attacked g1; on the
// queenside b1 must be empty too, though an attack on it does no harm. In
// EnPassantExposingKingAlongRank the king on a5, the pawns on b5 and c5 and the rook on h5 share a
// rank: b5c6 takes both pawns off it at once and opens the king to the rook, which a pin test on
// one piece alone would miss. En passant also needs an enemy pawn beside the capturing one.
INSTANTIATE_TEST_SUITE_P(
    Rejected, RejectedTest,
    testing::Values(
        RejectedCase{"UpperCasePromotion", kPromotionBoard, "e7e8Q"},
        RejectedCase{"MissingPromotion", kPromotionBoard, "e7e8"},
        RejectedCase{"PromotionToKing", kPromotionBoard, "e7e8k"},
        RejectedCase{"PromotionToPawn", kPromotionBoard, "e7e8p"},
        RejectedCase{"PromotionLetterOnOrdinaryMove", kStart, "e2e4q"},
        RejectedCase{"NullMove", kStart, "0000"},
        RejectedCase{"UpperCaseSquares", kStart, "E2E4"},
        RejectedCase{"TrailingBlank", kStart, "e2e4 "},
        RejectedCase{"Dash", kStart, "e2-e4"},
        RejectedCase{"TooShort", kStart, "e2e"},
        RejectedCase{"TooLong", kStart, "e7e8qq"},
        RejectedCase{"Empty", kStart, ""},
        RejectedCase{"RankOffBoard", kStart, "e9e4"},
        RejectedCase{"FileOffBoard", kStart, "i2i4"},
        RejectedCase{"OpponentsPiece", kStart, "e7e5"},
        RejectedCase{"EmptyFromSquare", kStart, "e3e4"},
        RejectedCase{"PawnThreeSteps", kStart, "e2e5"},
        RejectedCase{"KnightBlockedByOwnPiece", kStart, "g1e2"},
        RejectedCase{"KingTakesOwnRook", kCastlingBoard, "e1h1"},
        RejectedCase{"PinnedPiece", "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e2d3"},
        RejectedCase{"KingIntoCheck", "4k3/8/8/8/8/8/r7/4K3 w - - 0 1", "e1e2"},
        RejectedCase{"IgnoresCheck", "4k3/4r3/8/8/8/8/P7/4K3 w - - 0 1", "a2a3"},
        RejectedCase{"CastlingWithoutLetter", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1g1"},
        RejectedCase{"CastlingWithoutRook", "r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "e1g1"},
        RejectedCase{"CastlingWithEnemyRook", "r3k2r/8/8/8/8/8/8/R3K2r w KQkq - 0 1", "e1g1"},
        RejectedCase{"CastlingThroughPiece", "r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1", "e1g1"},
        RejectedCase{"QueensideCastlingWithB1Occupied", "r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1",
                     "e1c1"},
        RejectedCase{"CastlingOutOfCheck", "r3k2r/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", "e1g1"},
        RejectedCase{"CastlingThroughAttack", "r3kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1"},
        RejectedCase{"CastlingIntoCheck", "r3k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1"},
        RejectedCase{"QueensideCastlingThroughAttack", "r2rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1"},
        RejectedCase{"BlackCastlingWithWhiteLetter", "r3k2r/8/8/8/8/8/8/R3K2R b KQ - 0 1", "e8g8"},
        RejectedCase{"EnPassantExposingKingAlongRank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5c6"},
        RejectedCase{"EnPassantSquareOfTheOtherSide", "4k3/3p4/8/4P3/8/8/8/4K3 b - e6 0 1", "d7e6"},
        RejectedCase{"EnPassantWithoutPawnInFront", "4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1", "d5e6"},
        RejectedCase{"EnPassantPastAKnight", "4k3/8/8/3Pn3/8/8/8/4K3 w - e6 0 1", "d5e6"},
        RejectedCase{"EnPassantPastOwnPawn", "4k3/8/8/3PP3/8/8/8/4K3 w - e6 0 1", "d5e6"},
        RejectedCase{"PawnOnLastRankHasNoMove", "P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "a8a7"}),
    [](const testing::TestParamInfo<RejectedCase>& info) { return info.param.name; });

TEST(PlaySequence, SecondIdenticalMoveIsRejected) {
  chess::Position position = chess::Position::start();
  ASSERT_TRUE(position.play("e2e4"));
  // By now e2 is empty and Black is to move; the FEN below shows that the first move was applied
  // exactly once.
  EXPECT_FALSE(position.play("e2e4"));
  EXPECT_EQ(position.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
}

// d7d5 makes d6 an en passant square, White lets it pass with e1e2, and Black's e8e7 hands the
// turn back. Only then does the refusal of e5d6 show that the right has lapsed, and not merely
// that it is the other side's turn.
TEST(PlaySequence, EnPassantExpiresAfterOneMove) {
  chess::Position position = positionFrom("4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1");
  for (const char* move : {"d7d5", "e1e2", "e8e7"}) ASSERT_TRUE(position.play(move)) << move;
  EXPECT_FALSE(position.play("e5d6"));
}

TEST(PlaySequence, KinglessSideIsNeverInCheck) {
  // Were a missing king taken to stand on a1, the black rook would seem to
  // give check and every rook move along the file would be refused.
  const chess::Position position = positionFrom("4k3/8/8/8/8/8/8/R3r3 w - - 0 1");
  // Seven squares up the file, a2 to a8, and four along the rank: b1, c1, d1 and the capture on
  // e1.
  EXPECT_EQ(position.legalMoves().size(), 11u);
}

// Every text a move could have: all from/to pairs, with and without a
// promotion letter.
std::vector<std::string> everyMoveText() {
  // Ends with 64 * 64 * 5 = 20480 texts, among them pairs of the same square such as a1a1, which
  // no piece can play.
  std::vector<std::string> texts;
  for (char fromFile = 'a'; fromFile <= 'h'; ++fromFile) {
    for (char fromRank = '1'; fromRank <= '8'; ++fromRank) {
      for (char toFile = 'a'; toFile <= 'h'; ++toFile) {
        for (char toRank = '1'; toRank <= '8'; ++toRank) {
          const std::string text{fromFile, fromRank, toFile, toRank};
          texts.push_back(text);
          for (const char promotion : {'q', 'r', 'b', 'n'}) texts.push_back(text + promotion);
        }
      }
    }
  }
  return texts;
}

class GameOverTest : public testing::TestWithParam<const char*> {};

TEST_P(GameOverTest, EveryMoveIsRejected) {
  const chess::Position position = positionFrom(GetParam());
  EXPECT_TRUE(position.legalMoves().empty());
  for (const std::string& text : everyMoveText()) {
    // A fresh copy for each text, so a wrongly accepted move is reported alone and does not alter
    // the position for the texts after it.
    chess::Position copy = position;
    EXPECT_FALSE(copy.play(text)) << text;
  }
}

// First, the queen on h4 mates the king on e1 along the diagonal through g3 and f2. Second, the
// king on h8 is not in check, but the queen on f7 covers g8, g7 and h7, and Black has no other
// piece to move.
INSTANTIATE_TEST_SUITE_P(
    MateAndStalemate, GameOverTest,
    testing::Values("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"));

// play() checks one move by itself while legalMoves() generates them all;
// both must agree on every text in positions full of special moves.
TEST(PlayAgreesWithLegalMoves, OnEveryMoveText) {
  const std::vector<std::string> texts = everyMoveText();
  // In the third position the en passant square is f6, so e5f6 is legal while e5d6 is not, though
  // a black pawn stands on d5. In the fourth the rook on h5 pins the pawn on b5 to the king on a5,
  // so b5b6 is refused.
  for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                          "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"}) {
    const chess::Position position = positionFrom(fen);
    const std::vector<std::string> legal = position.legalMoves();
    for (const std::string& text : texts) {
      chess::Position copy = position;
      const bool isLegal = std::find(legal.begin(), legal.end(), text) != legal.end();
      // Compares in both directions: a text accepted but not listed fails, and so does one listed
      // but refused.
      EXPECT_EQ(copy.play(text), isLegal) << fen << " " << text;
    }
  }
}

}  // namespace
