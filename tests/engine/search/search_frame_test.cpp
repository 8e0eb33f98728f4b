// The search slot as the chess program sees it: commands in, lines out, with
// a scripted backend in place of the service and every task on a thread the
// test joins.
#include "engine/search/search_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/debug_log.h"
#include "engine/output/line_writer.h"
#include "engine/search/info_lines.h"
#include "engine/search/search_slot.h"
#include "engine/settings/settings_store.h"
#include "engine/settings/settings_table.h"
#include "engine/uci/commands.h"
#include "engine/setting_watches.h"
#include "scratch_folder.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // generous bound for anything that should happen promptly
const std::string kBusy = "info string Quorvik: a search is already running";
const std::string kKeyHint = "info string Quorvik: set APIKey option or QUORVIK_API_KEY";
const std::string kStreamEnded = "info string Quorvik: analysis ended by the service";
const std::string kLocalPath = "/opt/engines/local engine";
const std::string kFromCache = "info string Quorvik: from the analysis cache, no credits charged";

// The line that says why the local engine takes a search over.
std::string takeOver(const std::string& why) { return "info string Quorvik: " + why + "; the local engine answers"; }

// The analysis line that the scripted bodies write for `move`.
std::string info(const std::string& move) { return "info depth 1 multipv 1 score cp 10 nodes 0 time 0 pv " + move; }

// The lines written, for a test to read and wait on.
class CapturedLines final : public output::LineWriter {
 public:
  void write(std::string_view lines) override {
    {
      const std::lock_guard lock(mu_);
      while (!lines.empty()) {
        const auto end = lines.find('\n');
        lines_.emplace_back(lines.substr(0, end));
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
      }
    }
    written_.notify_all();
  }

