// Searches the analysis cache answers, or whose answers it keeps.
#include "scripted_searches.h"

namespace engine::frametest {
namespace {

// The analysis line of `depth` for `move`, as a stream or a reply carries it.
AnalysisLine lineAt(std::int64_t depth, const std::string& move) {
  AnalysisLine line;
  line.Depth = depth;
  line.MultiPV = 1;
  line.Nodes = depth * 100;
  line.Score = {"cp", depth};
  line.PV = {move, "e7e5"};
  return line;
}

// Its info line, timed 0.
std::string infoAt(std::int64_t depth, const std::string& move) { return infoLine(lineAt(depth, move), 0ns); }

// What the scripted streams write once they have sent their lines.
const std::string kStreamed = "info string streamed";

class CachedSearches : public ScriptedSearches {
 protected:
  CachedSearches() { setOption("AnalysisCache", folder.path("analyses.db")); }
  void TearDown() override {
    ScriptedSearches::TearDown();
    setOption("AnalysisCache", "");  // lets the file go before the folder
  }

  // A service that answers with the line of `depth` for `move`.
  Body replies(std::int64_t depth, std::string move) {
    return [this, depth, move](const SearchOrder&) {
      const AnalysisLine line = lineAt(depth, move);
      output::LineBatch batch(out);
      relayLine(line, 0ns, batch, slot);
      batch.flush();
      return SearchEnd::answered({{line}, move, "Fakefish"});
    };
  }
  // A stream that sends the lines of `depths` for `move`, then kStreamed,
  // then goes on until stopped.
  Body streams(std::vector<std::int64_t> depths, std::string move) {
    return [this, depths, move](const SearchOrder& order) {
      for (const auto depth : depths) backend.stream(lineAt(depth, move), out);
      output::writeLine(out, kStreamed);
      order.signal->wait();
      return SearchEnd::stopped();
    };
  }

  // Sends `command` and returns its lines up to its bestmove, untimed.
  std::vector<std::string> search(const std::string& command) {
    const auto mark = out.mark();
    send(command);
    EXPECT_TRUE(out.waitFor([](const std::string& line) { return line.rfind("bestmove ", 0) == 0; }, mark));
    auto lines = out.since(mark);
    const auto best = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("bestmove ", 0) == 0; });
    if (best != lines.end()) lines.erase(best + 1, lines.end());
    return untimed(lines);
  }

  // `lines` with the time of each analysis line at 0: the cache's lines
  // are timed from their go line, which may be a millisecond or more ago.
  static std::vector<std::string> untimed(std::vector<std::string> lines) {
    static const std::regex time(" time [0-9]+ ");
    for (auto& line : lines) line = std::regex_replace(line, time, " time 0 ");
    return lines;
  }

  enginetest::ScratchFolder folder{"quorvik-frame-cache"};
};

