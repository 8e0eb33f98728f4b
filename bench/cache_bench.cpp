// Speed and size of the analysis cache on a file of 100,000 positions: a
// lookup that hits (with its use mark), a lookup that misses followed by the
// store of the service's answer, a hit while another connection writes all
// the time, and the file's bytes per position. Each call is timed on its
// own, for its p50 and p99 (counters in microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cache_samples.h"
#include "engine/cache/analysis_cache.h"

namespace {

using engine::cache::AnalysisCache;
using engine::Budget;
using engine::cache::CacheKey;
using engine::FixedAnswer;
using Sample = CacheSample;

constexpr std::size_t kPositions = 100000;
constexpr const char* kBaseUrl = "https://api.quorvik.com";

// The cache file of the benchmarks, filled once and removed at the end.
struct Fixture {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quorvik-cache-bench-" + std::to_string(::getpid()));
  std::string path = (folder / "cache.db").string();
  std::vector<Sample> stored = cacheSamples(kPositions, 1, kBaseUrl);
  std::vector<Sample> fresh = cacheSamples(kPositions, 2, kBaseUrl);
  std::size_t nextFresh = 0;  // across repetitions: a fresh position is stored once
  double bytesPerPosition = 0;

  Fixture() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto cache = AnalysisCache::open(path);
    if (!cache) return;
    for (const Sample& sample : stored) (void)(*cache)->store(sample.key, Budget::ofNodes(2000000), sample.answer);
    cache->reset();  // the last connection writes the log back into the file
    bytesPerPosition = static_cast<double>(std::filesystem::file_size(path)) / kPositions;
    // Only the positions not stored are fresh.
    std::set<std::string> taken;
    for (const Sample& sample : stored) taken.insert(sample.key.position);
    std::erase_if(fresh, [&](const Sample& sample) { return taken.count(sample.key.position) != 0; });
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

std::unique_ptr<AnalysisCache> openOrSkip(benchmark::State& state) {
  auto cache = AnalysisCache::open(fixture().path);
  if (!cache) {
    state.SkipWithError(cache.error().reason.c_str());
    return nullptr;
  }
  return std::move(*cache);
}

// p50 and p99 of the samples, in microseconds.
void reportPercentiles(benchmark::State& state, std::vector<double> micros, const std::string& prefix) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters[prefix + "p50_us"] = micros[micros.size() / 2];
  state.counters[prefix + "p99_us"] = micros[micros.size() * 99 / 100];
  state.counters[prefix + "max_us"] = micros.back();
}

double microsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void lookupThatHits(benchmark::State& state) {
  const auto cache = openOrSkip(state);
  if (!cache) return;
  const auto& samples = fixture().stored;
  std::mt19937 random(3);
  std::vector<double> micros;
  for (auto _ : state) {
    const Sample& sample = samples[random() % samples.size()];
    const auto start = std::chrono::steady_clock::now();
    auto found = cache->lookup(sample.key, Budget::ofNodes(1000000));
    micros.push_back(microsSince(start));
    if (!found || !*found) state.SkipWithError("a stored position was not found");
    benchmark::DoNotOptimize(found);
  }
  reportPercentiles(state, std::move(micros), "");
}
BENCHMARK(lookupThatHits)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// What a miss adds to a search: the lookup before the request and the
// store after the reply.
void lookupThatMissesThenStore(benchmark::State& state) {
  const auto cache = openOrSkip(state);
  if (!cache) return;
  const auto& samples = fixture().fresh;
  std::size_t& next = fixture().nextFresh;
  std::vector<double> lookups;
  std::vector<double> stores;
  std::vector<double> both;
  for (auto _ : state) {
    if (next == samples.size()) {
      state.SkipWithError("no fresh positions left");
      break;
    }
    const Sample& sample = samples[next++];
    const auto start = std::chrono::steady_clock::now();
    auto found = cache->lookup(sample.key, Budget::ofNodes(2000000));
    const double lookup = microsSince(start);
    const auto storeStart = std::chrono::steady_clock::now();
    auto stored = cache->store(sample.key, Budget::ofNodes(2000000), sample.answer);
    const double store = microsSince(storeStart);
    if (!found || *found || !stored) state.SkipWithError("a fresh position was found, or not stored");
    lookups.push_back(lookup);
    stores.push_back(store);
    both.push_back(lookup + store);
  }
  reportPercentiles(state, std::move(lookups), "miss_");
  reportPercentiles(state, std::move(stores), "store_");
  reportPercentiles(state, std::move(both), "");
}
BENCHMARK(lookupThatMissesThenStore)->Unit(benchmark::kMicrosecond)->Iterations(10000);

// A hit while a second connection (another engine on the same file) stores
// one answer after another without pause.
void lookupThatHitsWhileAnotherWrites(benchmark::State& state) {
  const auto cache = openOrSkip(state);
  if (!cache) return;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    auto other = AnalysisCache::open(fixture().path);
    if (!other) return;
    const auto& samples = fixture().stored;
    for (std::size_t next = 0; writing; ++next) {
      const Sample& sample = samples[next % samples.size()];
      (void)(*other)->store(sample.key, Budget::ofMovetime(1000), sample.answer);
    }
  });
  const auto& samples = fixture().stored;
  std::mt19937 random(4);
  std::vector<double> micros;
  for (auto _ : state) {
    const Sample& sample = samples[random() % samples.size()];
    const auto start = std::chrono::steady_clock::now();
    auto found = cache->lookup(sample.key, Budget::ofNodes(1000000));
    micros.push_back(microsSince(start));
    if (!found || !*found) state.SkipWithError("a stored position was not found");
  }
  writing = false;
  writer.join();
  reportPercentiles(state, std::move(micros), "");
}
BENCHMARK(lookupThatHitsWhileAnotherWrites)->Unit(benchmark::kMicrosecond)->Iterations(10000);

// The file as filled: its size over the positions in it. (The loop only
// makes the fixture; the figure is the counter.)
void fileBytesPerPosition(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
  state.counters["bytes_per_position"] = fixture().bytesPerPosition;
}
BENCHMARK(fileBytesPerPosition)->Iterations(1);

}  // namespace
