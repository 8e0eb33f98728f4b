// The text of "quorvik-uci --help": what the program is, that a chess
// program starts it, its settings (made from the settings table), where its
// settings file is looked for, and where to read more.
#pragma once

#include <string>

namespace engine {

std::string helpText();

}  // namespace engine
