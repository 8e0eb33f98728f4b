// Speed of the chess-rules library: perft nodes per second, FEN reading and
// writing, and replaying a 300-ply game from the start as a GUI resends it
// with every move.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chess/position.h"
#include "long_game.h"

namespace {

// A well-known perft position, rich in castling, captures and pins that the start position offers
// few of.
constexpr const char* kKiwipete =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

void perftNodes(benchmark::State& state, const char* fen, int depth) {
  // The result is dereferenced unchecked, so the FEN must be a valid one.
  const chess::Position position = *chess::Position::fromFen(fen);
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    nodes = chess::perft(position, depth);
    benchmark::DoNotOptimize(nodes);
  }
  // The count is that of one iteration; the flag multiplies it by the iterations and divides by
  // the time, so 1,000,000 nodes over 10 iterations in 2 s show as 5,000,000.
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(perftNodes, StartDepth6, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(perftNodes, KiwipeteDepth5, kKiwipete, 5)->Unit(benchmark::kMillisecond);

// One iteration parses and writes back, so the figure covers both together.
void fenReadWrite(benchmark::State& state) {
  for (auto _ : state) {
    const auto position = chess::Position::fromFen(kKiwipete);
    std::string text = position->fen();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(fenReadWrite);

void replay300Plies(benchmark::State& state) {
  // Built before the timed loop, since finding a game that lasts 300 plies may take several seeds.
  const std::vector<std::string> game = bench::longGame(300);
  for (auto _ : state) {
    // Each pass needs a fresh start position, as the moves are legal only in sequence from there.
    chess::Position position = chess::Position::start();
    for (const std::string& move : game) {
      if (!position.play(move)) state.SkipWithError("a move of the game was rejected");
    }
    benchmark::DoNotOptimize(position);
  }
}
BENCHMARK(replay300Plies)->Unit(benchmark::kMicrosecond);

}  // namespace
