// The FEN letters of the pieces: upper case for White, lower case for Black,
// in the order of the Kind values.
#pragma once

#include <string_view>

namespace chess::detail {

inline constexpr std::string_view kWhitePieceLetters = "PNBRQK";
inline constexpr std::string_view kBlackPieceLetters = "pnbrqk";

}  // namespace chess::detail
