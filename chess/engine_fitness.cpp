/*
 * Runs a position through a series of conditions and returns the text of the first one that fails,
 * or nullopt when it passes them all. Piece counts come first, then pawn ranks, castling homes and
 * check, so a position with several flaws reports the earliest. The FEN reader lets such positions
 * through, so they reach this code intact.
 */
#include <bit>

#include "chess/check.h"
#include "chess/position.h"

namespace chess {

namespace {

using namespace detail;

struct CastlingHome {
  CastlingRight right;
  Color color;
  Square king;
  Square rook;
};

constexpr CastlingHome kCastlingHomes[] = {
    {WhiteKingside, White, makeSquare(4, 0), makeSquare(7, 0)},
    {WhiteQueenside, White, makeSquare(4, 0), makeSquare(0, 0)},
    {BlackKingside, Black, makeSquare(4, 7), makeSquare(7, 7)},
    {BlackQueenside, Black, makeSquare(4, 7), makeSquare(0, 7)},
};

constexpr Bitboard kFirstAndLastRanks = 0xFF000000000000FFULL;

}  // namespace

std::optional<std::string> Position::flawForEngines() const {
  const auto& s = state_;
  for (const Color color : {White, Black}) {
    const Bitboard own = s.byColor[color];
    // Rejects zero kings as well as two; inCheck below would report false for a side without one.
    if (std::popcount(own & s.byKind[King]) != 1) return "each side must have exactly one king";
    if (std::popcount(own) > 16 || std::popcount(own & s.byKind[Pawn]) > 8) {
      return "a side has more than sixteen pieces or eight pawns";
    }
  }
  if (s.byKind[Pawn] & kFirstAndLastRanks) return "pawns cannot stand on the first or last rank";
  for (const auto& home : kCastlingHomes) {
    if (!(s.castlingRights & home.right)) continue;
    const Bitboard own = s.byColor[home.color];
    if (!(own & s.byKind[King] & bit(home.king)) || !(own & s.byKind[Rook] & bit(home.rook))) {
      return "a castling right needs its king and rook at home";
    }
  }
  if (inCheck(s, opposite(s.sideToMove))) return "the side not to move is in check";
  return std::nullopt;
}

}  // namespace chess
