// Squares, sets of squares (bitboards), colours and piece kinds.
#pragma once

#include <bit>
#include <cstdint>

namespace chess::detail {

// One bit per square: bit 0 is a1, bit 7 is h1, bit 56 is a8, bit 63 is h8.
using Bitboard = std::uint64_t;
using Square = int;

enum Color : std::uint8_t { White, Black };
enum Kind : std::uint8_t { Pawn, Knight, Bishop, Rook, Queen, King, NoKind };

constexpr Color opposite(Color color) { return color == White ? Black : White; }
constexpr int fileOf(Square square) { return square & 7; }
constexpr int rankOf(Square square) { return square >> 3; }
constexpr Square makeSquare(int file, int rank) { return rank * 8 + file; }
constexpr Bitboard bit(Square square) { return Bitboard{1} << square; }

// The lowest square of a non-empty set.
constexpr Square lowestSquare(Bitboard set) { return std::countr_zero(set); }
// The highest square of a non-empty set.
constexpr Square highestSquare(Bitboard set) { return 63 - std::countl_zero(set); }

// Calls visit(square) for each square of the set, lowest first.
template <class Visit>
void forEachSquare(Bitboard set, Visit&& visit) {
  for (; set != 0; set &= set - 1) visit(lowestSquare(set));
}

}  // namespace chess::detail
