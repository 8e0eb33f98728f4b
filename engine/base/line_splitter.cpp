/*
 * Hands out buffered bytes line by line, as views into the buffer rather than copies. start_ marks
 * the first unread byte, and scanned_ counts the bytes after it known to hold no line feed, so a
 * long partial line is not searched again from its beginning. Passing the bound is final: both
 * methods then return nullopt.
 */
#include "engine/base/line_splitter.h"

#include <cstring>

namespace engine {

namespace {

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<std::string_view> LineSplitter::next() {
  if (overflowed_) return std::nullopt;
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Drop consumed lines once they make up half the buffer, so the cost of
    // moving the unread tail stays linear in the input.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t pending = buffer_.size() - start_;
  const char* begin = buffer_.data() + start_;
  const void* lf = std::memchr(begin + scanned_, '\n', pending - scanned_);
  if (lf == nullptr) {
    scanned_ = pending;
    if (pending > kMaxLine) overflowed_ = true;
    return std::nullopt;
  }
  const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
  // A long line may arrive complete, so the bound is tested here as well as on a partial line.
  if (length > kMaxLine) {
    overflowed_ = true;
    return std::nullopt;
  }
  // The line's bytes stay in the buffer for the returned view; a later call erases them.
  start_ += length + 1;
  scanned_ = 0;
  return withoutCarriageReturn(std::string_view(begin, length));
}

std::optional<std::string_view> LineSplitter::rest() {
  if (overflowed_) return std::nullopt;
  const std::size_t pending = buffer_.size() - start_;
  if (pending == 0) return std::nullopt;
  if (pending > kMaxLine) {
    overflowed_ = true;
    return std::nullopt;
  }
  std::string_view line(buffer_.data() + start_, pending);
  start_ = buffer_.size();
  scanned_ = 0;
  return withoutCarriageReturn(line);
}

}  // namespace engine

