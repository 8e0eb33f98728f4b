// A move of the piece on one square to another, and how playing it changes
// the position state.
#pragma once

#include "chess/position_state.h"

namespace chess::detail {

struct Move {
  Square from;
  Square to;
  Kind kind;       // the kind of the moving piece
  Kind promotion;  // NoKind unless a pawn reaches its last rank
};

// Plays a pseudo-legal move (one the move generator produced): captures,
// en passant, castling's rook, promotion, castling rights, en passant square,
// counters and side to move. It does not test whether the mover's king is
// left in check.
void applyMove(PositionState& state, const Move& move);

}  // namespace chess::detail
