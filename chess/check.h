// Whether a square is attacked, and whether a side is in check.
#pragma once

#include "chess/attacks.h"
#include "chess/position_state.h"

namespace chess::detail {

inline bool isAttacked(const PositionState& state, Square square, Color by) {
  const Bitboard attackers = state.byColor[by];
  // A pawn of `by` attacks `square` from where a pawn of the other colour
  // standing on `square` would capture.
  if (kPawnAttacks[opposite(by)][square] & state.byKind[Pawn] & attackers) return true;
  if (kKnightAttacks[square] & state.byKind[Knight] & attackers) return true;
  if (kKingAttacks[square] & state.byKind[King] & attackers) return true;
  const Bitboard all = occupied(state);
  const Bitboard queens = state.byKind[Queen];
  if (bishopAttacks(square, all) & (state.byKind[Bishop] | queens) & attackers) return true;
  return (rookAttacks(square, all) & (state.byKind[Rook] | queens) & attackers) != 0;
}

// A side is in check when any of its kings is attacked; a side without a
// king is never in check.
inline bool inCheck(const PositionState& state, Color side) {
  const Bitboard kings = state.byKind[King] & state.byColor[side];
  for (Bitboard rest = kings; rest != 0; rest &= rest - 1) {
    if (isAttacked(state, lowestSquare(rest), opposite(side))) return true;
  }
  return false;
}

}  // namespace chess::detail
