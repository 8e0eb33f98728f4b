// Entry and command loop: reads UCI commands from standard input, one a line,
// until "quit" or the end of input.
#include <string_view>
#include <vector>

#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/line_splitter.h"
#include "engine/local/local_fallback.h"
#include "engine/output.h"
#include "engine/search_frame.h"
#include "engine/service/backend.h"
#include "engine/service/credits.h"
#include "engine/settings.h"
#include "engine/task_pool.h"
#include "platform/system.h"

int main() {
  platform::initConsole();
  // The program's parts live until exitNow ends the process, search tasks and
  // all: main never returns.
  engine::output::StandardOutput out;
  engine::Engine engine(engine::loadConfig(), engine::newGame(), out);
  engine::service::ServiceBackend service(engine);
  engine::local::LocalFallback fallback(engine);
  engine::SearchFrame searches(engine, service, fallback, engine::runTask);
  engine::service::refreshBalance(engine);

  // The program ends at once, search tasks and all; the local engine, a
  // process of its own, is ended first.
  const auto leave = [&] {
    fallback.end();
    platform::exitNow(0);
  };
  const auto handle = [&](std::string_view line) { return engine::handleCommand(engine, searches, line); };
  engine::LineSplitter input;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    while (const auto line = input.next()) {
      if (!handle(*line)) leave();
    }
    if (input.overflowed()) break;  // an over-long line ends input
    const long n = platform::readStdin(buffer.data(), buffer.size());
    if (n <= 0) {
      if (const auto last = input.rest()) handle(*last);
      break;
    }
    input.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // The end of input ends the program at once; a running search is abandoned.
  leave();
}
