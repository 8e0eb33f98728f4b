/*
 * Plays a move by editing the state's bitboards in place. The captured piece is cleared first,
 * because the mover is then shifted with XOR, which needs an empty target square; promotion and
 * the castling rook follow. Rights, en passant square, counters and side to move come last. Each
 * piece has a bit in one colour board and one kind board, and both must change together.
 */
#include "chess/move.h"

#include <array>

namespace chess::detail {
namespace {

constexpr Square kA1 = 0, kH1 = 7, kA8 = 56, kH8 = 63;

// A move from or to a rook's starting corner loses that corner's right.
constexpr std::array<std::uint8_t, 64> kRightsLostAt = [] {
  std::array<std::uint8_t, 64> lost{};
  lost[kA1] = WhiteQueenside;
  lost[kH1] = WhiteKingside;
  lost[kA8] = BlackQueenside;
  lost[kH8] = BlackKingside;
  return lost;
}();

constexpr std::array<std::uint8_t, 2> kRightsOfSide = {WhiteKingside | WhiteQueenside,
                                                       BlackKingside | BlackQueenside};

// Clears the square from all boards, so the caller need not know what kind of piece stood there.
void removeEverythingAt(PositionState& state, Bitboard square) {
  for (Bitboard& pieces : state.byColor) pieces &= ~square;
  for (Bitboard& pieces : state.byKind) pieces &= ~square;
}

}  // namespace

void applyMove(PositionState& state, const Move& move) {
  const Color us = state.sideToMove;
  const Color them = opposite(us);
  const Bitboard from = bit(move.from);
  const Bitboard to = bit(move.to);
  const int forward = us == White ? 8 : -8;

  const bool captures = (state.byColor[them] & to) != 0;
  if (captures) {
    removeEverythingAt(state, to);
  } else if (move.kind == Pawn && fileOf(move.from) != fileOf(move.to)) {
    // A diagonal pawn move onto an empty square is an en passant capture.
    removeEverythingAt(state, bit(move.to - forward));
  }

  state.byColor[us] ^= from | to;
  state.byKind[move.kind] ^= from | to;
  if (move.promotion != NoKind) {
    state.byKind[Pawn] &= ~to;
    state.byKind[move.promotion] |= to;
  }

  const int distance = move.to - move.from;
  if (move.kind == King && (distance == 2 || distance == -2)) {
    // From e1 (4), kingside moves the rook from 7 to 5 and queenside from 0 to 3.
    const Square rookFrom = distance > 0 ? move.from + 3 : move.from - 4;
    const Square rookTo = distance > 0 ? move.from + 1 : move.from - 1;
    const Bitboard rookPath = bit(rookFrom) | bit(rookTo);
    state.byColor[us] ^= rookPath;
    state.byKind[Rook] ^= rookPath;
  }

  // The target square counts too: a rook going from h1 to h8 ends both White's and Black's
  // kingside rights.
  state.castlingRights &= ~(kRightsLostAt[move.from] | kRightsLostAt[move.to]);
  if (move.kind == King) state.castlingRights &= ~kRightsOfSide[us];

  const bool twoSquareAdvance = move.kind == Pawn && (distance == 16 || distance == -16);
  // For e2e4, 12 to 28, the distance is 16 and the square passed over is 20, e3.
  state.enPassant = twoSquareAdvance ? static_cast<std::int8_t>(move.from + forward) : kNoSquare;

  const bool resetsClock = move.kind == Pawn || captures;
  state.halfmoveClock = resetsClock ? 0 : countedUp(state.halfmoveClock);
  if (us == Black) state.fullmoveNumber = countedUp(state.fullmoveNumber);
  state.sideToMove = them;
}

}  // namespace chess::detail
