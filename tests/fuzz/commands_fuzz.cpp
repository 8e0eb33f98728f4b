// Any bytes as standard input: split into lines as the command loop splits
// them and handed to handleCommand, until "quit" or the end of the input.
//
// No request can leave this process. The engine has no key, and a
// "setoption" that would give it one (or change the base URL) is only
// parsed, never applied: without a key neither a search nor a balance
// refresh sends anything. The base URL, "fuzz:", names no usable scheme in
// case that ever changed.
#include <mutex>
#include <string_view>
#include <thread>

#include "chess/position.h"
#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/line_splitter.h"
#include "engine/settings.h"
#include "engine/text.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kUnusableBase = "fuzz:";

bool changesKeyOrBase(std::string_view rawLine) {
  const std::string_view line = engine::text::trim(rawLine);
  const auto words = engine::text::words(line);
  if (words.empty() || words.front() != "setoption") return false;
  const auto change = engine::parseSetOption(line);
  return change && change->kind != engine::OptionChange::Kind::MultiPV;
}

// Without a key a search ends at once; the engine must outlive its task.
void waitForSearchEnd(engine::Engine& engine) {
  for (;;) {
    {
      const std::lock_guard lock(engine.mu);
      if (!engine.searching) return;
    }
    std::this_thread::yield();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::Config config;
  config.BaseURL = kUnusableBase;
  engine::Engine engine(config, chess::Position::start());

  engine::LineSplitter input;
  input.append(fuzz::text(data, size));
  bool running = true;
  const auto handle = [&](std::string_view line) {
    if (!changesKeyOrBase(line)) running = engine::handleCommand(engine, line);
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
  const std::lock_guard lock(engine.mu);
  fuzz::check(engine.key.empty() && engine.base == kUnusableBase, "the engine got a key or another base URL");
  fuzz::check(engine.multiPV >= 1 && engine.multiPV <= 5, "MultiPV stays within 1 to 5");
  return 0;
}
