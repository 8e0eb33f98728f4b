// FEN reading, move play and rendering. The first line of the input is FEN
// text; the words after it are UCI moves, played in turn while they are
// accepted.
//
// Properties: an accepted FEN renders to a text that reads back to the same
// rendering, before and after every move; play() accepts exactly the moves
// that legalMoves() lists, every listed move plays, and a rejected move
// leaves the position as it was.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "chess/position.h"
#include "fuzz_support.h"

namespace {

// Bounds the work per input; longer games add nothing new.
constexpr int kMaxMoves = 64;

void checkRoundTrip(const chess::Position& position) {
  const std::string rendered = position.fen();
  const auto again = chess::Position::fromFen(rendered);
  fuzz::check(again.has_value(), "a rendered FEN reads back");
  fuzz::check(again->fen() == rendered, "a rendered FEN reads back to the same rendering");
}

void checkEveryListedMovePlays(const chess::Position& position, const std::vector<std::string>& legal) {
  for (const std::string& move : legal) {
    chess::Position copy = position;
    fuzz::check(copy.play(move), "every listed legal move plays");
    checkRoundTrip(copy);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  const std::size_t lineEnd = input.find('\n');
  auto position = chess::Position::fromFen(input.substr(0, lineEnd));
  if (!position) return 0;
  checkRoundTrip(*position);
  if (lineEnd == std::string_view::npos) return 0;

  std::string_view moves = input.substr(lineEnd + 1);
  for (int played = 0; played < kMaxMoves && !moves.empty(); ++played) {
    const std::size_t blank = moves.find(' ');
    const std::string_view move = moves.substr(0, blank);
    moves = blank == std::string_view::npos ? std::string_view() : moves.substr(blank + 1);

    const auto legal = position->legalMoves();
    checkEveryListedMovePlays(*position, legal);
    const bool listed = std::find(legal.begin(), legal.end(), move) != legal.end();
    const std::string before = position->fen();
    const bool accepted = position->play(move);
    fuzz::check(accepted == listed, "play() accepts exactly the listed legal moves");
    if (!accepted) {
      fuzz::check(position->fen() == before, "a rejected move leaves the position as it was");
      break;
    }
    checkRoundTrip(*position);
  }
  return 0;
}
