// Splits a byte stream into lines at "\n", dropping a "\r" before it, with a
// bound on the length of a line. Used for standard input and the event stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class LineSplitter {
 public:
  // A line holds at most this many bytes before its line feed ("\r" counted),
  // so that it fits with the line feed in one buffer of 1 MiB.
  static constexpr std::size_t kMaxLine = (1u << 20) - 1;

  void append(std::string_view bytes) { buffer_.append(bytes); }

  // The next complete line, without "\r\n" or "\n". Valid until the next call.
  // Nullopt when no complete line is buffered or the bound was passed.
  std::optional<std::string_view> next();

  // The text after the last line feed, handled as one more line when the
  // input ends; nullopt when there is none or it passed the bound.
  std::optional<std::string_view> rest();

  // True once a line has passed the bound; no further line is returned.
  bool overflowed() const { return overflowed_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;    // first byte of the current line
  std::size_t scanned_ = 0;  // bytes from start_ already searched for "\n"
  bool overflowed_ = false;
};

}  // namespace engine
