// A file that text is only ever appended to, as a log is kept: opened for
// appending (made if missing, never truncated), readable and renameable by
// others while it is open, and written in whole pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

// Why a file could not be opened, written or renamed: the system's own text.
struct FileError {
  std::string text;
};

template <typename Value>
using FileResult = core::Result<Value, FileError>;

// Which file a path or an open file is: one file under two names (hard
// links) is one file, and a file moved to another name stays the same file.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class AppendFile {
 public:
  // The open file, or why it is not open.
  using Open = FileResult<std::unique_ptr<AppendFile>>;

  // Opens `path` (UTF-8) for appending, making it if missing. Only a regular
  // file is kept open: a directory, a device or a pipe is refused, so that a
  // write never waits on a reader.
  static Open open(const std::string& path);

  // What the system says of the open file now.
  struct State {
    std::uint64_t size = 0;  // the bytes in it, whoever appended them
    FileIdentity identity;
  };

  virtual ~AppendFile() = default;
  virtual FileResult<State> state() const = 0;
  // Appends all of `bytes`, or says why it could not.
  virtual FileResult<core::Done> append(std::string_view bytes) = 0;
};

// The file `path` names now; nullopt when it names none, or none that can
// be looked at.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Renames `from` to `to`, replacing a file already at `to`, or says why it
// could not. Where both name the same file, the system may leave both names
// as they are and still report success.
FileResult<core::Done> replaceFile(const std::string& from, const std::string& to);

}  // namespace platform
