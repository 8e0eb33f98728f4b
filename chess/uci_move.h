// UCI move text: from-square, to-square and an optional lower-case
// promotion letter, e.g. "e2e4", "e7e8q", "e1g1" for castling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chess/move.h"

namespace chess::detail {

struct UciMove {
  Square from;
  Square to;
  Kind promotion;  // NoKind when the text has no promotion letter
};

// Reads the text's form only; whether the move is legal is the caller's test.
std::optional<UciMove> readUciMove(std::string_view text);

std::string uciText(const Move& move);

}  // namespace chess::detail
