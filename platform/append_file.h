// A file that text is only ever appended to, as a log is kept: opened for
// appending (made if missing, never truncated), readable and renameable by
// others while it is open, and written in whole pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Why a file could not be opened, written or renamed: the system's own text.
struct FileError {
  std::string text;
};

class AppendFile {
 public:
  struct Open {
    std::unique_ptr<AppendFile> file;  // set when the file is open
    FileError error;                   // otherwise why it is not
  };

  // Opens `path` (UTF-8) for appending, making it if missing. Only a regular
  // file is kept open: a directory, a device or a pipe is refused, so that a
  // write never waits on a reader.
  static Open open(const std::string& path);

  virtual ~AppendFile() = default;
  // The bytes in the file, as it was opened plus what was appended since.
  virtual std::uint64_t size() const = 0;
  // Appends all of `bytes`, or says why it could not.
  virtual std::optional<FileError> append(std::string_view bytes) = 0;
};

// Renames `from` to `to`, replacing a file already at `to`, or says why it
// could not.
std::optional<FileError> replaceFile(const std::string& from, const std::string& to);

}  // namespace platform
