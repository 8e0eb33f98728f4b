/*
 * Queues log lines from the calling threads and lets one writer thread redact, format and append
 * them to the file. Callers test on_, then append stamps the time and puts an Entry on queue_
 * under mu_; run swaps the whole queue out, works on it without the lock and reports progress to
 * flush through writtenItems_. A change of file travels through the same queue as the lines, so
 * its place there decides which file a line reaches. The thread is started by setFile when a path
 * is given and lives until the destructor joins it.
 */
#include "engine/log/debug_log.h"

#include <algorithm>
#include <system_error>

#include "engine/base/program_name.h"
#include "engine/output/line_text.h"
#include "platform/system.h"

namespace engine {

namespace {

using namespace std::chrono_literals;
using debuglog::Mark;

// How long lines may wait for the writer: the file stays current for a user
// who reads it while the program runs, and the threads that log never pay
// for waking the writer.
constexpr auto kWritePeriod = 20ms;
// Waiting text that wakes the writer at once, and the most text it forms
// before writing it out.
constexpr std::size_t kWakeBytes = std::size_t{1} << 20;
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

}  // namespace

struct DebugLog::Writer {
  std::unique_ptr<debuglog::LogFile> file;
  std::uint64_t generation = 0;
};

DebugLog::DebugLog(DebugLogLimits limits) : limits_(limits) {}

DebugLog::~DebugLog() {
  {
    const std::lock_guard lock(mu_);
    // The writer reads ending_ in the same locked step in which it takes the queue, so its last
    // pass handles what is waiting before the join returns.
    ending_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void DebugLog::reportTo(output::LineWriter& out) { report_ = &out; }

void DebugLog::setFile(const std::string& path) {
  bool started = true;
  {
    const std::lock_guard lock(mu_);
    ++generation_;
    // Without a writer nothing was logged before, and nothing is to be closed.
    if (!path.empty()) started = startWriterLocked();
    if (writer_.joinable()) {
      queueLocked(FileChange{path, generation_}, 0);
      if (!path.empty()) queueHeaderLocked(std::chrono::system_clock::now());
    }
    on_ = !path.empty() && started;
  }
  if (started || report_ == nullptr) return;
  output::writeLine(*report_, logFileErrorLine("no thread could be started to write it"));
}

void DebugLog::input(std::string_view line) {
  if (on_.load(std::memory_order_relaxed)) append(Mark::Input, std::string(line));
}

void DebugLog::output(std::string_view lines) {
  if (on_.load(std::memory_order_relaxed)) append(Mark::Output, std::string(lines));
}

void DebugLog::event(std::string text) {
  if (on_.load(std::memory_order_relaxed)) append(Mark::Event, std::move(text));
}

void DebugLog::hide(std::string_view secret) {
  if (secret.empty()) return;
  const std::lock_guard lock(mu_);
  // The writer copies hidden_ as it takes a batch, so a secret hidden here also covers lines
  // already queued but not yet taken.
  hidden_.secrets.hide(secret);
  hiddenChanged_ = true;
}

void DebugLog::hideValueOf(std::string_view option) {
  const std::lock_guard lock(mu_);
  hidden_.options.emplace_back(option);
  hiddenChanged_ = true;
}

void DebugLog::setting(std::string_view name, std::string text) {
  // Logged before the lock is taken: append locks mu_ itself, and the mutex is not recursive.
  event(std::string(name) + ": " + text);
  const std::lock_guard lock(mu_);
  const auto held = std::find_if(settings_.begin(), settings_.end(), [&](const auto& s) { return s.first == name; });
  if (held == settings_.end()) {
    settings_.emplace_back(name, std::move(text));
  } else {
    held->second = std::move(text);
  }
}

void DebugLog::flush(std::chrono::milliseconds bound) {
  std::unique_lock lock(mu_);
  if (!writer_.joinable()) return;
  // Only items queued before this call count, so threads that go on logging cannot prolong the
  // wait: with 40 items ever queued, it ends once writtenItems_ is 40 or more, or when `bound`
  // runs out.
  const std::uint64_t target = queuedItems_;
  hurry_ = true;
  wake_.notify_one();
  written_.wait_for(lock, bound, [&] { return writtenItems_ >= target; });
}

void DebugLog::append(Mark mark, std::string text) {
  const auto now = std::chrono::system_clock::now();
  const std::lock_guard lock(mu_);
  // With the default limit of 8388608 bytes, 8388600 waiting and a text of 10 make 8388610, so the
  // whole text is dropped. An output text with three line feeds then adds 3 to the count.
  if (queuedBytes_ + text.size() > limits_.queueBytes) {
    droppedLines_ += mark == Mark::Output ? static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) : 1;
    return;
  }
  const std::size_t bytes = text.size();
  queueLocked(Entry{now, mark, std::move(text)}, bytes);
}

void DebugLog::queueLocked(Item item, std::size_t bytes) {
  queue_.push_back(std::move(item));
  ++queuedItems_;
  queuedBytes_ += bytes;
  // Otherwise the writer comes by itself within kWritePeriod. A change of
  // file is made at once, so that the file before is closed at once.
  if (queuedBytes_ >= kWakeBytes || std::holds_alternative<FileChange>(queue_.back())) {
    hurry_ = true;
    wake_.notify_one();
  }
}

void DebugLog::queueHeaderLocked(std::chrono::system_clock::time_point now) {
  if (system_.empty()) system_ = platform::systemDescription();
  // Queued with a size of 0 and past the check in append, so a full queue cannot drop the header.
  queueLocked(Entry{now, Mark::Event, kProgramName + (" on " + system_)}, 0);
  for (const auto& [name, text] : settings_) queueLocked(Entry{now, Mark::Event, name + ": " + text}, 0);
}

bool DebugLog::startWriterLocked() {
  if (writer_.joinable()) return true;
  try {
    // The new thread blocks on mu_ in its first pass until setFile releases it, and by then the
    // change of file is queued.
    writer_ = std::thread([this] { run(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void DebugLog::run() {
  Writer writer;
  Hidden hidden;
  std::vector<Item> batch;
  std::string text;
  for (;;) {
    std::uint64_t dropped = 0;
    std::uint64_t taken = 0;
    bool ending = false;
    {
      std::unique_lock lock(mu_);
      wake_.wait_for(lock, kWritePeriod, [&] { return ending_ || hurry_; });
      // The counters and flags are taken under the same lock as the queue, so that they describe
      // exactly this batch.
      batch.swap(queue_);
      queuedBytes_ = 0;
      dropped = std::exchange(droppedLines_, 0);
      taken = queuedItems_;
      hurry_ = false;
      ending = ending_;
      if (hiddenChanged_) {
        hidden = hidden_;
        hiddenChanged_ = false;
      }
    }
    for (Item& item : batch) {
      if (const auto* change = std::get_if<FileChange>(&item)) {
        // Lines formed so far belong to the file before, so they are written before it is closed.
        writeOut(writer, text);
        changeFile(writer, *change);
      } else if (writer.file) {
        format(std::get<Entry>(item), hidden, text);
        if (text.size() >= kWriteBytes) writeOut(writer, text);
      }
    }
    batch.clear();
    if (dropped > 0 && writer.file) {
      debuglog::appendLogLine(text, debuglog::utcTime(std::chrono::system_clock::now()), Mark::Event,
                              std::to_string(dropped) + " lines were not logged: the log file could not keep up");
    }
    writeOut(writer, text);
    {
      const std::lock_guard lock(mu_);
      // Counts items handled, even those skipped or not written after an error; otherwise flush
      // would wait out its bound for them.
      writtenItems_ = taken;
    }
    written_.notify_all();
    if (ending) return;
  }
}

void DebugLog::format(Entry& entry, const Hidden& hidden, std::string& text) {
  if (entry.mark == Mark::Input) {
    for (const std::string& option : hidden.options) entry.text = debuglog::hideOptionValue(entry.text, option);
  }
  // Done before appendLogLine escapes bytes, since a secret holding an escaped byte would no
  // longer match afterwards.
  hidden.secrets.redact(entry.text);
  const std::string time = debuglog::utcTime(entry.time);
  std::string_view lines = entry.text;
  if (entry.mark != Mark::Output) {
    debuglog::appendLogLine(text, time, entry.mark, lines);
    return;
  }
  // A batch of output lines is logged line by line.
  while (!lines.empty()) {
    const auto feed = lines.find('\n');
    const auto length = feed == std::string_view::npos ? lines.size() : feed;
    debuglog::appendLogLine(text, time, entry.mark, lines.substr(0, length));
    lines.remove_prefix(std::min(lines.size(), length + 1));
  }
}

void DebugLog::changeFile(Writer& writer, const FileChange& change) {
  writer.file.reset();  // closed before the next is opened
  // Set before the open, so that stop compares the right number if the open fails.
  writer.generation = change.generation;
  if (change.path.empty()) return;
  auto opened = debuglog::LogFile::open(change.path, limits_.fileBytes);
  if (!opened) return stop(writer, opened.error());
  writer.file = std::move(*opened);
}

void DebugLog::writeOut(Writer& writer, std::string& text) {
  if (text.empty() || !writer.file) {
    text.clear();
    return;
  }
  const auto written = writer.file->write(text);
  text.clear();
  if (!written) stop(writer, written.error());
}

void DebugLog::stop(Writer& writer, const platform::FileError& error) {
  // Without a file, run skips entries until a later FileChange opens one.
  writer.file.reset();
  {
    const std::lock_guard lock(mu_);
    // A file set since then stays on; this one's failure is still said.
    if (generation_ == writer.generation) on_ = false;
  }
  // Called without mu_: when a newer file keeps on_ true, this line can come back through the tap
  // to append, which locks mu_.
  if (report_ != nullptr) output::writeLine(*report_, logFileErrorLine(error.text));
}

std::string logFileErrorLine(std::string_view reason) {
  return "info string Quorvik: cannot write the log file: " + output::lineText(reason);
}

void hideEverywhere(DebugLog& log, std::string_view key) {
  log.hide(key);
  output::hideKey(key);
}

}  // namespace engine
