// The plain data behind a Position: where the pieces stand, whose turn it
// is, the castling field, the en passant square and the two counters.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "chess/square.h"

namespace chess::detail {

// One bit per letter of the castling field.
enum CastlingRight : std::uint8_t {
  WhiteKingside = 1,
  WhiteQueenside = 2,
  BlackKingside = 4,
  BlackQueenside = 8,
};

inline constexpr std::int8_t kNoSquare = -1;
inline constexpr std::size_t kCastlingTextSize = 5;  // "KQkq-", each at most once

struct PositionState {
  std::array<Bitboard, 2> byColor{};
  std::array<Bitboard, 6> byKind{};
  std::int64_t halfmoveClock = 0;
  std::int64_t fullmoveNumber = 1;
  // The castling field as the first position typed it, padded with '\0';
  // the rendering drops the letters of the rights lost since.
  std::array<char, kCastlingTextSize> castlingText{};
  std::uint8_t castlingRights = 0;
  // Set after every two-square pawn advance, usable or not.
  std::int8_t enPassant = kNoSquare;
  Color sideToMove = White;
};

inline Bitboard occupied(const PositionState& state) {
  return state.byColor[White] | state.byColor[Black];
}

inline Kind kindAt(const PositionState& state, Square square) {
  const Bitboard target = bit(square);
  for (int kind = Pawn; kind <= King; ++kind) {
    if (state.byKind[kind] & target) return static_cast<Kind>(kind);
  }
  return NoKind;
}

// Counters stop at the largest value instead of overflowing.
inline std::int64_t countedUp(std::int64_t counter) {
  return counter == std::numeric_limits<std::int64_t>::max() ? counter : counter + 1;
}

}  // namespace chess::detail
