// The debug log's file, kept to a bound: when the next line would take it
// past the bound, it is moved aside to the same path with ".1" added
// (replacing an older one) and a new file starts with that line. The bound
// counts the file's size as it is, so that programs logging to one file keep
// to it between them; the file written is always the one at the path, so
// that one whose file another has moved aside goes on in the new one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/append_file.h"

namespace engine::debuglog {

// The most bytes a log file holds: a long session's worth, small enough to
// send by mail.
constexpr std::uint64_t kMaxLogBytes = std::uint64_t{10} << 20;

class LogFile {
 public:
  // The open file, or why it is not open.
  using Open = platform::FileResult<std::unique_ptr<LogFile>>;

  // Opens `path` for appending, made if missing, never truncated.
  static Open open(const std::string& path, std::uint64_t bound = kMaxLogBytes);

  // Appends whole lines, each ending in a line feed, moving the file aside
  // whenever the next line would not fit. A line longer than the bound fills
  // a file of its own. A move aside that leaves the full file at the path
  // (where the name with ".1" is another name of it) is an error. After an
  // error nothing more is written.
  platform::FileResult<core::Done> write(std::string_view lines);

 private:
  LogFile(std::string path, std::uint64_t bound, std::unique_ptr<platform::AppendFile> file);
  // The state of the file at the path, opened (made if missing) when it is
  // not the one open: another program, or the user, moved or removed it.
  platform::FileResult<platform::AppendFile::State> followPath();
  platform::FileResult<core::Done> moveAside(const platform::FileIdentity& full);
  // Closes the file for good, and gives `error` back.
  platform::FileError fail(platform::FileError error);

  const std::string path_;
  const std::uint64_t bound_;
  std::unique_ptr<platform::AppendFile> file_;  // null after an error
};

}  // namespace engine::debuglog
