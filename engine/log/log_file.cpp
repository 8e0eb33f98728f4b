#include "engine/log/log_file.h"

#include <utility>

namespace engine::debuglog {

LogFile::LogFile(std::string path, std::uint64_t bound, std::unique_ptr<platform::AppendFile> file)
    : path_(std::move(path)), bound_(bound), file_(std::move(file)) {}

LogFile::Open LogFile::open(const std::string& path, std::uint64_t bound) {
  auto opened = platform::AppendFile::open(path);
  if (!opened) return opened.error();
  return std::unique_ptr<LogFile>(new LogFile(path, bound, std::move(*opened)));
}

platform::FileResult<core::Done> LogFile::write(std::string_view lines) {
  while (!lines.empty()) {
    if (!file_) return platform::FileError{"the log file was closed after an earlier error"};
    const auto state = followPath();
    if (!state) return state.error();
    const std::uint64_t size = state->size;
    const std::uint64_t room = size < bound_ ? bound_ - size : 0;
    std::size_t fits = lines.size();
    if (lines.size() > room) {
      // The whole lines that still fit; in an empty file, the first line
      // whatever its length, so that a long line cannot stop the log.
      const auto lastFeed = room == 0 ? std::string_view::npos : lines.rfind('\n', room - 1);
      fits = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
      if (fits == 0 && size == 0) {
        const auto feed = lines.find('\n');
        fits = feed == std::string_view::npos ? lines.size() : feed + 1;
      }
    }
    if (fits > 0) {
      if (const auto appended = file_->append(lines.substr(0, fits)); !appended) return fail(appended.error());
      lines.remove_prefix(fits);
    }
    if (!lines.empty()) {
      if (auto moved = moveAside(state->identity); !moved) return moved;
    }
  }
  return core::Done{};
}

platform::FileResult<platform::AppendFile::State> LogFile::followPath() {
  auto state = file_->state();
  if (!state) return fail(state.error());
  if (platform::fileIdentity(path_) == state->identity) return state;
  file_.reset();
  auto opened = platform::AppendFile::open(path_);
  if (!opened) return opened.error();
  file_ = std::move(*opened);
  state = file_->state();
  if (!state) return fail(state.error());
  return state;
}

platform::FileResult<core::Done> LogFile::moveAside(const platform::FileIdentity& full) {
  file_.reset();  // closed first: Windows renames an open file only if every opener allowed it
  const std::string aside = path_ + ".1";
  if (auto moved = platform::replaceFile(path_, aside); !moved) return moved;
  auto opened = platform::AppendFile::open(path_);
  if (!opened) return opened.error();
  file_ = std::move(*opened);
  // Renaming a file to another name of itself moves nothing: writing on
  // would move it again and again.
  if (const auto state = file_->state(); state && state->identity == full) {
    return fail({"it cannot be moved aside: " + aside + " is the same file"});
  }
  return core::Done{};
}

platform::FileError LogFile::fail(platform::FileError error) {
  file_.reset();
  return error;
}

}  // namespace engine::debuglog
