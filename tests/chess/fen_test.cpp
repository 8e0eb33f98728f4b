// Reading and rendering FEN text: what comes back unchanged, what is
// normalised, and what is rejected.
#include <gtest/gtest.h>

#include "chess/position.h"

namespace {

// The starting position as the renderer is expected to write it. It serves as expected text here
// and as input to the tables below.
constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(FenStart, StartIsTheStandardPosition) {
  EXPECT_EQ(chess::Position::start().fen(), kStart);
}

// Takes FEN texts that are already in the form fen() writes, so the parameter is both the input
// and the expected output.
class FenRoundTripTest : public testing::TestWithParam<const char*> {};

TEST_P(FenRoundTripTest, RendersAsRead) {
  const auto position = chess::Position::fromFen(GetParam());
  // Fatal, because the next line reads the position, which a rejected text does not have.
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->fen(), GetParam());
}

// The last text has both counters at 9223372036854775807, the largest signed 64-bit value; the
// rejected cases hold the halfmove clock one above it.
INSTANTIATE_TEST_SUITE_P(
    Accepted, FenRoundTripTest,
    testing::Values(kStart,
                    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
                    // No kings, and pawns on the first and eighth ranks.
                    "8/8/8/8/8/8/8/8 b - - 0 1", "P6p/8/8/8/8/8/8/p6P w - - 0 1",
                    // The castling field keeps its typed order and a "-" beside letters.
                    "r3k2r/8/8/8/8/8/8/R3K2R w K- - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1",
                    "r3k2r/8/8/8/8/8/8/R3K2R b -kQ - 0 1",
                    // The castling field is not checked against the board.
                    "8/8/8/8/8/8/8/8 w KQkq - 0 1",
                    // En passant squares come back whether or not a capture is possible.
                    "4k3/8/8/8/8/8/8/4K3 w - a3 0 1", "4k3/8/8/8/8/8/8/4K3 b - h6 0 1",
                    // The side not to move may be in check.
                    "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",
                    "4k3/8/8/8/8/8/8/4K3 w - - 9223372036854775807 9223372036854775807"));

// A text that is accepted but written in another way than fen() writes it, with the form that must
// come back.
struct NormalisedCase {
  const char* given;
  const char* rendered;
};

class FenNormalisationTest : public testing::TestWithParam<NormalisedCase> {};

TEST_P(FenNormalisationTest, RendersNormalisedForm) {
  const auto position = chess::Position::fromFen(GetParam().given);
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->fen(), GetParam().rendered);
}

// Digits in a rank are added up and written as one run: "44" becomes 8, and in "1p0p5" the 0 adds
// no square, so the pawns stand side by side as "1pp5". The counters lose plus signs and leading
// zeros, and "-0" reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Accepted, FenNormalisationTest,
    testing::Values(
        NormalisedCase{"44/8/8/8/8/8/8/8 w - - 0 1", "8/8/8/8/8/8/8/8 w - - 0 1"},
        NormalisedCase{"0008/1p0p5/8/8/8/8/8/26 w - - 0 1", "8/1pp5/8/8/8/8/8/8 w - - 0 1"},
        NormalisedCase{"8/8/8/8/8/8/8/8 w - - +3 +12", "8/8/8/8/8/8/8/8 w - - 3 12"},
        NormalisedCase{"8/8/8/8/8/8/8/8 w - - 007 0042", "8/8/8/8/8/8/8/8 w - - 7 42"},
        NormalisedCase{"8/8/8/8/8/8/8/8 w - - -0 1", "8/8/8/8/8/8/8/8 w - - 0 1"}));

// A text that must be refused. The name becomes the test's name, so it has to be unique and made
// of letters and digits.
struct RejectCase {
  const char* name;
  const char* fen;
};

class FenRejectTest : public testing::TestWithParam<RejectCase> {};

TEST_P(FenRejectTest, IsRejected) {
  // Only the refusal is checked; fromFen is not asked for a reason.
  EXPECT_FALSE(chess::Position::fromFen(GetParam().fen).has_value());
}