// A fixed-budget search is answered by the service once, then by the cache
// for any search of the same position, lines, service and budget kind that
// asks for no more; a larger budget asks the service and replaces what was
// kept. No answer of the cache reaches a backend.
TEST_F(CachedSearches, AFixedBudgetAnswerIsGivenAgainForNoMoreThanItsBudget) {
  setOption("FallbackEngine", kLocalPath);
  const std::vector<std::string> first = {infoAt(10, "e2e4"), "bestmove e2e4"};
  const std::vector<std::string> cached = {infoAt(10, "e2e4"), kFromCache, "bestmove e2e4"};
  const std::vector<std::string> deeper = {infoAt(12, "d2d4"), "bestmove d2d4"};
  const std::vector<std::string> deeperCached = {infoAt(12, "d2d4"), kFromCache, "bestmove d2d4"};
  const struct {
    const char* name;
    std::vector<std::string> commands;  // the go last
    Body service;                       // none: the cache answers
    std::vector<std::string> written;
  } cases[] = {
      {"the first search", {"go nodes 5000"}, replies(10, "e2e4"), first},
      {"the same search", {"go nodes 5000"}, nullptr, cached},
      {"a smaller budget", {"go nodes 4000"}, nullptr, cached},
      {"nodes below 1 ask for the default", {"go nodes 0"}, replies(12, "d2d4"), deeper},
      {"the larger budget replaced the entry", {"go nodes 5000"}, nullptr, deeperCached},
      {"another kind of budget", {"go depth 10"}, replies(10, "e2e4"), first},
      {"a smaller depth", {"go depth 9"}, nullptr, cached},
      {"a depth with a larger node cap", {"go depth 9 nodes 3000000"}, replies(12, "d2d4"), deeper},
      {"a movetime", {"go movetime 1000"}, replies(10, "e2e4"), first},
      {"a shorter movetime", {"go movetime 999"}, nullptr, cached},
      {"another position", {"position startpos moves e2e4", "go nodes 10"}, replies(10, "e7e5"),
       {infoAt(10, "e7e5"), "bestmove e7e5"}},
      {"the first position again", {"position startpos", "go nodes 10"}, nullptr, deeperCached},
      {"more lines", {"setoption name MultiPV value 2", "go nodes 10"}, replies(10, "e2e4"), first},
      {"another service", {"setoption name MultiPV value 1", "setoption name BaseURL value http://127.0.0.1:2", "go"},
       replies(10, "e2e4"), first},
      {"the first service again", {"setoption name BaseURL value http://127.0.0.1:1", "go"}, nullptr, deeperCached},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.service) backend.then(c.service);
    const auto calls = backend.calls().size();
    for (std::size_t i = 0; i + 1 < c.commands.size(); ++i) send(c.commands[i]);
    EXPECT_EQ(search(c.commands.back()), c.written);
    EXPECT_EQ(backend.calls().size(), calls + (c.service ? 1 : 0));
  }
  EXPECT_TRUE(local.calls().empty());
  EXPECT_EQ(local.preparations(), 0);
  // On the clock the local engine is made ready beside the request only.
  setOption("UseClock", "true");
  for (const int asked : {1, 0}) {
    SCOPED_TRACE(asked);
    if (asked) backend.then(replies(10, "g1f3"));
    search("go wtime 30000 btime 30000");
    threads.join();
    EXPECT_EQ(local.preparations(), 1) << (asked ? "made ready beside the request" : "none for the cache's answer");
  }
  setOption("UseClock", "false");
}

// Only an answer the service gave is kept: a failed or stopped search, a
// reply without a move and the local engine's answer are asked again.
TEST_F(CachedSearches, OnlyTheServicesAnswersAreKept) {
  using Kind = SearchFailure::Kind;
  setOption("FallbackEngine", kLocalPath);
  const Body noMove = [](const SearchOrder&) { return SearchEnd::answered({{}, "", "Fakefish"}); };
  const struct {
    const char* name;
    Body service;
    Body local;
  } cases[] = {
      {"an error reply", ends({"d2d4"}, SearchEnd::failed(Kind::Reply, "HTTP 500", 500)), answers("g1f3")},
      {"a stopped search", ends({"c2c4"}, SearchEnd::stopped()), nullptr},
      {"a reply without a move", noMove, nullptr},
      {"the local engine's answer", ends({}, SearchEnd::failed(Kind::Request, "connection refused")),
       answers("g1f3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.then(c.service);
    if (c.local) local.then(c.local);
    search("go nodes 100");
    backend.then(answers("e2e4"));
    const auto calls = backend.calls().size();
    EXPECT_EQ(search("go nodes 100"), (std::vector<std::string>{info("e2e4"), "bestmove e2e4"}));
    EXPECT_EQ(backend.calls().size(), calls + 1) << "asked again";
  }
}

// Without a key the search ends at the key check, cache or not: the cache
// holds the service's answers, and it is not asked.
TEST_F(CachedSearches, ASearchWithoutKeyIsNotAnsweredByTheCache) {
  backend.then(replies(10, "e2e4"));
  search("go nodes 100");
  setOption("APIKey", "");
  EXPECT_EQ(search("go nodes 100"), (std::vector<std::string>{kKeyHint, "bestmove 0000"}));
  setOption("APIKey", "key");
  EXPECT_EQ(search("go nodes 100"), (std::vector<std::string>{infoAt(10, "e2e4"), kFromCache, "bestmove e2e4"}));
  EXPECT_EQ(backend.calls().size(), 1u);
}

// A cache that cannot be used is said once per path setting, in the search
// that found it; that search and the later ones are answered as without a
// cache. Setting the path again tries the file again.
TEST_F(CachedSearches, ACacheThatCannotBeUsedIsSaidOncePerSetting) {
  const std::string missing = folder.path("no folder/analyses.db");
  const std::string noCache = folder.path("not a cache");
  std::ofstream(noCache) << std::string(4096, 'x');
  for (const std::string& path : {missing, noCache}) {
    SCOPED_TRACE(path);
    setOption("AnalysisCache", path);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 2; ++i) {
        backend.then(replies(10, "e2e4"));
        const auto lines = search("go nodes 100");
        const std::vector<std::string> answered = {infoAt(10, "e2e4"), "bestmove e2e4"};
        if (i == 0) {
          ASSERT_EQ(lines.size(), 3u);
          EXPECT_EQ(lines.front().rfind("info string Quorvik: cannot use the analysis cache: ", 0), 0u) << lines.front();
          EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), answered);
        } else {
          EXPECT_EQ(lines, answered) << "said once";
        }
      }
      setOption("AnalysisCache", path);  // the same path again
    }
  }
  EXPECT_EQ(backend.calls().size(), 8u);
}

