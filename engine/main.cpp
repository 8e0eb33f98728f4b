// Entry and command loop: reads UCI commands from standard input, one a line,
// until "quit" or the end of input.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uci/commands.h"
#include "engine/log/debug_log.h"
#include "engine/search/engine.h"
#include "engine/base/line_splitter.h"
#include "engine/local/local_fallback.h"
#include "engine/settings/log_settings.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_frame.h"
#include "engine/service/backend.h"
#include "engine/service/credits.h"
#include "engine/settings/settings.h"
#include "engine/base/task_pool.h"
#include "platform/system.h"

namespace {

// Ends the process at once, a running search and all, once the local engine,
// a process of its own, is ended and the log has what was logged: waiting
// for the log is bounded, so that a stuck disk cannot hold the program.
[[noreturn]] void end(engine::DebugLog& log, engine::local::LocalFallback& fallback, std::string why) {
  using namespace std::chrono_literals;
  log.event("the program ends: " + std::move(why));
  fallback.end();
  log.flush(500ms);
  platform::exitNow(0);
}

}  // namespace

int main() {
  platform::initConsole();
  // The program's parts live until exitNow ends the process, search tasks and
  // all: main never returns.
  engine::DebugLog log;
  engine::output::StandardOutput out(&log);
  log.reportTo(out);
  const auto loaded = engine::loadConfig();
  engine::Engine engine(loaded.config, engine::newGame(), out, log);
  for (const auto& key : loaded.keys) engine.hideKey(key);
  engine::logSettings(log, loaded);
  log.setFile(loaded.config.LogFile);

  engine::service::ServiceBackend service(engine);
  engine::local::LocalFallback fallback(engine);
  engine::SearchFrame searches(engine, service, fallback, engine::runTask);
  // The balance comes beside the command loop: the first command is
  // answered at once, whatever the service does.
  engine::service::BalanceFetches balances(engine);
  balances.start();

  const auto handle = [&](std::string_view line) {
    log.input(line);
    return engine::handleCommand(engine, searches, balances, line);
  };
  engine::LineSplitter input;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    while (const auto line = input.next()) {
      if (!handle(*line)) end(log, fallback, "quit");
    }
    // An over-long line ends input.
    if (input.overflowed()) {
      end(log, fallback, "an input line longer than " + std::to_string(engine::LineSplitter::kMaxLine) + " bytes");
    }
    const long n = platform::readStdin(buffer.data(), buffer.size());
    if (n <= 0) {
      if (const auto last = input.rest()) {
        if (!handle(*last)) end(log, fallback, "quit");
      }
      // The end of input ends the program at once; a running search is abandoned.
      end(log, fallback, n == 0 ? "end of input" : "standard input cannot be read");
    }
    input.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}
