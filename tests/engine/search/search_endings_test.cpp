// How every search ends: one bestmove, at once when the chess program ends
// it, and a go infinite held until then.
#include "scripted_searches.h"

namespace engine::frametest {
namespace {

// Whatever a fixed-budget body does, its search ends with one bestmove: the
// last best move it set, else "0000"; a failure is shown as its line first.
// Run one after another, so each search starts without the last one's move.
TEST_F(ScriptedSearches, EveryFixedBudgetSearchEndsWithOneBestmove) {
  using Kind = SearchFailure::Kind;
  const struct {
    const char* name;
    Body body;
    std::vector<std::string> written;  // the bestmove line last
  } cases[] = {
      {"completed", answers("e2e4"), {info("e2e4"), "bestmove e2e4"}},
      {"no request", ends({}, SearchEnd::failed(Kind::Request, "connection refused")),
       {"info string Quorvik error: connection refused", "bestmove 0000"}},
      {"an error reply after a line", ends({"d2d4"}, SearchEnd::failed(Kind::Reply, "HTTP 402")),
       {info("d2d4"), "info string Quorvik error: HTTP 402", "bestmove d2d4"}},
      {"lines, then nothing to say", ends({"c2c4", "g1f3"}, SearchEnd::stopped()),
       {info("c2c4"), info("g1f3"), "bestmove g1f3"}},
      {"completed without a line", ends({}, SearchEnd::completed()), {"bestmove 0000"}},
      {"no reply before the clock's deadline",
       ends({}, SearchEnd::deadlinePassed("no reply within the 1300 ms the clock allows", 8000)),
       {"info string Quorvik error: no reply within the 1300 ms the clock allows", "bestmove 0000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.then(c.body);
    const auto mark = out.mark();
    send("go depth 5");
    EXPECT_EQ(linesUntil(c.written.back(), mark), c.written);
    send("isready");
    ASSERT_TRUE(out.waitFor("readyok", mark));
    EXPECT_EQ(bestmovesAndRefusals(mark), std::vector<std::string>{c.written.back()}) << "one bestmove per go";
  }
  ASSERT_EQ(backend.calls().size(), std::size(cases));
  for (const auto& call : backend.calls()) EXPECT_FALSE(call.streamed);
}

// A go infinite ends only when the chess program ends it: however its body
// ends, the search holds the slot, writes nothing and refuses a go until
// stop, position or ucinewgame; then its bestmove follows at once.
TEST_F(ScriptedSearches, AGoInfiniteIsHeldUntilTheChessProgramEndsIt) {
  using Kind = SearchFailure::Kind;
  const struct {
    const char* name;
    std::string key;
    Body body;
    std::vector<std::string> written;
    std::string stopper;
    std::string best;
  } cases[] = {
      {"the stream ended", "key", ends({"e2e4", "d2d4"}, SearchEnd::endedByService()),
       {info("e2e4"), info("d2d4"), kStreamEnded}, "stop", "d2d4"},
      {"the stream broke", "key", ends({"c2c4"}, SearchEnd::failed(Kind::Stream, "connection reset")),
       {info("c2c4"), "info string Quorvik stream: connection reset"}, "position startpos moves e2e4", "c2c4"},
      {"no stream", "key", ends({}, SearchEnd::failed(Kind::Request, "no route")),
       {"info string Quorvik error: no route"}, "ucinewgame", "0000"},
      {"the service refused", "key", ends({}, SearchEnd::failed(Kind::Reply, "HTTP 401")),
       {"info string Quorvik error: HTTP 401"}, "stop", "0000"},
      {"no key", "", nullptr, {kKeyHint}, "position startpos", "0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setOption("APIKey", c.key);
    if (c.body) backend.then(c.body);
    const auto calls = backend.calls().size();
    const auto mark = out.mark();
    send("go infinite");
    EXPECT_EQ(linesUntil(c.written.back(), mark), c.written);
    send("go");
    send("isready");
    auto held = c.written;
    held.insert(held.end(), {kBusy, "readyok"});
    EXPECT_EQ(out.since(mark), held) << "held without a line, the go refused";
    send(c.stopper);
    held.push_back("bestmove " + c.best);
    EXPECT_EQ(linesUntil(held.back(), mark), held);
    EXPECT_EQ(backend.calls().size(), calls + (c.body ? 1 : 0)) << "only the held search reached the backend";
  }
  setOption("APIKey", "key");
}

// Without a key no body runs: the hint and bestmove 0000.
TEST_F(ScriptedSearches, ASearchWithoutKeyEndsAtTheKeyCheck) {
  setOption("APIKey", "");
  const auto mark = out.mark();
  send("go movetime 1000");
  EXPECT_EQ(linesUntil("bestmove 0000", mark), (std::vector<std::string>{kKeyHint, "bestmove 0000"}));
  EXPECT_TRUE(backend.calls().empty());
}

// A search whose task cannot start still answers, at once and without a
// body, and leaves the slot free for the next go.
TEST_F(ScriptedSearches, ASearchWhoseTaskCannotStartAnswersAtOnce) {
  for (const char* go : {"go", "go infinite"}) {
    SCOPED_TRACE(go);
    threads.failing = true;
    const auto mark = out.mark();
    send(go);
    EXPECT_EQ(out.since(mark), std::vector<std::string>{"bestmove 0000"}) << "written before the go returned";
    threads.failing = false;
    backend.then(answers("e2e4"));
    send("go");
    EXPECT_EQ(linesUntil("bestmove e2e4", mark), (std::vector<std::string>{"bestmove 0000", info("e2e4"), "bestmove e2e4"}));
  }
  EXPECT_EQ(backend.calls().size(), 2u);
}

// The bestmove line and the freeing of the slot come together: a go sent
// once the bestmove line is seen always finds the slot free.
TEST_F(ScriptedSearches, AGoAfterTheBestmoveLineFindsTheSlotFree) {
  for (int i = 0; i < 50; ++i) {
    backend.then(answers("e2e4"));
    const auto mark = out.mark();
    send("go");
    ASSERT_TRUE(out.waitFor("bestmove e2e4", mark));
  }
  const auto lines = out.since(0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kBusy), 0);
  EXPECT_EQ(backend.calls().size(), 50u);
}

}  // namespace
}  // namespace engine::frametest
