// A go while a search runs: refused, or in line behind a stopped search,
// each search working from the reading taken at its go.
#include "scripted_searches.h"

namespace engine::frametest {
namespace {

// A go while a search runs is refused and leaves the search alone, which
// still ends with its own bestmove when stopped.
TEST_F(ScriptedSearches, AGoWhileASearchRunsIsRefused) {
  backend.then(ends({"e2e4"}, SearchEnd::completed()));
  const auto mark = out.mark();
  send("go infinite");
  ASSERT_TRUE(out.waitFor(info("e2e4"), mark));
  for (const char* go : {"go", "go infinite", "go nodes 5"}) send(go);
  EXPECT_EQ(bestmovesAndRefusals(mark), (std::vector<std::string>{kBusy, kBusy, kBusy}));
  send("stop");
  ASSERT_TRUE(out.waitFor("bestmove e2e4", mark));
  send("stop");  // a stop while idle says nothing
  send("isready");
  ASSERT_TRUE(out.waitFor("readyok", mark));
  EXPECT_EQ(bestmovesAndRefusals(mark), (std::vector<std::string>{kBusy, kBusy, kBusy, "bestmove e2e4"}));
  EXPECT_EQ(backend.calls().size(), 1u);
}

// Chess programs send go right after stop, several times over, without
// waiting for the stopped search's bestmove: each go waits in line and is
// answered in order. The ones stopped while waiting end at once, without a
// move from the search before them.
TEST_F(ScriptedSearches, EachGoAfterAStopWaitsInLineAndIsAnsweredInOrder) {
  for (const std::string stopper : {"stop", "position startpos moves e2e4", "ucinewgame"}) {
    SCOPED_TRACE(stopper);
    const auto gate = newGate();
    backend.then(heldAfter("h2h4", gate));
    const auto calls = backend.calls().size();
    const auto mark = out.mark();
    send("go");
    ASSERT_TRUE(out.waitFor(info("h2h4"), mark));
    backend.then(ends({}, SearchEnd::stopped()));
    backend.then(ends({}, SearchEnd::stopped()));
    backend.then(answers("g1f3"));
    for (int i = 0; i < 3; ++i) {
      send(stopper);
      send("go");
    }
    send("isready");
    ASSERT_TRUE(out.waitFor("readyok", mark));
    EXPECT_EQ(bestmovesAndRefusals(mark), std::vector<std::string>{}) << "the first search is still ending";
    gate->open();
    ASSERT_TRUE(out.waitFor("bestmove g1f3", mark));
    EXPECT_EQ(bestmovesAndRefusals(mark),
              (std::vector<std::string>{"bestmove h2h4", "bestmove 0000", "bestmove 0000", "bestmove g1f3"}));
    const auto all = backend.calls();
    ASSERT_EQ(all.size(), calls + 4);
    EXPECT_TRUE(all[calls + 1].stoppedBefore);
    EXPECT_TRUE(all[calls + 2].stoppedBefore);
    EXPECT_FALSE(all[calls + 3].stoppedBefore) << "the last go was not stopped";
    threads.join();
  }
}

// Only a go behind a stopped search waits in line: one behind a search, or a
// waiting go, that was not stopped is refused.
TEST_F(ScriptedSearches, AGoBehindASearchThatWasNotStoppedIsRefused) {
  const auto gate = newGate();
  backend.then(heldAfter("h2h4", gate));
  backend.then(answers("g1f3"));
  const auto mark = out.mark();
  send("go");
  ASSERT_TRUE(out.waitFor(info("h2h4"), mark));
  send("stop");
  send("go");
  send("go");
  EXPECT_EQ(bestmovesAndRefusals(mark), std::vector<std::string>{kBusy});
  gate->open();
  ASSERT_TRUE(out.waitFor("bestmove g1f3", mark));
  EXPECT_EQ(bestmovesAndRefusals(mark), (std::vector<std::string>{kBusy, "bestmove h2h4", "bestmove g1f3"}));
}

// A search works from what was in force when its go was accepted: a
// setoption that comes later is for the next search, also for a go that
// waits in line behind a stopped search.
TEST_F(ScriptedSearches, EachSearchWorksFromTheReadingTakenAtItsGo) {
  const auto gate = newGate();
  backend.then(heldAfter("h2h4", gate));
  backend.then(answers("g1f3"));
  const auto mark = out.mark();
  send("position startpos moves e2e4");
  send("go");
  ASSERT_TRUE(out.waitFor(info("h2h4"), mark));
  send("stop");
  setOption("MultiPV", "3");
  send("go");
  setOption("APIKey", "");
  setOption("MultiPV", "5");
  setOption("BaseURL", "http://127.0.0.1:2");
  setOption("FallbackEngine", kLocalPath);
  gate->open();
  ASSERT_TRUE(out.waitFor("bestmove g1f3", mark));
  EXPECT_EQ(bestmovesAndRefusals(mark), (std::vector<std::string>{"bestmove h2h4", "bestmove g1f3"}));
  const auto calls = backend.calls();
  ASSERT_EQ(calls.size(), 2u) << "the search in line reached the service with the key it read";
  EXPECT_EQ(calls[0].reading.lines, 1);
  const SearchReading& queued = calls[1].reading;
  EXPECT_EQ(queued.lines, 3);
  EXPECT_EQ(queued.service.key, "key");
  EXPECT_EQ(queued.service.base, "http://127.0.0.1:1");
  EXPECT_EQ(queued.localEngine, "");
  EXPECT_EQ(queued.game->moves, std::vector<std::string>{"e2e4"});
  EXPECT_FALSE(queued.clock.has_value());
  setOption("APIKey", "key");
  setOption("MultiPV", "1");
  setOption("BaseURL", "http://127.0.0.1:1");
  setOption("FallbackEngine", "");
}

}  // namespace
}  // namespace engine::frametest
