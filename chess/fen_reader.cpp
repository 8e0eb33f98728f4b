// Strict FEN reading: exactly six fields separated by single blanks, and
// anything outside the accepted forms is rejected. The position itself is
// not validated (kings may be missing, pawns may stand on any rank).
#include <array>
#include <limits>

#include "chess/piece_letters.h"
#include "chess/position.h"

namespace chess {
namespace {

using detail::PositionState;

constexpr std::size_t kFieldCount = 6;

bool splitFields(std::string_view text, std::array<std::string_view, kFieldCount>& fields) {
  std::size_t count = 0;
  while (true) {
    const std::size_t blank = text.find(' ');
    const std::string_view field = text.substr(0, blank);
    if (field.empty() || count == kFieldCount) return false;
    fields[count++] = field;
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return count == kFieldCount;
}

bool placePiece(char letter, detail::Square square, PositionState& state) {
  detail::Color color = detail::White;
  std::size_t kind = detail::kWhitePieceLetters.find(letter);
  if (kind == std::string_view::npos) {
    color = detail::Black;
    kind = detail::kBlackPieceLetters.find(letter);
  }
  if (kind == std::string_view::npos) return false;
  state.byColor[color] |= detail::bit(square);
  state.byKind[kind] |= detail::bit(square);
  return true;
}

// Eight ranks from the eighth down, separated by "/"; each is piece letters
// and digits 0-9 (runs of empty squares) covering exactly eight squares.
bool readPlacement(std::string_view field, PositionState& state) {
  int rank = 7;
  int file = 0;
  for (const char c : field) {
    if (c == '/') {
      if (file != 8 || rank == 0) return false;
      --rank;
      file = 0;
    } else if (c >= '0' && c <= '9') {
      file += c - '0';
      if (file > 8) return false;
    } else {
      if (file == 8 || !placePiece(c, detail::makeSquare(file, rank), state)) return false;
      ++file;
    }
  }
  return rank == 0 && file == 8;
}

bool readSideToMove(std::string_view field, PositionState& state) {
  if (field == "w") {
    state.sideToMove = detail::White;
  } else if (field == "b") {
    state.sideToMove = detail::Black;
  } else {
    return false;
  }
  return true;
}

// Letters and "-" in any order, each at most once; kept as typed.
bool readCastling(std::string_view field, PositionState& state) {
  constexpr std::string_view kSymbols = "KQkq-";
  constexpr std::array<std::uint8_t, 5> kRights = {detail::WhiteKingside, detail::WhiteQueenside,
                                                   detail::BlackKingside, detail::BlackQueenside, 0};
  std::array<bool, 5> seen{};
  std::size_t length = 0;
  for (const char c : field) {
    const std::size_t symbol = kSymbols.find(c);
    if (symbol == std::string_view::npos || seen[symbol]) return false;
    seen[symbol] = true;
    state.castlingRights |= kRights[symbol];
    state.castlingText[length++] = c;
  }
  return true;
}

bool readEnPassant(std::string_view field, PositionState& state) {
  if (field == "-") return true;
  if (field.size() != 2 || field[0] < 'a' || field[0] > 'h' || (field[1] != '3' && field[1] != '6')) {
    return false;
  }
  state.enPassant = static_cast<std::int8_t>(detail::makeSquare(field[0] - 'a', field[1] - '1'));
  return true;
}

// A decimal integer with an optional sign, at least `minimum`; values that
// do not fit a signed 64-bit counter are rejected.
bool readCounter(std::string_view field, std::int64_t minimum, std::int64_t& counter) {
  bool negative = false;
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
    negative = field[0] == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return false;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (value > (kLargest - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (negative) value = -value;
  if (value < minimum) return false;
  counter = value;
  return true;
}

}  // namespace

std::optional<Position> Position::fromFen(std::string_view fen) {
  std::array<std::string_view, kFieldCount> fields;
  PositionState state;
  if (!splitFields(fen, fields) || !readPlacement(fields[0], state) ||
      !readSideToMove(fields[1], state) || !readCastling(fields[2], state) ||
      !readEnPassant(fields[3], state) || !readCounter(fields[4], 0, state.halfmoveClock) ||
      !readCounter(fields[5], 1, state.fullmoveNumber)) {
    return std::nullopt;
  }
  return Position(state);
}

}  // namespace chess
