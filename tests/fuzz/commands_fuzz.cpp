// Any bytes as standard input: split into lines as the command loop splits
// them and handed to the command loop, until "quit" or the end of the input.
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
#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/line_splitter.h"
#include "engine/base/text.h"
#include "engine/log/debug_log.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_cache.h"
#include "engine/search/search_frame.h"
#include "engine/search/search_slot.h"
#include "engine/settings/settings_store.h"
#include "engine/settings/settings_table.h"
#include "engine/uci/command_words.h"
#include "engine/uci/commands.h"
#include "fuzz_support.h"
#include "tests/engine/joined_tasks.h"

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
  std::int64_t delay() override { return 0; }
  engine::SearchEnd fixedBudget(const engine::SearchOrder&, const engine::AskedBudget&) override { return reached(); }
  engine::SearchEnd streamed(const engine::SearchOrder&, engine::StreamedLines&) override { return reached(); }
  void keyChanged(const std::string&) override {}
};

class NoLocalEngine final : public engine::LocalBackend {
 public:
  engine::SearchEnd takeOver(const engine::SearchOrder&) override { return reached(); }
  void prepare(const engine::SearchOrder&) override { reached(); }
  void pathChanged(const std::string&) override {}
  void end() override {}
};

// Whether `line` sets the key, the base URL, the log file, the local engine
// or the analysis cache.
bool reachesOutside(std::string_view line, const std::vector<std::string_view>& words) {
  if (words.front() != "setoption") return false;
  using namespace engine::settings;
  const auto change = engine::parseSetOption(line);
  const std::size_t outside[] = {kApiKey.index, kBaseUrl.index, kLogFile.index, kFallbackEngine.index,
                                 kAnalysisCache.index};
  return change && std::find(std::begin(outside), std::end(outside), change->setting) != std::end(outside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::settings;
  SettingValues values;
  values.setAt(kBaseUrl.index, std::string(kUnusableBase));
  CheckedOutput out;
  engine::DebugLog log;
  SettingsStore settings(values, log);
  engine::SearchSlot slot(out);
  NoBackend backend;
  NoLocalEngine local;
  engine::SearchCache cache;
  // Joined once the input is done: the slot and the frame must outlive their tasks.
  enginetest::JoinedTasks tasks;
  engine::SearchFrame searches(slot, out, log, backend, local, cache,
                               [&tasks](std::function<void()> task) { return tasks.run(std::move(task)); });
  engine::CommandLoop commands(settings, slot, searches, out);

  engine::LineSplitter input;
  input.append(fuzz::text(data, size));
  bool running = true;
  int gos = 0;
  const auto handle = [&](std::string_view rawLine) {
    const std::string_view line = engine::text::trim(rawLine);
    const auto words = engine::text::words(line);
    if (words.empty() || reachesOutside(line, words)) return;
    if (words.front() == "go") ++gos;
    running = commands.handle(rawLine);
  };
  while (running) {
    const auto line = input.next();
    if (!line) break;
    handle(*line);
  }
  if (running && !input.overflowed()) {
    if (const auto last = input.rest()) handle(*last);
  }

  // Without a key a search ends at once, and a go infinite at the stop.
  slot.stopSearch();
  tasks.join();
  fuzz::check(out.answers() == gos, "every go is answered by one bestmove or one refusal");
  const auto held = settings.snapshot();
  fuzz::check(held->get(kApiKey).empty() && held->get(kBaseUrl) == kUnusableBase,
              "the engine got a key or another base URL");
  const auto lines = held->get(kMultiPV);
  fuzz::check(lines >= 1 && lines <= 5, "MultiPV stays within 1 to 5");
  const auto overhead = held->get(kMoveOverhead);
  fuzz::check(overhead >= 0 && overhead <= 5000, "MoveOverhead stays within 0 to 5000");
  return 0;
}
