// Speed of the pure parts on a search's hot path: decoding the service's
// replies and stream events, writing the analysis line, splitting the event
// stream into lines and encoding the request body.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "engine/base/line_splitter.h"
#include "engine/search/info_lines.h"
#include "engine/service/replies.h"
#include "platform/cancel_signal.h"

namespace {

constexpr std::string_view kAnalysis =
    R"({"engine":"Fakefish 17","bestmove":"e2e4","depth":20,"lines":[)"
    R"({"depth":20,"multipv":1,"nodes":1000000,"score":{"type":"cp","value":35},"pv":["e2e4","e7e5","g1f3","b8c6","f1b5","a7a6"]},)"
    R"({"depth":20,"multipv":2,"nodes":1000000,"score":{"type":"cp","value":30},"pv":["d2d4","d7d5","c2c4","e7e6","b1c3","g8f6"]},)"
    R"({"depth":20,"multipv":3,"nodes":1000000,"score":{"type":"cp","value":25},"pv":["g1f3","g8f6","c2c4","e7e6","b1c3","d7d5"]}],)"
    R"("charged":"0.25","balances":{"total":"99"}})";

constexpr std::string_view kBalance = R"({"balances":{"total":"1234.5"}})";

constexpr std::string_view kInfoEvent =
    R"({"type":"info","line":{"depth":24,"multipv":1,"nodes":1234567,"score":{"type":"cp","value":35},)"
    R"("pv":["e2e4","e7e5","g1f3","b8c6","f1b5","a7a6"]}})";

void decodeAnalysisReply(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = engine::service::decodeApiResult(kAnalysis);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAnalysis.size()));
}
BENCHMARK(decodeAnalysisReply);

void decodeBalanceReply(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = engine::service::decodeBalanceReply(kBalance);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(decodeBalanceReply);

void decodeStreamEvent(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = engine::service::decodeStreamEvent(kInfoEvent);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decodeStreamEvent);

// An event from its stream line to the text of its info line, as the
// streamed search relays it (without the write).
void relayStreamEvent(benchmark::State& state) {
  std::string chunk;
  for (int i = 0; i < 64; ++i) chunk += "data: " + std::string(kInfoEvent) + "\n\n";
  const auto goRead = platform::Clock::now();
  for (auto _ : state) {
    engine::LineSplitter lines;
    lines.append(chunk);
    const auto elapsed = platform::Clock::now() - goRead;  // one reading for the piece
    while (const auto line = lines.next()) {
      if (line->empty()) continue;
      const auto decoded = engine::service::decodeStreamEvent(line->substr(6));
      std::string text = engine::infoLine(decoded.event.Line, elapsed);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(relayStreamEvent);

void encodeAnalysisRequest(benchmark::State& state) {
  engine::service::AnalysisRequest request;
  request.fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  request.multipv = 3;
  request.nodes = 2000000;
  for (auto _ : state) {
    std::string body = engine::service::encodeAnalysisRequest(request);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(encodeAnalysisRequest);

}  // namespace