// A go infinite in a position the cache holds lines for writes them at
// once, then the stream's lines but for those shallower than them, which
// neither show nor become the best move; its deepest lines are kept when
// stopped, if deeper than what the cache held.
TEST_F(CachedSearches, AGoInfiniteShowsTheKeptLinesFirstAndNeverGoesBackInDepth) {
  const struct {
    const char* name;
    Body stream;
    std::vector<std::string> written;  // up to the stop
    std::string best;
  } cases[] = {
      {"nothing kept", streams({1, 2, 3}, "e2e4"), {infoAt(1, "e2e4"), infoAt(2, "e2e4"), infoAt(3, "e2e4")}, "e2e4"},
      {"depth 3 kept", streams({1, 2, 3, 4}, "d2d4"), {infoAt(3, "e2e4"), infoAt(3, "d2d4"), infoAt(4, "d2d4")},
       "d2d4"},
      {"depth 4 kept, the stream shallower", streams({1, 2}, "c2c4"), {infoAt(4, "d2d4")}, "d2d4"},
      {"depth 4 still kept", streams({}, "c2c4"), {infoAt(4, "d2d4")}, "d2d4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.then(c.stream);
    const auto mark = out.mark();
    send("go infinite");
    auto written = c.written;
    written.push_back(kStreamed);
    EXPECT_EQ(untimed(linesUntil(kStreamed, mark)), written);
    send("stop");
    written.push_back("bestmove " + c.best);
    EXPECT_EQ(untimed(linesUntil(written.back(), mark)), written);
  }
  // A fixed-budget search is answered by the service: the kept lines have no budget.
  backend.then(replies(10, "e2e4"));
  EXPECT_EQ(search("go depth 1"), (std::vector<std::string>{infoAt(10, "e2e4"), "bestmove e2e4"}));
}

// The best move so far is the first move of the best line (multipv 1),
// wherever the lines come from: the service's answer without a best move,
// the same answer given again by the cache, and a go infinite, whose kept
// lines come first and count as its own.
TEST_F(CachedSearches, TheBestLineGivesTheBestMoveWhereverItsLinesComeFrom) {
  send("setoption name MultiPV value 3");
  const auto ranked = [](std::int64_t rank, std::int64_t depth, const std::string& move) {
    AnalysisLine line = lineAt(depth, move);
    line.MultiPV = rank;
    return line;
  };
  const std::vector<AnalysisLine> answer = {ranked(3, 10, "c2c4"), ranked(1, 10, "e2e4"), ranked(2, 10, "d2d4")};
  std::vector<std::string> shown;
  for (const auto& line : answer) shown.push_back(infoLine(line, 0ns));
  backend.then([this, answer](const SearchOrder&) {
    output::LineBatch batch(out);
    for (const auto& line : answer) relayLine(line, 0ns, batch, slot);
    batch.flush();
    return SearchEnd::answered({answer, "", "Fakefish"});
  });
  auto written = shown;
  written.push_back("bestmove e2e4");
  EXPECT_EQ(search("go nodes 100"), written) << "the service's answer";
  written.back() = kFromCache;
  written.push_back("bestmove e2e4");
  EXPECT_EQ(search("go nodes 100"), written) << "the cache's answer";

  // A deeper line of another rank does not take the kept best line's place.
  const AnalysisLine deeper = ranked(2, 11, "g1f3");
  backend.then([this, deeper](const SearchOrder& order) {
    backend.stream(deeper, out);
    output::writeLine(out, kStreamed);
    order.signal->wait();
    return SearchEnd::stopped();
  });
  const auto mark = out.mark();
  send("go infinite");
  written = shown;
  written.push_back(infoLine(deeper, 0ns));
  written.push_back(kStreamed);
  EXPECT_EQ(untimed(linesUntil(kStreamed, mark)), written);
  send("stop");
  written.push_back("bestmove e2e4");
  EXPECT_EQ(untimed(linesUntil(written.back(), mark)), written) << "the kept lines and the stream's";
}

}  // namespace
}  // namespace engine::frametest
