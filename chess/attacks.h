// The squares a piece attacks from a square. Leaper and ray tables are
// computed at compile time; sliders stop at the first occupied square.
#pragma once

#include <array>

#include "chess/square.h"

namespace chess::detail {

namespace tables {

struct Step {
  int file;
  int rank;
};

constexpr bool onBoard(int file, int rank) {
  return file >= 0 && file < 8 && rank >= 0 && rank < 8;
}

template <std::size_t N>
constexpr std::array<Bitboard, 64> leaperTable(const std::array<Step, N>& steps) {
  std::array<Bitboard, 64> table{};
  for (Square from = 0; from < 64; ++from) {
    for (const Step step : steps) {
      const int file = fileOf(from) + step.file;
      const int rank = rankOf(from) + step.rank;
      if (onBoard(file, rank)) table[from] |= bit(makeSquare(file, rank));
    }
  }
  return table;
}

constexpr std::array<Bitboard, 64> rayTable(Step step) {
  std::array<Bitboard, 64> table{};
  for (Square from = 0; from < 64; ++from) {
    int file = fileOf(from) + step.file;
    int rank = rankOf(from) + step.rank;
    for (; onBoard(file, rank); file += step.file, rank += step.rank) {
      table[from] |= bit(makeSquare(file, rank));
    }
  }
  return table;
}

}  // namespace tables

inline constexpr auto kKnightAttacks = tables::leaperTable(std::array<tables::Step, 8>{
    {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}}});
inline constexpr auto kKingAttacks = tables::leaperTable(std::array<tables::Step, 8>{
    {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}}});
// Indexed by the pawn's colour: White pawns capture towards the eighth rank.
inline constexpr std::array<std::array<Bitboard, 64>, 2> kPawnAttacks = {
    tables::leaperTable(std::array<tables::Step, 2>{{{-1, 1}, {1, 1}}}),
    tables::leaperTable(std::array<tables::Step, 2>{{{-1, -1}, {1, -1}}})};

// The first four directions walk towards higher squares, the last four
// towards lower ones; that decides which end of the blockers is nearest.
enum Direction { North, East, NorthEast, NorthWest, South, West, SouthWest, SouthEast };

inline constexpr std::array<std::array<Bitboard, 64>, 8> kRays = {
    tables::rayTable({0, 1}),  tables::rayTable({1, 0}),  tables::rayTable({1, 1}),
    tables::rayTable({-1, 1}), tables::rayTable({0, -1}), tables::rayTable({-1, 0}),
    tables::rayTable({-1, -1}), tables::rayTable({1, -1})};

inline Bitboard rayAttacks(Direction direction, Square from, Bitboard occupied) {
  const Bitboard ray = kRays[direction][from];
  const Bitboard blockers = ray & occupied;
  if (blockers == 0) return ray;
  const Square nearest =
      direction < South ? lowestSquare(blockers) : highestSquare(blockers);
  return ray ^ kRays[direction][nearest];
}

inline Bitboard rookAttacks(Square from, Bitboard occupied) {
  return rayAttacks(North, from, occupied) | rayAttacks(East, from, occupied) |
         rayAttacks(South, from, occupied) | rayAttacks(West, from, occupied);
}

inline Bitboard bishopAttacks(Square from, Bitboard occupied) {
  return rayAttacks(NorthEast, from, occupied) | rayAttacks(NorthWest, from, occupied) |
         rayAttacks(SouthWest, from, occupied) | rayAttacks(SouthEast, from, occupied);
}

}  // namespace chess::detail
