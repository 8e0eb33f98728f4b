/*
 * Converts between UCI move text and squares with a promotion kind. Reading checks length, then
 * squares, then the promotion letter, and gives nullopt at the first part that does not fit.
 */
#include "chess/uci_move.h"

#include "chess/piece_letters.h"

namespace chess::detail {
namespace {

std::optional<Square> readSquare(char file, char rank) {
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return std::nullopt;
  // The range check above keeps both differences within 0 to 7: "e4" gives file 4 and rank 3, so
  // square 3 * 8 + 4 = 28.
  return makeSquare(file - 'a', rank - '1');
}

std::optional<Kind> readPromotion(char letter) {
  switch (letter) {
    case 'q': return Queen;
    case 'r': return Rook;
    case 'b': return Bishop;
    case 'n': return Knight;
    default: return std::nullopt;
  }
}

void appendSquare(std::string& text, Square square) {
  text += static_cast<char>('a' + fileOf(square));
  text += static_cast<char>('1' + rankOf(square));
}

}  // namespace

std::optional<UciMove> readUciMove(std::string_view text) {
  if (text.size() != 4 && text.size() != 5) return std::nullopt;
  const auto from = readSquare(text[0], text[1]);
  const auto to = readSquare(text[2], text[3]);
  if (!from || !to) return std::nullopt;
  if (text.size() == 4) return UciMove{*from, *to, NoKind};
  const auto promotion = readPromotion(text[4]);
  // An unknown fifth character refuses the whole text, so "e7e8k" or "e7e8Q" is not taken for a
  // move without promotion.
  if (!promotion) return std::nullopt;
  return UciMove{*from, *to, *promotion};
}

std::string uciText(const Move& move) {
  std::string text;
  appendSquare(text, move.from);
  appendSquare(text, move.to);
  // Promotion letters are lower case whichever side promotes.
  if (move.promotion != NoKind) text += kBlackPieceLetters[move.promotion];
  return text;
}

}  // namespace chess::detail
