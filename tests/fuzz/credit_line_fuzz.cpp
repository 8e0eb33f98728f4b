// The credit line's number rule: which balance texts are numbers, and how a
// number is written.
//
// Properties, against the C library's strtod: a text taken as a number
// (underscores between digits removed) is one that strtod reads whole, and
// the line shows strtod's value with two decimals as printf rounds it; a
// finite, in-range decimal text that strtod reads whole (no blanks, letters
// of inf or nan, or hexadecimal, where the rules differ) is taken as a
// number. Any other text is shown as a line carries an outside text
// (lineText: control characters blanked, cut at 900 bytes).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/output/line_text.h"
#include "engine/service/credit_lines.h"
#include "engine/service/float_text.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kPrefix = "info string Quorvik credits: ";

std::string withoutUnderscores(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

struct Strtod {
  bool readWhole = false;
  bool overflow = false;
  double value = 0;
};

Strtod readWithStrtod(const std::string& text) {
  Strtod read;
  char* end = nullptr;
  errno = 0;
  read.value = std::strtod(text.c_str(), &end);
  read.readWhole = !text.empty() && end == text.c_str() + text.size();
  read.overflow = errno == ERANGE && std::isinf(read.value);
  return read;
}

std::string twoDecimals(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  const int length = std::snprintf(nullptr, 0, "%.2f", value);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.2f", value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool plainDecimal(std::string_view text) {
  return text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view balance = fuzz::text(data, size);
  const std::string line = engine::service::creditLine(balance);
  fuzz::check(line.compare(0, kPrefix.size(), kPrefix) == 0, "the credit line starts with its prefix");
  const std::string_view shown = std::string_view(line).substr(kPrefix.size());
  fuzz::check(fuzz::hasNoControlCharacter(line), "the credit line holds no control character");
  fuzz::check(line.size() <= fuzz::kMaxLineBytes, "the credit line is a few kilobytes at most");

  // strtod stops at a zero byte, so such a text is compared no further.
  if (balance.find('\0') != std::string_view::npos) return 0;
  const auto number = engine::service::parseFloatText(balance);
  const Strtod read = readWithStrtod(withoutUnderscores(balance));
  if (number) {
    fuzz::check(read.readWhole && !read.overflow, "a number is one that strtod reads whole and in range");
    // Values too small for a double may come out as zero or as a subnormal.
    const bool tiny = std::fabs(read.value) < 1e-300 && std::fabs(*number) < 1e-300;
    const bool same = std::isnan(*number) ? std::isnan(read.value) : (*number == read.value || tiny);
    fuzz::check(same, "a number has the value strtod gives");
    fuzz::check(shown == twoDecimals(read.value), "a number is shown as printf rounds it");
  } else {
    fuzz::check(shown == (balance.empty() ? "unavailable" : engine::output::lineText(balance)),
                "a text that is no number is shown as an outside text");
    const bool comparable = balance.find('_') == std::string_view::npos && plainDecimal(balance);
    fuzz::check(!(comparable && read.readWhole && !read.overflow), "a decimal text that strtod reads whole is a number");
  }
  return 0;
}
