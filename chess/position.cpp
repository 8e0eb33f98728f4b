#include "chess/position.h"

#include "chess/move_generator.h"
#include "chess/uci_move.h"

namespace chess {

Position Position::start() {
  static const Position initial =
      *fromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  return initial;
}

// Only the moves of the piece on the from-square are generated: a GUI
// resends the whole game with every move, so this path must stay cheap.
bool Position::play(std::string_view uciMove) {
  const auto wanted = detail::readUciMove(uciMove);
  if (!wanted || !(state_.byColor[state_.sideToMove] & detail::bit(wanted->from))) return false;

  std::optional<detail::Move> match;
  detail::forEachPseudoLegalMoveFrom(state_, wanted->from, [&](const detail::Move& move) {
    if (move.to == wanted->to && move.promotion == wanted->promotion) match = move;
  });
  if (!match) return false;

  detail::PositionState after;
  if (!detail::playIfLegal(state_, *match, after)) return false;
  state_ = after;
  return true;
}

std::vector<std::string> Position::legalMoves() const {
  std::vector<std::string> moves;
  detail::forEachLegalMove(state_, [&](const detail::Move& move, const detail::PositionState&) {
    moves.push_back(detail::uciText(move));
  });
  return moves;
}

}  // namespace chess
