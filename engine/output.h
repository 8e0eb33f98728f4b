// Every line the program writes: formed whole in memory, then written to
// standard output in one write.
#pragma once

#include <string>
#include <string_view>

namespace engine::service {
struct ApiLine;
}

namespace engine::output {

// Writes `line` and a line feed in one write. Lines from different threads
// never mix. Control characters (which could only come from the service's
// texts) are written as blanks, so no reply can inject a line of its own.
void writeLine(std::string_view line);

// The answer to "uci": identity, options, "uciok".
void writeUciAnswer();

// The "info depth ... pv ..." line of one analysis line.
std::string analysisLine(const service::ApiLine& line);

}  // namespace engine::output
