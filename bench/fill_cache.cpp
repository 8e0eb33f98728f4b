// Fills an analysis cache file for the program's benchmarks, as searches
// against one service would: `count` positions (cache_samples.h) answered
// with 2,000,000 nodes each. Writes "stored <fen>" for each of them, then
// "fresh <fen>" for `fresh` positions the file does not hold, then "bytes
// <size>", the file's size once the connection is closed.
//
//   bench_fill_cache PATH BASE_URL COUNT FRESH
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "cache_samples.h"
#include "engine/cache/analysis_cache.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_fill_cache PATH BASE_URL COUNT FRESH\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string baseUrl = argv[2];
  const auto stored = cacheSamples(std::strtoul(argv[3], nullptr, 10), 1, baseUrl);
  const auto fresh = cacheSamples(std::strtoul(argv[4], nullptr, 10) * 2, 2, baseUrl);
  {
    auto cache = engine::cache::AnalysisCache::open(path);
    if (!cache) {
      std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), cache.error().reason.c_str());
      return 1;
    }
    const auto budget = engine::Budget::ofNodes(2000000);
    for (const auto& sample : stored) {
      const auto done = (*cache)->store(sample.key, budget, sample.answer);
      if (!done) {
        std::fprintf(stderr, "cannot store: %s\n", done.error().reason.c_str());
        return 1;
      }
      std::printf("stored %s\n", sample.fen.c_str());
    }
  }  // the last connection writes its log back into the file
  std::set<std::string> taken;
  for (const auto& sample : stored) taken.insert(sample.key.position);
  std::size_t written = 0;
  for (const auto& sample : fresh) {
    if (written * 2 == fresh.size()) break;
    if (taken.count(sample.key.position) != 0) continue;
    std::printf("fresh %s\n", sample.fen.c_str());
    ++written;
  }
  std::printf("bytes %ju\n", static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
  return 0;
}
