// Shared by the fuzz targets: the libFuzzer entry point, the input as text,
// and a check that stops the run when a property does not hold (a crash is
// what both libFuzzer and the replay test report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

// Whether `text` is well-formed UTF-8, as every output line must be.
bool isUtf8(std::string_view text);

// Whether `line` holds none of the characters at which some reader ends a
// line or a terminal acts: C0 controls, DEL, C1 controls, U+2028, U+2029.
bool hasNoControlCharacter(std::string_view line);

// The most bytes of a line formed from outside texts: a few kilobytes.
constexpr std::size_t kMaxLineBytes = 4096;

}  // namespace fuzz
