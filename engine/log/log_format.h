// The debug log's line: a UTC time with milliseconds, a mark for where the
// text went, and the text, on one line of UTF-8 whatever the text holds.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace engine::debuglog {

// Where a logged text went.
enum class Mark : char {
  Input = '>',   // a line read from the chess program
  Output = '<',  // a line written to it
  Event = '*',   // what the program did: start-up, settings, requests
};

// "2026-12-16T14:03:07.123Z".
std::string utcTime(std::chrono::system_clock::time_point time);

// Appends "<time> <mark> <text>\n" to `out`. Control characters (those that
// output lines blank) and bytes that are not UTF-8 are written as \xNN, so
// that every line stays one line of UTF-8 and shows what came in.
void appendLogLine(std::string& out, std::string_view time, Mark mark, std::string_view text);

}  // namespace engine::debuglog
