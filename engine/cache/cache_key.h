// What an entry of the analysis cache answers: one position, analysed for so
// many lines by one service. Two keys are equal exactly when the service's
// analysis of one serves the other.
#pragma once

#include <cstdint>
#include <string>

#include "chess/position.h"

namespace engine::cache {

struct CacheKey {
  std::string position;  // the canonical FEN text: no move number, castling and en passant in one form
  std::int64_t lines = 1;  // the lines asked for (MultiPV)
  std::string baseUrl;     // the service asked

  bool operator==(const CacheKey&) const = default;
};

CacheKey cacheKey(const chess::Position& position, std::int64_t lines, std::string baseUrl);

}  // namespace engine::cache
