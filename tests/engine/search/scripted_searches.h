// The search frame as the chess program sees it, for the tests of its
// behaviours: commands in, lines out, with a scripted backend in place of the
// service and every task on a thread the test joins.
#pragma once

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
#include "joined_tasks.h"
#include "scratch_folder.h"

namespace engine::frametest {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // generous bound for anything that should happen promptly
const std::string kBusy = "info string Quorvik: a search is already running";
const std::string kKeyHint = "info string Quorvik: set APIKey option or QUORVIK_API_KEY";
const std::string kStreamEnded = "info string Quorvik: analysis ended by the service";
const std::string kLocalPath = "/opt/engines/local engine";
const std::string kFromCache = "info string Quorvik: from the analysis cache, no credits charged";

// The line that says why the local engine takes a search over.
inline std::string takeOver(const std::string& why) {
  return "info string Quorvik: " + why + "; the local engine answers";
}

// The analysis line that the scripted bodies write for `move`.
inline std::string info(const std::string& move) {
  return "info depth 1 multipv 1 score cp 10 nodes 0 time 0 pv " + move;
}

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

inline settings::SettingValues withKey() {
  settings::SettingValues values;
  values.setAt(settings::kApiKey.index, std::string("key"));
  values.setAt(settings::kBaseUrl.index, std::string("http://127.0.0.1:1"));  // never used: the backend is scripted
  return values;
}

class ScriptedSearches : public testing::Test {
 protected:
  ScriptedSearches() { watchSettings(settings, log, backend, local, cache); }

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
  SearchSlot slot{out};
  SearchCache cache;
  SearchFrame frame{slot, out, log, backend, local, cache,
                    [this](std::function<void()> task) { return threads.run(std::move(task)); }};
  CommandLoop commands{settings, slot, frame, out};
  enginetest::JoinedTasks threads;  // joined first, before anything its tasks use goes
};

}  // namespace engine::frametest
