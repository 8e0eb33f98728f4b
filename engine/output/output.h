// Every line the program writes: formed whole in memory, then handed to the
// program's line writer in one piece.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace engine {
class DebugLog;
}

namespace engine::service {
struct ApiLine;
}

namespace engine::output {

// The most bytes of one outside text that a line carries: chess programs keep
// a line in fixed buffers or text widgets.
constexpr std::size_t kMaxTextBytes = 900;

// The shortest API key that is looked for in outside texts: a shorter one
// could be an ordinary word, which hiding would mangle.
constexpr std::size_t kMinHiddenKeyBytes = 8;

// Keeps `key`, an API key the program holds, out of every line written from
// now on, for the rest of the run: a key of kMinHiddenKeyBytes or more is
// replaced by "***" wherever it stands in an outside text, and no text is
// cut inside a shorter one, so that the debug log, which hides every key
// whole, never receives part of one. An empty text hides nothing.
void hideKey(std::string_view key);

// A text from outside the program (the service's, the HTTP client's, the
// settings', the local engine's) as it may stand in a line: every key of
// kMinHiddenKeyBytes or more the program held becomes "***"; then each
// control character (C0, DEL, C1 U+0080..U+009F, U+2028 LINE SEPARATOR,
// U+2029 PARAGRAPH SEPARATOR) becomes one blank, since some readers end a
// line there and terminals act on them; then the text is cut to
// kMaxTextBytes, never inside a character nor inside a key. Bytes that are
// not UTF-8 pass as they are.
std::string lineText(std::string_view text);
// A move, a score or a pv as it may stand in a line: as lineText, but no key
// is replaced, since a chess program must get these as they were sent.
std::string moveText(std::string_view text);
// `text` with every key of kMinHiddenKeyBytes or more the program held
// replaced by "***", and nothing else changed: for a line made of pieces
// that lineText and moveText treat differently.
std::string hideKeys(std::string_view text);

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

// Standard output, unbuffered: one write call per piece, under a lock.
class StandardOutput final : public LineWriter {
 public:
  // `log`, if given, is handed each piece under the same lock just before it
  // is written, so that it logs the lines in the order the chess program
  // reads them, and before any command the chess program sends in answer.
  explicit StandardOutput(DebugLog* log = nullptr) : log_(log) {}
  void write(std::string_view lines) override;

 private:
  DebugLog* const log_;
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

// The answer to "uci": identity, options, "uciok".
void writeUciAnswer(LineWriter& out);

// The lines that carry outside texts, each passed through lineText (moves,
// scores and pv through moveText).

// The "info depth ... time ... pv ..." line of one analysis line, `elapsed`
// after the search's go line was read.
std::string analysisLine(const service::ApiLine& line, std::chrono::nanoseconds elapsed);
// "info string Quorvik error: " and the message.
std::string errorLine(std::string_view message);
// "info string Quorvik stream: " and the message.
std::string streamErrorLine(std::string_view message);
// The engine that served an analysis and the credits it charged.
std::string chargeLine(std::string_view engineName, std::string_view charged);
// "info string Quorvik credits: " and the balance: "unavailable" when there
// is none, two decimals when it is a number, else the text.
std::string creditLine(std::string_view balance);
std::string bestmoveLine(std::string_view move);
// "info string Quorvik: cannot write the log file: " and the system's reason.
std::string logFileErrorLine(std::string_view reason);

}  // namespace engine::output
