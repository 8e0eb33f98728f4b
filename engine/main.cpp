// Entry and command loop: reads UCI commands from standard input, one a line,
// until "quit" or the end of input.
#include <string_view>
#include <vector>

#include "chess/position.h"
#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/line_splitter.h"
#include "engine/service/credits.h"
#include "engine/settings.h"
#include "platform/system.h"

int main() {
  platform::initConsole();
  engine::Engine engine(engine::loadConfig(), chess::Position::start());
  engine::service::refreshBalance(engine);

  engine::LineSplitter input;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    while (const auto line = input.next()) {
      if (!engine::handleCommand(engine, *line)) platform::exitNow(0);
    }
    if (input.overflowed()) break;  // an over-long line ends input
    const long n = platform::readStdin(buffer.data(), buffer.size());
    if (n <= 0) {
      if (const auto last = input.rest()) engine::handleCommand(engine, *last);
      break;
    }
    input.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // The end of input ends the program at once; a running search is abandoned.
  platform::exitNow(0);
}
