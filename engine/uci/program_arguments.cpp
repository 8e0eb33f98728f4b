#include "engine/uci/program_arguments.h"

#include "engine/base/program_name.h"
#include "engine/output/line_text.h"
#include "engine/uci/help_text.h"

namespace engine {

namespace {

// The status of a command used wrongly, as shells and their tools have it.
constexpr int kUsageStatus = 2;

// The line for an argument the program does not take: the argument with its
// control characters blanked, so that the error stays one line and no
// terminal acts on it.
std::string unknownArgumentLine(std::string_view argument) {
  std::string line = "quorvik-uci: unknown argument \"";
  output::appendBlanked(line, argument);
  return line + "\"; see quorvik-uci --help\n";
}

}  // namespace

std::optional<ArgumentsAnswer> answerArguments(std::span<const std::string> arguments) {
  if (arguments.empty()) return std::nullopt;
  for (const std::string& argument : arguments) {
    if (argument != "--help" && argument != "--version") {
      return ArgumentsAnswer{unknownArgumentLine(argument), platform::StandardStream::Error, kUsageStatus};
    }
  }
  if (arguments.front() == "--help") return ArgumentsAnswer{helpText(), platform::StandardStream::Output, 0};
  return ArgumentsAnswer{std::string(kProgramName) + "\n", platform::StandardStream::Output, 0};
}

}  // namespace engine
