// The answer to "uci": the program's identity, its options, "uciok".
#pragma once

#include "engine/output/line_writer.h"

namespace engine {

void writeUciAnswer(output::LineWriter& out);

}  // namespace engine
