/*
 * Plays random games from the start and turns each position not seen before into a sample with a
 * key, a random continuation and a made-up score. One generator, seeded by the caller, drives both
 * games and continuations, so the order of draws decides every later sample. Games restart until
 * enough samples exist.
 */
#include "cache_samples.h"

#include <random>
#include <set>

#include "chess/position.h"

namespace {

// The position is taken by value, so the caller's game stays where it was.
std::vector<std::string> randomMoves(chess::Position position, std::mt19937& random, int plies) {
  std::vector<std::string> moves;
  for (int ply = 0; ply < plies; ++ply) {
    const auto legal = position.legalMoves();
    if (legal.empty()) break;
    moves.push_back(legal[random() % legal.size()]);
    position.play(moves.back());
  }
  return moves;
}

}  // namespace

std::vector<CacheSample> cacheSamples(std::size_t count, std::uint32_t seed, const std::string& baseUrl) {
  std::mt19937 random(seed);
  std::set<std::string> seen;
  std::vector<CacheSample> samples;
  while (samples.size() < count) {
    chess::Position position = chess::Position::start();
    for (int ply = 0; ply < 80 && samples.size() < count; ++ply) {
      const auto legal = position.legalMoves();
      if (legal.empty()) break;
      position.play(legal[random() % legal.size()]);
      auto key = engine::cache::cacheKey(position, 1, baseUrl);
      // A repeated position yields no sample, but the game plays on from it.
      if (!seen.insert(key.position).second) continue;
      auto pv = randomMoves(position, random, 16);
      // No moves here means mate or stalemate; the next ply then ends the game.
      if (pv.empty()) continue;
      engine::FixedAnswer answer{
          {{22, 1, 2000000, {"cp", static_cast<std::int64_t>(random() % 200) - 100}, pv}}, pv.front(),
          "Service engine 1.0"};
      samples.push_back(CacheSample{position.fen(), std::move(key), std::move(answer)});
    }
  }
  return samples;
}
