// The event stream's framing and events: the input after its first byte is
// a reply body, fed to the line splitter in pieces whose size the first
// byte picks; each "data: " line is decoded as one event.
//
// Properties: the lines do not depend on where the body was cut into
// pieces, and they are the lines a plain split at "\n" gives (a "\r" before
// it dropped, the text after the last line feed one more line); an info
// event's analysis line is UTF-8 and holds no control character.
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/line_splitter.h"
#include "engine/search/info_lines.h"
#include "engine/service/replies.h"
#include "engine/base/text.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kDataPrefix = "data: ";

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Lines as the stream reader sees them, the body arriving in pieces of `piece`
// bytes; an overflow ends the list.
std::vector<std::string> splitInPieces(std::string_view body, std::size_t piece) {
  engine::LineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    splitter.append(body.substr(at, piece));
    while (const auto line = splitter.next()) lines.emplace_back(*line);
    if (splitter.overflowed()) return lines;
  }
  if (const auto last = splitter.rest()) lines.emplace_back(*last);
  return lines;
}

// The same split done plainly, for bodies that stay within the line bound.
std::vector<std::string> plainSplit(std::string_view body) {
  std::vector<std::string> lines;
  while (!body.empty()) {
    const std::size_t lf = body.find('\n');
    lines.emplace_back(withoutCarriageReturn(body.substr(0, lf)));
    body = lf == std::string_view::npos ? std::string_view() : body.substr(lf + 1);
  }
  return lines;
}

void handleLine(std::string_view rawLine) {
  const std::string_view line = engine::text::trim(rawLine);
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const auto decoded = engine::service::decodeStreamEvent(line.substr(kDataPrefix.size()));
  if (decoded.error || decoded.event.Type != "info") return;
  const std::string text = engine::infoLine(decoded.event.Line, std::chrono::nanoseconds(0));
  fuzz::check(fuzz::isUtf8(text), "an analysis line is UTF-8");
  fuzz::check(fuzz::hasNoControlCharacter(text), "an analysis line holds no control character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view body = fuzz::text(data + 1, size - 1);

  const auto lines = splitInPieces(body, piece);
  fuzz::check(lines == splitInPieces(body, body.size() + 1), "lines do not depend on how the body was cut");
  if (body.size() <= engine::LineSplitter::kMaxLine) {
    fuzz::check(lines == plainSplit(body), "lines are those of a plain split at line feeds");
  }
  for (const std::string& line : lines) handleLine(line);
  return 0;
}
