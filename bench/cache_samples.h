// Positions for the analysis cache's benchmarks: those of random games from
// the start, each once, with a line of 16 moves played on from it, the
// answer of a search with one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis/fixed_answer.h"
#include "engine/cache/cache_key.h"

struct CacheSample {
  std::string fen;  // the position as a chess program sets it
  engine::cache::CacheKey key;
  engine::FixedAnswer answer;
};

// `count` positions of the games that `seed` plays, keyed for one line
// analysed by the service at `baseUrl`.
std::vector<CacheSample> cacheSamples(std::size_t count, std::uint32_t seed, const std::string& baseUrl);