// Apart from the empty text, each case spoils the starting position in one place, so that a single
// rule has to refuse it. "54" counts nine squares in a rank, for example, and e4 is on neither the
// third nor the sixth rank. When adding a case, keep the rest of the text valid, or another rule
// may hide the one meant.
INSTANTIATE_TEST_SUITE_P(
    Rejected, FenRejectTest,
    testing::Values(
        RejectCase{"Empty", ""},
        RejectCase{"FiveFields", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0"},
        RejectCase{"SevenFields", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 1"},
        RejectCase{"DoubleBlank", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w  KQkq - 0 1"},
        RejectCase{"LeadingBlank", " rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"TrailingBlank", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 "},
        RejectCase{"TabSeparator", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\tw KQkq - 0 1"},
        RejectCase{"SevenRanks", "rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"NineRanks", "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"EmptyRank", "rnbqkbnr/pppppppp//8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"TrailingSlash", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1"},
        RejectCase{"RankShort", "rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"RankLong", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"DigitsOverEight", "rnbqkbnr/pppppppp/54/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"DigitNine", "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"UnknownPiece", "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        RejectCase{"SideUpperCase", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1"},
        RejectCase{"SideTwoLetters", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR wb KQkq - 0 1"},
        RejectCase{"CastlingUnknownLetter", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1"},
        RejectCase{"CastlingFileLetter", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"},
        RejectCase{"CastlingDuplicate", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK - 0 1"},
        RejectCase{"CastlingDoubleDash", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w -- - 0 1"},
        RejectCase{"EnPassantWrongRank", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1"},
        RejectCase{"EnPassantUpperCase", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq E3 0 1"},
        RejectCase{"EnPassantBadFile", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i3 0 1"},
        RejectCase{"EnPassantTooLong", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e33 0 1"},
        RejectCase{"EnPassantFileOnly", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e 0 1"},
        RejectCase{"HalfmoveNegative", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1"},
        RejectCase{"HalfmoveLetters", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - a 1"},
        RejectCase{"HalfmoveSignOnly", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - + 1"},
        RejectCase{"HalfmoveDoubleSign", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - +-1 1"},
        RejectCase{"HalfmoveDecimal", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 1.0 1"},
        RejectCase{"HalfmoveHex", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0x1 1"},
        RejectCase{"HalfmoveTooLarge",
                   "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 9223372036854775808 1"},
        RejectCase{"FullmoveZero", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0"},
        RejectCase{"FullmoveSignedZero", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 +0"},
        RejectCase{"FullmoveNegative", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 -5"},
        RejectCase{"FullmoveTooLarge",
                   "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 99999999999999999999"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

}  // namespace

// Positions no game can reach are accepted, but not handed to an engine.
TEST(FlawForEngines, OnlyPositionsAGameCanReachAreFit) {
  // Some rows differ in one detail that decides. The same board with a rook on e1 facing the king
  // on e8 is fit with Black to move and unfit with White to move. The limits are met separately:
  // nine pawns and a king are only ten pieces but too many pawns, while sixteen knights and a king
  // are seventeen pieces without a pawn. In the castling rows a king on f1 or a rook on g8 is off
  // its home square.
  const struct {
    const char* fen;
    const char* flaw;  // nullptr: fit
  } cases[] = {
      {kStart, nullptr},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", nullptr},
      {"4k3/8/8/8/8/8/8/4K3 w - a3 0 1", nullptr},
      {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", nullptr},  // the side to move may be in check
      {"8/8/8/8/8/8/8/8 w - - 0 1", "each side must have exactly one king"},
      {"4k3/8/8/8/8/8/8/8 w - - 0 1", "each side must have exactly one king"},
      {"4k3/8/8/8/8/8/8/2K1K3 w - - 0 1", "each side must have exactly one king"},
      {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "pawns cannot stand on the first or last rank"},
      {"3pk3/8/8/8/8/8/8/4K3 w - - 0 1", "pawns cannot stand on the first or last rank"},
      {"4k3/8/8/8/8/1P6/PPPPPPPP/4K3 w - - 0 1", "a side has more than sixteen pieces or eight pawns"},
      {"4k3/8/8/8/8/NNNNNNNN/NNNNNNNN/4K3 w - - 0 1", "a side has more than sixteen pieces or eight pawns"},
      {"4k3/8/8/8/8/8/8/4K3 w K - 0 1", "a castling right needs its king and rook at home"},
      {"r3k2r/8/8/8/8/8/8/R4K1R w Q - 0 1", "a castling right needs its king and rook at home"},
      {"r3k1r1/8/8/8/8/8/8/R3K2R w k - 0 1", "a castling right needs its king and rook at home"},
      {"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", "the side not to move is in check"},
  };
  for (const auto& c : cases) {
    const auto position = chess::Position::fromFen(c.fen);
    // Each row must be readable first: these flaws are not reasons for fromFen to refuse a text.
    ASSERT_TRUE(position) << c.fen;
    const auto flaw = position->flawForEngines();
    // The two cases are kept apart because a std::string must not be made from a null pointer.
    if (c.flaw == nullptr) {
      EXPECT_EQ(flaw, std::nullopt) << c.fen;
    } else {
      // The expected text is wrapped in an optional, so a missing flaw compares as unequal and is
      // reported, with nothing dereferenced.
      EXPECT_EQ(flaw, std::optional<std::string>(c.flaw)) << c.fen;
    }
  }
}

// The canonical text: one form for every way of writing the same position.
TEST(CanonicalFen, SamePositionOneText) {
  // The canonical text has five fields. An en passant square survives only if a pawn can really
  // take there. With the king on c5 in check from the pawn on d4, e4xd3 removes the checker, so d3
  // stays. With king a5, pawns b5 and c5 and rook h5, taking on c6 would clear both pawns from the
  // rank and open it to the rook, so c6 goes. White captures on the sixth rank, so a3 goes when
  // White is to move.
  const struct {
    const char* fen;
    const char* canonical;
  } cases[] = {
      {kStart, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0"},
      // The fullmove number is left out, the halfmove clock kept.
      {"4k3/8/8/8/8/8/8/4K3 b - - 17 93", "4k3/8/8/8/8/8/8/4K3 b - - 17"},
      // The castling letters in one order, "-" beside letters dropped.
      {"r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w K- - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w K - 0"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b -kQ - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b Qk - 0"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b - - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b - - 0"},
      // An en passant square kept only when the capture is legal.
      {"4k3/8/8/4Pp2/8/8/8/4K3 w - f6 0 1", "4k3/8/8/4Pp2/8/8/8/4K3 w - f6 0"},
      {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0"},  // it answers a check
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0"},  // no pawn to take
      {"4k3/8/8/KPp4r/8/8/8/8 w - c6 0 1", "4k3/8/8/KPp4r/8/8/8/8 w - - 0"},  // it bares the king
      {"4k3/8/8/4Pp2/8/8/8/4K3 w - d6 0 1", "4k3/8/8/4Pp2/8/8/8/4K3 w - - 0"},  // no pawn passed there
      {"4k3/8/8/4P3/8/8/8/4K3 w - a3 0 1", "4k3/8/8/4P3/8/8/8/4K3 w - - 0"},  // the mover's own rank
  };
  for (const auto& c : cases) {
    const auto position = chess::Position::fromFen(c.fen);
    ASSERT_TRUE(position) << c.fen;
    // Compared as exact text, since one differing character would make two texts of one position.
    EXPECT_EQ(position->canonicalFen(), c.canonical) << c.fen;
  }
}

// Rights lost in play are gone from the text, as from the FEN.
TEST(CanonicalFen, FollowsTheGame) {
  // The rights are given out of order on purpose: after the move the remaining three must appear
  // as "Qkq", not in the order typed.
  auto position = chess::Position::fromFen("r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1");
  ASSERT_TRUE(position);
  // Moving the rook from h1 costs White the king's side right only. The clock goes from 0 to 1, as
  // this is neither a pawn move nor a capture.
  ASSERT_TRUE(position->play("h1h2"));
  EXPECT_EQ(position->canonicalFen(), "r3k2r/8/8/8/8/8/7R/R3K3 b Qkq - 1");

  position = chess::Position::fromFen("4k3/8/8/8/5p2/8/4P3/4K3 w - - 0 1");
  ASSERT_TRUE(position);
  // The double step passes e3, and the black pawn on f4 can take there, so the square is kept. In
  // the table above the same step from the starting position loses it, as no black pawn is near.
  // The pawn move leaves the clock at 0.
  ASSERT_TRUE(position->play("e2e4"));
  EXPECT_EQ(position->canonicalFen(), "4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0");
}
