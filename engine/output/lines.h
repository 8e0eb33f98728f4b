// The lines every search may end with, whichever backend answered it; each
// carries its outside text, the move included, through lineText.
#pragma once

#include <string>
#include <string_view>

namespace engine::output {

// "info string Quorvik error: " and the message.
std::string errorLine(std::string_view message);
// "info string Quorvik stream: " and the message.
std::string streamErrorLine(std::string_view message);
std::string bestmoveLine(std::string_view move);

}  // namespace engine::output