  std::size_t mark() {
    const std::lock_guard lock(mu_);
    return lines_.size();
  }
  std::vector<std::string> since(std::size_t mark) {
    const std::lock_guard lock(mu_);
    return {lines_.begin() + static_cast<std::ptrdiff_t>(mark), lines_.end()};
  }
  // Whether `line` is written at or after `mark` within the bound.
  bool waitFor(const std::string& line, std::size_t mark) {
    return waitFor([&](const std::string& written) { return written == line; }, mark);
  }
  // Whether a line that `matches` is written at or after `mark` within the bound.
  bool waitFor(const std::function<bool(const std::string&)>& matches, std::size_t mark) {
    std::unique_lock lock(mu_);
    return written_.wait_for(lock, kWait, [&] {
      return std::find_if(lines_.begin() + static_cast<std::ptrdiff_t>(mark), lines_.end(), matches) != lines_.end();
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable written_;
  std::vector<std::string> lines_;
};

// Opened once by the test; bodies that wait on it ignore their signal.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mu_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A mode body as the test scripts it.
using Body = std::function<SearchEnd(const SearchOrder&)>;

// The bodies a backend runs, one a call, in line; with none left, a call
// ends as stopped once its signal fires.
class Script {
 public:
  struct Call {
    bool streamed;
    bool stoppedBefore;  // the search's signal had fired when the body began
    GoLimits limits;     // the limits the body was given
    SearchReading reading;  // what it was to work from
  };

  void then(Body body) {
    const std::lock_guard lock(mu_);
    bodies_.push_back(std::move(body));
  }
  std::vector<Call> calls() {
    const std::lock_guard lock(mu_);
    return calls_;
  }

  SearchEnd run(const SearchOrder& order) {
    Body body = [](const SearchOrder& o) {
      o.signal->wait();
      return SearchEnd::stopped();
    };
    {
      const std::lock_guard lock(mu_);
      calls_.push_back({order.limits.infinite, order.signal->fired(), order.limits, order.reading});
      if (!bodies_.empty()) {
        body = std::move(bodies_.front());
        bodies_.erase(bodies_.begin());
      }
    }
    return body(order);
  }

 private:
  std::mutex mu_;
  std::vector<Body> bodies_;
  std::vector<Call> calls_;
};

// The service as the test scripts it. A streamed body hands its lines on
// through stream(), as the service's stream does.
class ScriptedBackend final : public SearchBackend {
 public:
  void then(Body body) { script_.then(std::move(body)); }
  std::vector<Script::Call> calls() { return script_.calls(); }
  // The budgets the fixed-budget searches asked for.
  std::vector<AskedBudget> budgets() {
    const std::lock_guard lock(mu_);
    return budgets_;
  }

  // From a streamed body: `line`, arrived now.
  void stream(const AnalysisLine& line, output::LineWriter& out) {
    output::LineBatch batch(out);
    lines_->add(line, 0ns, batch);
    batch.flush();
  }

  std::int64_t delay() override { return 0; }
  SearchEnd fixedBudget(const SearchOrder& order, const AskedBudget& budget) override {
    {
      const std::lock_guard lock(mu_);
      budgets_.push_back(budget);
    }
    return script_.run(order);
  }
  SearchEnd streamed(const SearchOrder& order, StreamedLines& lines) override {
    lines_ = &lines;
    return script_.run(order);
  }
  void keyChanged(const std::string&) override {}

 private:
  Script script_;
  std::mutex mu_;
  std::vector<AskedBudget> budgets_;
  StreamedLines* lines_ = nullptr;  // the running streamed search's, on its task only
};

// The local engine as the test scripts it.
class ScriptedLocal final : public LocalBackend {
 public:
  void then(Body body) { script_.then(std::move(body)); }
  std::vector<Script::Call> calls() { return script_.calls(); }
  // The paths the local engine was told, on the command loop.
  const std::vector<std::string>& paths() { return paths_; }

  int preparations() { return preparations_; }

  SearchEnd takeOver(const SearchOrder& order) override { return script_.run(order); }
  void prepare(const SearchOrder&) override { ++preparations_; }
  void pathChanged(const std::string& path) override { paths_.push_back(path); }
  void end() override {}

 private:
  Script script_;
  std::vector<std::string> paths_;
  std::atomic<int> preparations_{0};
};

// Each task on a thread of its own, joined before the engine goes; or, while
// `failing` is set, no task at all.
class Threads {
 public:
  ~Threads() { join(); }
  bool run(std::function<void()> task) {
    const std::lock_guard lock(mu_);
    if (failing) return false;
    threads_.emplace_back(std::move(task));
    return true;
  }
  void join() {
    std::vector<std::thread> threads;
    {
      const std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }
  bool failing = false;  // set by the test thread only, between searches

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

settings::SettingValues withKey() {
  settings::SettingValues values;
  values.setAt(settings::kApiKey.index, std::string("key"));
  values.setAt(settings::kBaseUrl.index, std::string("http://127.0.0.1:1"));  // never used: the backend is scripted
  return values;
}

class SearchSlot : public testing::Test {
 protected:
  SearchSlot() { watchSettings(settings, log, backend, local, cache); }

  void TearDown() override {
    slot.stopSearch();
    for (const auto& gate : gates) gate->open();
    threads.join();
  }

  std::shared_ptr<Gate> newGate() { return gates.emplace_back(std::make_shared<Gate>()); }

  bool send(const std::string& line) { return commands.handle(line); }
  // Sets an option as the chess program does; an empty value sends none.
  void setOption(const std::string& name, const std::string& value) {
    send("setoption name " + name + (value.empty() ? "" : " value " + value));
  }

  // Waits for `line` at or after `mark` and returns the lines since `mark`
  // up to the first such line.
  std::vector<std::string> linesUntil(const std::string& line, std::size_t mark) {
    EXPECT_TRUE(out.waitFor(line, mark)) << "no line " << line;
    auto lines = out.since(mark);
    const auto at = std::find(lines.begin(), lines.end(), line);
    if (at != lines.end()) lines.erase(at + 1, lines.end());
    return lines;
  }

  std::vector<std::string> bestmovesAndRefusals(std::size_t mark) {
    std::vector<std::string> found;
    for (const auto& line : out.since(mark)) {
      if (line.rfind("bestmove ", 0) == 0 || line == kBusy) found.push_back(line);
    }
    return found;
  }

  // Bodies.
  Body answers(std::string move) {
    return [this, move](const SearchOrder&) {
      emit(move);
      return SearchEnd::completed();
    };
  }
  Body ends(std::vector<std::string> moves, SearchEnd end) {
    return [this, moves, end](const SearchOrder&) {
      for (const auto& move : moves) emit(move);
      return end;
    };
  }
  // Writes a line, then goes on until its signal fires, as a go infinite does.
  Body analyses(std::string move) {
    return [this, move](const SearchOrder& order) {
      emit(move);
      order.signal->wait();
      return SearchEnd::stopped();
    };
  }
  // Writes a line at once, then finishes only when `gate` opens, whatever
  // its signal does, as a search does in its closing balance refresh.
  Body heldAfter(std::string move, std::shared_ptr<Gate> gate) {
    return [this, move, gate](const SearchOrder&) {
      emit(move);
      gate->pass();
      return SearchEnd::completed();
    };
  }

  void emit(const std::string& move) {
    AnalysisLine line;
    line.Depth = 1;
    line.MultiPV = 1;
    line.Score = {"cp", 10};
    line.PV = {move};
    output::LineBatch batch(out);
    relayLine(line, 0ns, batch, slot);
    batch.flush();
  }

  CapturedLines out;
  ScriptedBackend backend;
  ScriptedLocal local;
  std::vector<std::shared_ptr<Gate>> gates;
  DebugLog log;
  settings::SettingsStore settings{withKey(), log};
  ::engine::SearchSlot slot{out};  // named in full: the fixture has its name
  SearchCache cache;
  SearchFrame frame{slot, out, log, backend, local, cache,
                    [this](std::function<void()> task) { return threads.run(std::move(task)); }};
  CommandLoop commands{settings, slot, frame, out};
  Threads threads;  // joined first, before anything its tasks use goes
};

// Whatever a fixed-budget body does, its search ends with one bestmove: the
// last best move it set, else "0000"; a failure is shown as its line first.
// Run one after another, so each search starts without the last one's move.
TEST_F(SearchSlot, EveryFixedBudgetSearchEndsWithOneBestmove) {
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
TEST_F(SearchSlot, AGoInfiniteIsHeldUntilTheChessProgramEndsIt) {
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
TEST_F(SearchSlot, ASearchWithoutKeyEndsAtTheKeyCheck) {
  setOption("APIKey", "");
  const auto mark = out.mark();
  send("go movetime 1000");
  EXPECT_EQ(linesUntil("bestmove 0000", mark), (std::vector<std::string>{kKeyHint, "bestmove 0000"}));
  EXPECT_TRUE(backend.calls().empty());
}

// A go while a search runs is refused and leaves the search alone, which
// still ends with its own bestmove when stopped.
TEST_F(SearchSlot, AGoWhileASearchRunsIsRefused) {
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
TEST_F(SearchSlot, EachGoAfterAStopWaitsInLineAndIsAnsweredInOrder) {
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
TEST_F(SearchSlot, AGoBehindASearchThatWasNotStoppedIsRefused) {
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
TEST_F(SearchSlot, EachSearchWorksFromTheReadingTakenAtItsGo) {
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

// A search whose task cannot start still answers, at once and without a
// body, and leaves the slot free for the next go.
TEST_F(SearchSlot, ASearchWhoseTaskCannotStartAnswersAtOnce) {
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
TEST_F(SearchSlot, AGoAfterTheBestmoveLineFindsTheSlotFree) {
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

// With a local engine set, a search that the service could not answer is
// taken over: the line the failure always had, then why, then the local
// engine's lines; its move is the search's one bestmove. A go infinite needs
// it once its stream is over, and goes on locally until it is stopped.
TEST_F(SearchSlot, ASearchTheServiceCouldNotAnswerIsTakenOver) {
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
TEST_F(SearchSlot, OnlyASearchTheServiceCouldNotAnswerIsTakenOver) {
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
TEST_F(SearchSlot, ASearchWhoseLocalEngineFailsEndsAsItWouldWithoutIt) {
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
TEST_F(SearchSlot, TheLocalEngineGetsTheServicesMovetimeAfterTheDeadline) {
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
TEST_F(SearchSlot, SetOptionFallbackEngineSetsThePathAndTellsTheLocalEngine) {
  send("setoption name FallbackEngine value  /usr/games/stockfish ");
  EXPECT_EQ(settings.snapshot()->get(settings::kFallbackEngine), "/usr/games/stockfish");
  send("setoption name fallbackengine");
  EXPECT_EQ(settings.snapshot()->get(settings::kFallbackEngine), "");
  EXPECT_EQ(local.paths(), (std::vector<std::string>{"", "/usr/games/stockfish", ""}));
}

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

class CachedSearches : public SearchSlot {
 protected:
  CachedSearches() { setOption("AnalysisCache", folder.path("analyses.db")); }
  void TearDown() override {
    SearchSlot::TearDown();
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
}  // namespace engine
