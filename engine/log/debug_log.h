// The debug log: every line read and written, every request to the service,
// the start-up and every change of a setting, in a file the user names
// (LogFile), one UTF-8 line each with a UTC time; never the API key. Off
// until a file is set, and then costing the threads that read commands,
// search and write lines no more than one lock and one string move: a writer
// thread of its own hides the key, forms the lines and writes the file, so
// that a slow or full disk never slows or stops the program.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "engine/log/log_file.h"
#include "engine/log/log_format.h"
#include "engine/log/log_redaction.h"
#include "engine/output/line_writer.h"

namespace engine {

struct DebugLogLimits {
  std::uint64_t fileBytes = debuglog::kMaxLogBytes;  // see debuglog::LogFile
  // Text waiting for the writer beyond this is dropped, and the count of
  // lines dropped is logged once the writer has caught up.
  std::size_t queueBytes = std::size_t{8} << 20;
};

class DebugLog final : public output::LineTap {
 public:
  explicit DebugLog(DebugLogLimits limits = {});
  // Writes what is waiting and ends the writer thread.
  ~DebugLog() override;
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Where a file that cannot be opened or written is reported, once, as an
  // info string line; to be set before the first file. Logging then stops
  // until the next setFile.
  void reportTo(output::LineWriter& out);

  // From now on the lines go to `path`, appended to and started with the
  // program's version, the system and the settings; an empty path ends
  // logging. What was logged before goes to the file before. The writer
  // thread closes the file before, then opens this one, so that one log
  // file at most is open however quickly the file changes; a file it
  // cannot open is reported then.
  void setFile(const std::string& path);

  // A line read from the chess program, as read; a setoption line for an
  // option given to hideValueOf is logged without its value.
  void input(std::string_view line);
  // One or more lines written to the chess program, each ending in a line
  // feed, in the order written: the log taps standard output.
  void output(std::string_view lines) override;
  // What the program did, in words.
  void event(std::string text);

  // Hides `secret` (an API key the program holds) wherever it stands in a
  // logged line, from now on. An empty text hides nothing.
  void hide(std::string_view secret);
  // A setoption line that names `option`, a secret's, is logged without its
  // value from now on.
  void hideValueOf(std::string_view option);

  // The setting `name` is now `text` (its value or state, and where it came
  // from): logged now as "<name>: <text>", and at the start of every file
  // opened later.
  void setting(std::string_view name, std::string text);

  // Waits, at most `bound`, until everything logged so far is in the file.
  void flush(std::chrono::milliseconds bound);

 private:
  struct Entry {
    std::chrono::system_clock::time_point time;
    debuglog::Mark mark;
    std::string text;
  };
  // From here on the lines go to the file at `path`; none when it is empty.
  struct FileChange {
    std::string path;
    std::uint64_t generation;
  };
  using Item = std::variant<Entry, FileChange>;

  // The writer thread's own state.
  struct Writer;
  // What logged lines never show: the secrets, and the values of the
  // options that set one.
  struct Hidden {
    SecretRedactor secrets;
    std::vector<std::string> options;
  };

  void append(debuglog::Mark mark, std::string text);
  // With mu_ held.
  void queueLocked(Item item, std::size_t bytes);
  void queueHeaderLocked(std::chrono::system_clock::time_point now);
  bool startWriterLocked();

  void run();
  // Forms the lines of `entry` onto `text`.
  static void format(Entry& entry, const Hidden& hidden, std::string& text);
  // Closes the writer's file and opens the one `change` names.
  void changeFile(Writer& writer, const FileChange& change);
  // Writes `text` to the writer's file; on an error reports it and stops.
  void writeOut(Writer& writer, std::string& text);
  // The writer's file cannot be opened or written: logging stops, and the
  // error is reported.
  void stop(Writer& writer, const platform::FileError& error);

  const DebugLogLimits limits_;
  std::atomic<bool> on_{false};  // lines are being logged
  output::LineWriter* report_ = nullptr;

  std::mutex mu_;
  std::condition_variable wake_;     // the writer: work is waiting, or the log ends
  std::condition_variable written_;  // flush: the writer wrote a batch
  // Each field below is read and written only while `mu_` is held.
  std::vector<Item> queue_;
  std::size_t queuedBytes_ = 0;
  std::uint64_t droppedLines_ = 0;
  std::uint64_t queuedItems_ = 0;   // items ever queued
  std::uint64_t writtenItems_ = 0;  // of those, the ones the writer has handled
  bool hurry_ = false;              // the writer is to come at once
  bool ending_ = false;
  std::uint64_t generation_ = 0;  // counts setFile calls
  Hidden hidden_;
  bool hiddenChanged_ = false;
  std::vector<std::pair<std::string, std::string>> settings_;  // name, text; in the order first set
  std::string system_;  // the system's description, found once
  std::thread writer_;
};

// "info string Quorvik: cannot write the log file: " and the system's reason.
std::string logFileErrorLine(std::string_view reason);

// Keeps `key`, a secret the program holds, out of the log (DebugLog::hide)
// and out of every line written (output::hideKey) from now on: the one call
// for each secret the program is given.
void hideEverywhere(DebugLog& log, std::string_view key);

}  // namespace engine
