// The composition root: the program's arguments, start-up, then the command
// loop, which reads UCI commands from standard input, one a line, until
// "quit" or the end of input. The only file that knows every room of the
// program.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/line_splitter.h"
#include "engine/base/task_pool.h"
#include "engine/local/local_fallback.h"
#include "engine/log/debug_log.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_cache.h"
#include "engine/search/search_frame.h"
#include "engine/search/search_slot.h"
#include "engine/service/backend.h"
#include "engine/settings/settings_loading.h"
#include "engine/settings/settings_log.h"
#include "engine/settings/settings_store.h"
#include "engine/settings/settings_table.h"
#include "engine/uci/commands.h"
#include "engine/uci/program_arguments.h"
#include "engine/uci/search_reading.h"
#include "engine/setting_watches.h"
#include "platform/system.h"

namespace {

// Ends the process at once, a running search and all, once the local engine,
// a process of its own, is ended and the log has what was logged: waiting
// for the log is bounded, so that a stuck disk cannot hold the program.
[[noreturn]] void end(engine::DebugLog& log, engine::LocalBackend& local, std::string why) {
  using namespace std::chrono_literals;
  log.event("the program ends: " + std::move(why));
  local.end();
  log.flush(500ms);
  platform::exitNow(0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace engine;
  platform::initConsole();
  // Started with arguments (--help, --version), the program answers them
  // and ends before any part of the engine is made.
  if (const auto answer = answerArguments(platform::programArguments(argc, argv))) {
    return platform::writeMessage(answer->stream, answer->text) ? answer->status : 1;
  }
  // The program's parts live until exitNow ends the process, search tasks and
  // all: from here on main never returns.
  DebugLog log;
  output::StandardOutput out(&log);
  log.reportTo(out);
  auto loaded = settings::loadSettings();
  settings::logLoadedSettings(log, loaded);
  settings::SettingsStore settings(std::move(loaded.values), log);

  SearchSlot slot(out);
  // The balance is fetched with the key and base URL in force, whatever a
  // search read.
  service::ServiceBackend service({out, slot, log}, [&settings] { return serviceAccess(*settings.snapshot()); });
  local::LocalFallback fallback(out, slot, settings::variablesKeptFromLocalEngines());
  SearchCache cache;
  SearchFrame searches(slot, out, log, service, fallback, cache, runTask);
  CommandLoop commands(settings, slot, searches, out);
  // The start-up's balance comes beside the command loop: the first command
  // is answered at once, whatever the service does.
  watchSettings(settings, log, service, fallback, cache);

  const auto handle = [&](std::string_view line) {
    log.input(line);
    return commands.handle(line);
  };
  LineSplitter input;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    while (const auto line = input.next()) {
      if (!handle(*line)) end(log, fallback, "quit");
    }
    // An over-long line ends input.
    if (input.overflowed()) {
      end(log, fallback, "an input line longer than " + std::to_string(LineSplitter::kMaxLine) + " bytes");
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
