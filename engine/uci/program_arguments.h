// The program's command-line arguments. Without any it is the UCI engine a
// chess program starts; "--help" and "--version" write their text and end
// it; anything else is an error. The first argument decides, once every
// argument is known to be one of these.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/system.h"

namespace engine {

// What the program writes when it is started with arguments, where, and its
// exit status.
struct ArgumentsAnswer {
  std::string text;
  platform::StandardStream stream;
  int status;
};

// nullopt without arguments: the program runs as the UCI engine.
std::optional<ArgumentsAnswer> answerArguments(std::span<const std::string> arguments);

}  // namespace engine
