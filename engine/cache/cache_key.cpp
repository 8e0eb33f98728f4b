/*
 * Builds a key from the position's canonical FEN, taking the URL over by move.
 */
#include "engine/cache/cache_key.h"

#include <utility>

namespace engine::cache {

CacheKey cacheKey(const chess::Position& position, std::int64_t lines, std::string baseUrl) {
  return CacheKey{position.canonicalFen(), lines, std::move(baseUrl)};
}

}  // namespace engine::cache
