// Entry and command loop: reads UCI commands from standard input, one a line,
// until "quit" or the end of input.
#include <string_view>
#include <vector>

#include "chess/position.h"
#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/line_splitter.h"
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
  engine::Engine engine(engine::loadConfig(), chess::Position::start(), out);
  engine::service::ServiceBackend service(engine);
  engine::SearchFrame searches(engine, service, engine::runTask);
  engine::service::refreshBalance(engine);

  const auto handle = [&](std::string_view line) { return engine::handleCommand(engine, searches, line); };
  engine::LineSplitter input;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    while (const auto line = input.next()) {
      if (!handle(*line)) platform::exitNow(0);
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
  platform::exitNow(0);
}
