/*
 * Forms the text of a log line: utcTime renders the time, and appendLogLine joins it to the mark
 * and the text, escaping what would break the line or its encoding. Both work only on their
 * arguments, so they need no lock.
 */
#include "engine/log/log_format.h"

#include <cstdio>

#include "engine/base/text.h"

namespace engine::debuglog {

namespace {

void appendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
    out.append(escape, 4);
  }
}

}  // namespace

std::string utcTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down rather than towards zero, so a time before 1970 still gives a positive clock: -1
  // ms becomes 23:59:59.999 of the day before.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

void appendLogLine(std::string& out, std::string_view time, Mark mark, std::string_view text) {
  out.reserve(out.size() + time.size() + text.size() + 4);
  out += time;
  out += ' ';
  out += static_cast<char>(mark);
  out += ' ';
  std::size_t run = 0;  // start of the bytes looked at but not yet appended
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain ASCII, the bulk of every line, is passed over a byte at a time.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    // Asked before the UTF-8 check, because a control character can itself be valid UTF-8.
    const std::size_t control = text::controlAt(text, i);
    const std::size_t character = control > 0 ? 0 : text::utf8SequenceAt(text, i);
    if (character > 0) {
      i += character;
      continue;
    }
    // For "ab", the byte FF and "c", this copies "ab", the escape \xFF follows, and run moves to
    // 3, so the append after the loop adds "c".
    out.append(text, run, i - run);
    const std::size_t length = control > 0 ? control : 1;
    appendEscaped(out, text.substr(i, length));
    i += length;
    run = i;
  }
  out.append(text, run, i - run);
  out += '\n';
}

}  // namespace engine::debuglog
