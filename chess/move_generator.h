// The moves of a position, handed one at a time to a visitor so that
// neither perft nor playing a single move builds a move list.
#pragma once

#include <array>

#include "chess/attacks.h"
#include "chess/check.h"
#include "chess/move.h"
#include "chess/position_state.h"

namespace chess::detail {

namespace generation {

inline constexpr std::array<Kind, 4> kPromotions = {Queen, Rook, Bishop, Knight};

// The en passant square counts only when it lies on the side to move's
// capture rank, is empty, and an enemy pawn stands in front of it.
inline Bitboard usableEnPassant(const PositionState& state) {
  if (state.enPassant == kNoSquare) return 0;
  const Color us = state.sideToMove;
  const Square target = state.enPassant;
  if (rankOf(target) != (us == White ? 5 : 2)) return 0;
  if (occupied(state) & bit(target)) return 0;
  const Square passedPawn = target + (us == White ? -8 : 8);
  const Bitboard enemyPawns = state.byKind[Pawn] & state.byColor[opposite(us)];
  return (enemyPawns & bit(passedPawn)) ? bit(target) : 0;
}

inline Bitboard pawnTargets(const PositionState& state, Square from) {
  const Color us = state.sideToMove;
  const Bitboard all = occupied(state);
  Bitboard targets = kPawnAttacks[us][from] & (state.byColor[opposite(us)] | usableEnPassant(state));
  const Square oneStep = from + (us == White ? 8 : -8);
  if (oneStep < 0 || oneStep > 63 || (all & bit(oneStep))) return targets;
  targets |= bit(oneStep);
  const Square twoSteps = oneStep + (us == White ? 8 : -8);
  if (rankOf(from) == (us == White ? 1 : 6) && !(all & bit(twoSteps))) targets |= bit(twoSteps);
  return targets;
}

// Castling needs its right, king and rook on their starting squares, the
// squares between them empty, and neither the king's square nor the one it
// passes attacked; the caller's check test covers the square it lands on.
template <class Visit>
void castlingMoves(const PositionState& state, Square from, Visit& visit) {
  const Color us = state.sideToMove;
  const Square home = us == White ? 4 : 60;
  if (from != home || state.castlingRights == 0) return;
  const std::uint8_t kingside = us == White ? WhiteKingside : BlackKingside;
  const std::uint8_t queenside = us == White ? WhiteQueenside : BlackQueenside;
  const Bitboard ownRooks = state.byKind[Rook] & state.byColor[us];
  const Bitboard all = occupied(state);
  const Color them = opposite(us);
  const auto safe = [&](Square square) { return !isAttacked(state, square, them); };

  if ((state.castlingRights & kingside) && (ownRooks & bit(home + 3)) &&
      !(all & (bit(home + 1) | bit(home + 2))) && safe(home) && safe(home + 1)) {
    visit(Move{home, home + 2, King, NoKind});
  }
  if ((state.castlingRights & queenside) && (ownRooks & bit(home - 4)) &&
      !(all & (bit(home - 1) | bit(home - 2) | bit(home - 3))) && safe(home) && safe(home - 1)) {
    visit(Move{home, home - 2, King, NoKind});
  }
}

}  // namespace generation

// Calls visit(Move) for each move of the side to move's piece on `from`
// that follows the piece's movement rules, whether or not it leaves the
// mover in check. `from` must hold a piece of the side to move.
template <class Visit>
void forEachPseudoLegalMoveFrom(const PositionState& state, Square from, Visit&& visit) {
  const Color us = state.sideToMove;
  const Bitboard notOwn = ~state.byColor[us];
  const Bitboard all = occupied(state);
  const Kind kind = kindAt(state, from);
  const auto visitEach = [&](Bitboard targets) {
    forEachSquare(targets & notOwn, [&](Square to) { visit(Move{from, to, kind, NoKind}); });
  };

  switch (kind) {
    case Pawn: {
      const int lastRank = us == White ? 7 : 0;
      forEachSquare(generation::pawnTargets(state, from), [&](Square to) {
        if (rankOf(to) != lastRank) {
          visit(Move{from, to, Pawn, NoKind});
          return;
        }
        for (const Kind promotion : generation::kPromotions) visit(Move{from, to, Pawn, promotion});
      });
      break;
    }
    case Knight: visitEach(kKnightAttacks[from]); break;
    case Bishop: visitEach(bishopAttacks(from, all)); break;
    case Rook: visitEach(rookAttacks(from, all)); break;
    case Queen: visitEach(bishopAttacks(from, all) | rookAttacks(from, all)); break;
    case King:
      visitEach(kKingAttacks[from]);
      generation::castlingMoves(state, from, visit);
      break;
    case NoKind: break;
  }
}

// Plays `move` on a copy of `state` and returns whether the mover's king is
// safe afterwards; `after` then holds the new state.
inline bool playIfLegal(const PositionState& state, const Move& move, PositionState& after) {
  after = state;
  applyMove(after, move);
  return !inCheck(after, state.sideToMove);
}

// Whether the side to move has a legal en passant capture.
inline bool hasLegalEnPassant(const PositionState& state) {
  const Bitboard target = generation::usableEnPassant(state);
  if (target == 0) return false;
  const Color us = state.sideToMove;
  const Square to = lowestSquare(target);
  // Our pawns that attack the target are those a pawn of theirs on it would attack.
  const Bitboard capturers = kPawnAttacks[opposite(us)][to] & state.byKind[Pawn] & state.byColor[us];
  bool legal = false;
  PositionState after;
  forEachSquare(capturers, [&](Square from) {
    legal = legal || playIfLegal(state, Move{from, to, Pawn, NoKind}, after);
  });
  return legal;
}

// Calls visit(Move, const PositionState& after) for each legal move.
template <class Visit>
void forEachLegalMove(const PositionState& state, Visit&& visit) {
  PositionState after;
  forEachSquare(state.byColor[state.sideToMove], [&](Square from) {
    forEachPseudoLegalMoveFrom(state, from, [&](const Move& move) {
      if (playIfLegal(state, move, after)) visit(move, after);
    });
  });
}

}  // namespace chess::detail
