// Any bytes as standard input: split into lines as the command loop splits
// them and handed to handleCommand, until "quit" or the end of the input.
//
// Properties: the key and the base URL stay as they were and the numeric
// settings within their ranges; every go is answered by exactly one bestmove
// or one refusal; every line written is
// whole, UTF-8 and holds no control character.
//
// No request can leave this process, no file is written and no program is
// started. The engine has no key and no local engine, and a "setoption" that
// would give it one (or change the base URL, or name a log file) is only
// parsed, never applied: without a key neither a search nor a balance
// refresh sends anything, and the backends check that no search reaches
// them. The base URL, "fuzz:", names no usable scheme in case that ever
// changed.
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/uci/commands.h"
#include "engine/search/engine.h"
#include "engine/search/game_position.h"
#include "engine/base/line_splitter.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_frame.h"
#include "engine/settings/settings.h"
#include "engine/base/task_pool.h"
#include "engine/base/text.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kUnusableBase = "fuzz:";
constexpr std::string_view kBusy = "info string Quorvik: a search is already running";

// Checks each line as it is written and counts the answers to go.
class CheckedOutput final : public engine::output::LineWriter {
 public:
  void write(std::string_view lines) override {
    fuzz::check(!lines.empty() && lines.back() == '\n', "lines are written whole");
    const std::lock_guard lock(mu_);
    while (!lines.empty()) {
      const std::string_view line = lines.substr(0, lines.find('\n'));
      lines.remove_prefix(line.size() + 1);
      fuzz::check(fuzz::isUtf8(line), "a line is UTF-8");
      fuzz::check(fuzz::hasNoControlCharacter(line), "a line holds no control character");
      if (line.substr(0, 9) == "bestmove " || line == kBusy) ++answers_;
    }
  }
  int answers() {
    const std::lock_guard lock(mu_);
    return answers_;
  }

 private:
  std::mutex mu_;
  int answers_ = 0;
};

engine::SearchEnd reached() {
  fuzz::check(false, "no search without a key or a local engine reaches a backend");
  return engine::SearchEnd::stopped();
}

class NoBackend final : public engine::SearchBackend {
 public:
  engine::SearchEnd fixedBudget(const engine::SearchOrder&) override { return reached(); }
  engine::SearchEnd streamed(const engine::SearchOrder&) override { return reached(); }
};

class NoLocalEngine final : public engine::LocalBackend {
 public:
  engine::SearchEnd takeOver(const engine::SearchOrder&) override { return reached(); }
  void prepare(const engine::SearchOrder&) override { reached(); }
  void settingChanged() override {}
  void end() override {}
};

// Whether `line` sets the key, the base URL, the log file or the local engine.
bool reachesOutside(std::string_view line, const std::vector<std::string_view>& words) {
  if (words.front() != "setoption") return false;
  using Kind = engine::OptionChange::Kind;
  const auto change = engine::parseSetOption(line);
  return change && (change->kind == Kind::APIKey || change->kind == Kind::BaseURL || change->kind == Kind::LogFile ||
                    change->kind == Kind::FallbackEngine);
}

// Without a key a search ends at once; the engine must outlive its task.
void waitForSearchEnd(engine::Engine& engine) {
  while (engine.searching()) std::this_thread::yield();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::Config config;
  config.BaseURL = kUnusableBase;
  CheckedOutput out;
  engine::DebugLog log;
  engine::Engine engine(config, engine::newGame(), out, log);
  NoBackend backend;
  NoLocalEngine local;
  engine::SearchFrame searches(engine, backend, local, engine::runTask);
  engine::service::BalanceFetches balances(engine);  // never started: no key is set

  engine::LineSplitter input;
  input.append(fuzz::text(data, size));
  bool running = true;
  int gos = 0;
  const auto handle = [&](std::string_view rawLine) {
    const std::string_view line = engine::text::trim(rawLine);
    const auto words = engine::text::words(line);
    if (words.empty() || reachesOutside(line, words)) return;
    if (words.front() == "go") ++gos;
    running = engine::handleCommand(engine, searches, balances, rawLine);
  };
  while (running) {
    const auto line = input.next();
    if (!line) break;
    handle(*line);
  }
  if (running && !input.overflowed()) {
    if (const auto last = input.rest()) handle(*last);
  }

  engine.stopSearch();
  waitForSearchEnd(engine);
  fuzz::check(out.answers() == gos, "every go is answered by one bestmove or one refusal");
  const auto settings = engine.requestSettings();
  fuzz::check(settings.key.empty() && settings.base == kUnusableBase, "the engine got a key or another base URL");
  fuzz::check(settings.multiPV >= 1 && settings.multiPV <= 5, "MultiPV stays within 1 to 5");
  const auto overhead = engine.clockSettings().moveOverhead;
  fuzz::check(overhead >= 0 && overhead <= 5000, "MoveOverhead stays within 0 to 5000");
  return 0;
}
