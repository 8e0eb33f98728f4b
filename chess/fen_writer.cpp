// FEN rendering in normalised form: runs of empty squares as one digit,
// the castling field as first typed less the rights lost since, counters in
// plain decimal; and the canonical form that equal positions share.
#include <array>

#include "chess/move_generator.h"
#include "chess/piece_letters.h"
#include "chess/position.h"

namespace chess {
namespace {

using detail::PositionState;

// Walks the ranks from the eighth down and the files from a to h, the order FEN uses.
void appendPlacement(const PositionState& state, std::string& text) {
  for (int rank = 7; rank >= 0; --rank) {
    int emptyRun = 0;
    for (int file = 0; file < 8; ++file) {
      const detail::Square square = detail::makeSquare(file, rank);
      const detail::Kind kind = detail::kindAt(state, square);
      if (kind == detail::NoKind) {
        ++emptyRun;
        continue;
      }
      // A run ends at the next piece, so a lone pawn on e4 gives "4P3": 4 is written before the
      // letter and 3 after the loop. A run never exceeds eight, so one digit is enough.
      if (emptyRun > 0) text += static_cast<char>('0' + emptyRun);
      emptyRun = 0;
      const bool white = (state.byColor[detail::White] & detail::bit(square)) != 0;
      text += (white ? detail::kWhitePieceLetters : detail::kBlackPieceLetters)[kind];
    }
    if (emptyRun > 0) text += static_cast<char>('0' + emptyRun);
    if (rank > 0) text += '/';
  }
}

std::uint8_t rightOfLetter(char letter) {
  switch (letter) {
    case 'K': return detail::WhiteKingside;
    case 'Q': return detail::WhiteQueenside;
    case 'k': return detail::BlackKingside;
    case 'q': return detail::BlackQueenside;
    default: return 0;
  }
}

// Filters the typed letters by the rights still held: "KQkq" becomes "kq" once White has castled.
void appendCastling(const PositionState& state, std::string& text) {
  const std::size_t start = text.size();
  for (const char c : state.castlingText) {
    if (c == '\0') break;
    const std::uint8_t right = rightOfLetter(c);
    // A typed "-" maps to no right and is kept, so "K-" turns into "-" when the right is lost.
    if (right == 0 || (state.castlingRights & right)) text += c;
  }
  // The text already holds earlier fields, so an empty field shows as an unchanged length.
  if (text.size() == start) text += '-';
}

// Reads the rights rather than the typed text, so "qK" and "Kq" both give "Kq".
void appendCanonicalCastling(const PositionState& state, std::string& text) {
  const std::size_t start = text.size();
  for (const char c : {'K', 'Q', 'k', 'q'}) {
    if (state.castlingRights & rightOfLetter(c)) text += c;
  }
  if (text.size() == start) text += '-';
}

// Writes the stored square without asking whether a capture is possible; canonicalFen tests that
// before calling.
void appendEnPassant(const PositionState& state, std::string& text) {
  if (state.enPassant == detail::kNoSquare) {
    text += '-';
    return;
  }
  text += static_cast<char>('a' + detail::fileOf(state.enPassant));
  text += static_cast<char>('1' + detail::rankOf(state.enPassant));
}

}  // namespace

std::string Position::fen() const {
  std::string text;
  text.reserve(90);
  appendPlacement(state_, text);
  text += state_.sideToMove == detail::White ? " w " : " b ";
  appendCastling(state_, text);
  text += ' ';
  appendEnPassant(state_, text);
  text += ' ';
  text += std::to_string(state_.halfmoveClock);
  text += ' ';
  text += std::to_string(state_.fullmoveNumber);
  return text;
}

std::string Position::canonicalFen() const {
  std::string text;
  text.reserve(90);
  appendPlacement(state_, text);
  text += state_.sideToMove == detail::White ? " w " : " b ";
  appendCanonicalCastling(state_, text);
  text += ' ';
  // After e2e4 from the starting position the stored square is e3, but no black pawn can capture
  // there, so this writes "-" where fen() writes "e3".
  if (detail::hasLegalEnPassant(state_)) {
    appendEnPassant(state_, text);
  } else {
    text += '-';
  }
  text += ' ';
  text += std::to_string(state_.halfmoveClock);
  return text;
}

}  // namespace chess
