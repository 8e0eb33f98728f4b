// Every line the program writes: formed whole in memory, then written to
// standard output in one write.
#pragma once

#include <chrono>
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

// Lines that arrived together (the events of one piece of a stream, the
// lines of one reply), formed one by one and written in one write: a busy
// stream then costs a write per piece instead of one per line. Each line is
// written as writeLine writes it, and no other thread's line comes between.
class LineBatch {
 public:
  void add(std::string_view line);
  // Writes the lines added since the last flush, if any.
  void flush();

 private:
  std::string text_;
};

// The answer to "uci": identity, options, "uciok".
void writeUciAnswer();

// The "info depth ... time ... pv ..." line of one analysis line, `elapsed`
// after the search's go line was read.
std::string analysisLine(const service::ApiLine& line, std::chrono::nanoseconds elapsed);

}  // namespace engine::output
