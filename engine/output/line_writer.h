// Every line the program writes: formed whole in memory, then handed to the
// program's line writer in one piece.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace engine::output {

// Where the program's lines go: standard output in the program, a capture
// in tests. It is handed whole lines only, formed by writeLine and LineBatch
// below, and writes each piece at once and in one go, so that the lines of
// the command loop, a search task and a credit ticker never mix.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  // `lines`: one or more lines, each ending in a line feed.
  virtual void write(std::string_view lines) = 0;
};

// What sees the lines of standard output just before they are written: the
// debug log.
class LineTap {
 public:
  virtual ~LineTap() = default;
  // One or more lines, each ending in a line feed, in the order written.
  virtual void output(std::string_view lines) = 0;
};

// Standard output, unbuffered: one write call per piece, under a lock.
class StandardOutput final : public LineWriter {
 public:
  // `tap`, if given, is handed each piece under the same lock just before it
  // is written, so that it sees the lines in the order the chess program
  // reads them, and before any command the chess program sends in answer.
  explicit StandardOutput(LineTap* tap = nullptr) : tap_(tap) {}
  void write(std::string_view lines) override;

 private:
  LineTap* const tap_;
  std::mutex mu_;
};

// Writes `line` and a line feed to `out` in one piece. Control characters are
// written as blanks, whatever formed the line, so that no text can make a
// line of its own.
void writeLine(LineWriter& out, std::string_view line);

// Lines that arrived together (the events of one piece of a stream, the
// lines of one reply), formed one by one and written in one piece: a busy
// stream then costs a write per piece instead of one per line. Each line is
// written as writeLine writes it, and no other thread's line comes between.
class LineBatch {
 public:
  explicit LineBatch(LineWriter& out) : out_(out) {}
  void add(std::string_view line);
  // Writes the lines added since the last flush, if any.
  void flush();

 private:
  LineWriter& out_;
  std::string text_;
};

}  // namespace engine::output
