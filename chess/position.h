// A chess position: board, side to move, castling field, en passant square
// and the two move counters, with the rules needed to follow a game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/position_state.h"

namespace chess {

class Position {
 public:
  // The standard starting position.
  static Position start();
  // Reads FEN text (six fields separated by single blanks, no surrounding
  // white space); nullopt when the text is rejected.
  static std::optional<Position> fromFen(std::string_view fen);

  // The position as normalised FEN text.
  std::string fen() const;

  // The first five FEN fields (no fullmove number) in one form for every way
  // of writing the same position: the castling letters in the order KQkq
  // ("-" for none, whatever order or "-" was typed), and the en passant
  // square only when an en passant capture is legal here ("-" otherwise).
  // Two positions with the same text allow the same moves and lead to the
  // same games; a cache of analyses keys on it.
  std::string canonicalFen() const;

  // Plays the move given as UCI text if it is legal here and returns true;
  // otherwise returns false and leaves the position as it was.
  bool play(std::string_view uciMove);

  // The UCI texts of all legal moves here, in no particular order.
  std::vector<std::string> legalMoves() const;

  // Whether White is to move.
  bool whiteToMove() const { return state_.sideToMove == detail::White; }

  // Why a chess engine should not be given this position, in a few words;
  // nullopt when it can be. Engines trust the positions they are given, and
  // some fail on one that no game can reach: without exactly one king a side,
  // with a pawn on the first or last rank, with more than sixteen pieces or
  // eight pawns a side, with a castling right whose king or rook is not at
  // home, or with the side not to move in check.
  std::optional<std::string> flawForEngines() const;

 private:
  explicit Position(const detail::PositionState& state) : state_(state) {}

  friend std::uint64_t perft(const Position& position, int depth);

  detail::PositionState state_;
};

// Number of leaf nodes of the legal move tree `depth` plies deep; a depth of
// 0 or less counts the position itself.
std::uint64_t perft(const Position& position, int depth);

}  // namespace chess
