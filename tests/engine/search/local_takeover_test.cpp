// The local engine's take-over of a search the service could not answer.
#include "scripted_searches.h"

namespace engine::frametest {
namespace {

// With a local engine set, a search that the service could not answer is
// taken over: the line the failure always had, then why, then the local
// engine's lines; its move is the search's one bestmove. A go infinite needs
// it once its stream is over, and goes on locally until it is stopped.
TEST_F(ScriptedSearches, ASearchTheServiceCouldNotAnswerIsTakenOver) {
  using Kind = SearchFailure::Kind;
  setOption("FallbackEngine", kLocalPath);
  const std::string fixed = "go wtime 1000 btime 1000";
  const std::string infinite = "go infinite";
  const struct {
    const char* name;
    std::string command;
    std::string key;
    Body body;
    std::vector<std::string> service;  // the lines before the take-over
    std::string why;
  } cases[] = {
      {"no key", fixed, "", nullptr, {kKeyHint}, "no API key"},
      {"no connection", fixed, "key", ends({}, SearchEnd::failed(Kind::Request, "connection refused")),
       {"info string Quorvik error: connection refused"}, "the service is unreachable"},
      {"an error status", fixed, "key", ends({}, SearchEnd::failed(Kind::Reply, "out of credits", 402)),
       {"info string Quorvik error: out of credits"}, "the service answered HTTP 402"},
      {"an unreadable reply", fixed, "key", ends({}, SearchEnd::failed(Kind::Reply, "HTTP 200", 200)),
       {"info string Quorvik error: HTTP 200"}, "the service's reply could not be read"},
      {"lines, then an error status", fixed, "key", ends({"d2d4"}, SearchEnd::failed(Kind::Reply, "HTTP 500", 500)),
       {info("d2d4"), "info string Quorvik error: HTTP 500"}, "the service answered HTTP 500"},
      {"the stream ended", infinite, "key", ends({"e2e4"}, SearchEnd::endedByService()), {info("e2e4"), kStreamEnded},
       "the analysis stream ended"},
      {"the stream broke", infinite, "key", ends({"c2c4"}, SearchEnd::failed(Kind::Stream, "connection reset")),
       {info("c2c4"), "info string Quorvik stream: connection reset"}, "the analysis stream failed"},
      {"no stream", infinite, "key", ends({}, SearchEnd::failed(Kind::Request, "no route")),
       {"info string Quorvik error: no route"}, "the service is unreachable"},
      {"the stream refused", infinite, "key", ends({}, SearchEnd::failed(Kind::Reply, "HTTP 401", 401)),
       {"info string Quorvik error: HTTP 401"}, "the service answered HTTP 401"},
      {"no key for a stream", infinite, "", nullptr, {kKeyHint}, "no API key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool held = c.command == infinite;
    setOption("APIKey", c.key);
    if (c.body) backend.then(c.body);
    local.then(held ? analyses("g1f3") : answers("g1f3"));
    const auto mark = out.mark();
    send(c.command);
    auto written = c.service;
    written.insert(written.end(), {takeOver(c.why), info("g1f3")});
    EXPECT_EQ(linesUntil(info("g1f3"), mark), written);
    if (held) {
      send("isready");
      ASSERT_TRUE(out.waitFor("readyok", mark));
      EXPECT_EQ(bestmovesAndRefusals(mark), std::vector<std::string>{}) << "no bestmove before stop";
      send("stop");
    }
    ASSERT_TRUE(out.waitFor("bestmove g1f3", mark));
    send("isready");
    ASSERT_TRUE(out.waitFor("readyok", mark));
    EXPECT_EQ(bestmovesAndRefusals(mark), std::vector<std::string>{"bestmove g1f3"}) << "one bestmove per go";
    const auto calls = local.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().streamed, held);
    EXPECT_FALSE(calls.back().stoppedBefore);
  }
  EXPECT_EQ(local.calls().size(), std::size(cases));
  setOption("APIKey", "key");
}

// The local engine answers only what the service could not: a search the
// service answered, a search that was stopped (also when its failure came
// after the stop) and every search without a local engine are left alone.
TEST_F(ScriptedSearches, OnlyASearchTheServiceCouldNotAnswerIsTakenOver) {
  using Kind = SearchFailure::Kind;
  const struct {
    const char* name;
    std::string path;
    Body body;
    bool stop;  // stop is sent once the body has written its line
    std::vector<std::string> written;
  } cases[] = {
      {"answered", kLocalPath, answers("e2e4"), false, {info("e2e4"), "bestmove e2e4"}},
      {"stopped", kLocalPath, ends({"e2e4"}, SearchEnd::stopped()), false, {info("e2e4"), "bestmove e2e4"}},
      {"failed after a stop", kLocalPath,
       [this](const SearchOrder& order) {
         emit("c2c4");
         order.signal->wait();
         return SearchEnd::failed(Kind::Request, "operation cancelled");
       },
       true, {info("c2c4"), "info string Quorvik error: operation cancelled", "bestmove c2c4"}},
      {"no local engine", "", ends({}, SearchEnd::failed(Kind::Request, "connection refused")), false,
       {"info string Quorvik error: connection refused", "bestmove 0000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setOption("FallbackEngine", c.path);
    backend.then(c.body);
    const auto mark = out.mark();
    send("go");
    if (c.stop) {
      ASSERT_TRUE(out.waitFor(c.written.front(), mark));
      send("stop");
    }
    EXPECT_EQ(linesUntil(c.written.back(), mark), c.written);
  }
  setOption("APIKey", "");
  setOption("FallbackEngine", "");
  const auto mark = out.mark();
  send("go");
  EXPECT_EQ(linesUntil("bestmove 0000", mark), (std::vector<std::string>{kKeyHint, "bestmove 0000"}));
  EXPECT_TRUE(local.calls().empty());
  setOption("APIKey", "key");
}

// A local engine that cannot serve says so in one line; the search then ends
// as it would have without it: with the service's last move, else 0000, and a
// go infinite still waits for stop.
TEST_F(ScriptedSearches, ASearchWhoseLocalEngineFailsEndsAsItWouldWithoutIt) {
  using Kind = SearchFailure::Kind;
  setOption("FallbackEngine", kLocalPath);
  const std::string failed = "info string Quorvik: the local engine did not start: cannot start it";
  const auto cannotStart = ends({}, SearchEnd::failed(Kind::LocalEngine, "did not start: cannot start it"));
  const struct {
    const char* command;
    Body body;
    std::vector<std::string> written;
    std::string best;
  } cases[] = {
      {"go", ends({"d2d4"}, SearchEnd::failed(Kind::Reply, "HTTP 503", 503)),
       {info("d2d4"), "info string Quorvik error: HTTP 503", takeOver("the service answered HTTP 503"), failed},
       "d2d4"},
      {"go infinite", ends({}, SearchEnd::endedByService()),
       {kStreamEnded, takeOver("the analysis stream ended"), failed}, "0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    backend.then(c.body);
    local.then(cannotStart);
    const auto mark = out.mark();
    send(c.command);
    EXPECT_EQ(linesUntil(failed, mark), c.written);
    send("isready");
    ASSERT_TRUE(out.waitFor("readyok", mark));
    if (std::string(c.command) == "go infinite") {
      EXPECT_EQ(bestmovesAndRefusals(mark), std::vector<std::string>{}) << "held until stop";
      send("stop");
    }
    ASSERT_TRUE(out.waitFor("bestmove " + c.best, mark));
    EXPECT_EQ(bestmovesAndRefusals(mark), std::vector<std::string>{"bestmove " + c.best});
  }
}

// A search whose clock deadline passed before the service answered is taken
// over with the movetime the service was asked for (at least 1 ms) in place
// of the clock; the local engine keeps it within what the clock has left,
// by the search's clock. Every other take-over hands the go's limits on as
// they were.
TEST_F(ScriptedSearches, TheLocalEngineGetsTheServicesMovetimeAfterTheDeadline) {
  using Kind = SearchFailure::Kind;
  setOption("FallbackEngine", kLocalPath);
  const struct {
    const char* name;
    bool useClock;
    SearchEnd end;
    std::vector<std::string> service;
    std::optional<std::int64_t> movetime;  // the local engine's
    std::optional<std::int64_t> wtime;    // the local engine's
  } cases[] = {
      {"the deadline passed", true, SearchEnd::deadlinePassed("no reply in time", 350),
       {"info string Quorvik error: no reply in time", takeOver("the service did not answer in time")}, 350,
       std::nullopt},
      {"nothing asked", true, SearchEnd::deadlinePassed("no reply in time", 0),
       {"info string Quorvik error: no reply in time", takeOver("the service did not answer in time")}, 1,
       std::nullopt},
      {"no connection", true, SearchEnd::failed(Kind::Request, "connection refused"),
       {"info string Quorvik error: connection refused", takeOver("the service is unreachable")}, std::nullopt, 30000},
      {"no connection, UseClock off", false, SearchEnd::failed(Kind::Request, "connection refused"),
       {"info string Quorvik error: connection refused", takeOver("the service is unreachable")}, std::nullopt, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setOption("UseClock", c.useClock ? "true" : "false");
    backend.then(ends({}, c.end));
    local.then(answers("g1f3"));
    const auto mark = out.mark();
    const auto sent = platform::Clock::now();
    const int preparations = local.preparations();
    send("go wtime 30000 btime 20000 winc 100 binc 100");
    auto written = c.service;
    written.insert(written.end(), {info("g1f3"), "bestmove g1f3"});
    EXPECT_EQ(linesUntil("bestmove g1f3", mark), written);
    threads.join();
    EXPECT_EQ(local.preparations(), preparations + (c.useClock ? 1 : 0)) << "made ready beside the request";
    const auto call = local.calls().back();
    EXPECT_EQ(call.limits.movetime, c.movetime);
    EXPECT_EQ(call.limits.clock.wtime, c.wtime);
    EXPECT_EQ(call.limits.clock.btime.has_value(), c.wtime.has_value());
    EXPECT_EQ(call.limits.clock.winc.has_value(), c.wtime.has_value());
    const auto& clock = call.reading.clock;
    ASSERT_EQ(clock.has_value(), c.useClock);
    if (clock) {
      EXPECT_EQ(clock->side.remaining, 30000);
      // 30000 less the default overhead of 100, counted from the go line.
      EXPECT_GE(clock->due, sent + 29900ms);
      EXPECT_LE(clock->due, platform::Clock::now() + 29900ms);
    }
  }
  setOption("UseClock", "true");
  setOption("FallbackEngine", "");
  backend.then(ends({}, SearchEnd::deadlinePassed("no reply in time", 350)));
  const auto mark = out.mark();
  const int preparations = local.preparations();
  send("go wtime 30000 btime 20000");
  EXPECT_EQ(linesUntil("bestmove 0000", mark),
            (std::vector<std::string>{"info string Quorvik error: no reply in time", "bestmove 0000"}));
  threads.join();
  EXPECT_EQ(local.preparations(), preparations) << "no local engine to make ready";
  setOption("UseClock", "false");
}

// The setting is the path as typed, trimmed; the local engine hears of it
// at start-up and of each change.
TEST_F(ScriptedSearches, SetOptionFallbackEngineSetsThePathAndTellsTheLocalEngine) {
  send("setoption name FallbackEngine value  /usr/games/stockfish ");
  EXPECT_EQ(settings.snapshot()->get(settings::kFallbackEngine), "/usr/games/stockfish");
  send("setoption name fallbackengine");
  EXPECT_EQ(settings.snapshot()->get(settings::kFallbackEngine), "");
  EXPECT_EQ(local.paths(), (std::vector<std::string>{"", "/usr/games/stockfish", ""}));
}

}  // namespace
}  // namespace engine::frametest
