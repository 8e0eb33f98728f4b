// Decoding of the service's replies: the analysis result, the balance reply
// and a stream event, all from the same bytes.
//
// Properties: well-formed JSON is never reported as malformed (only a
// member of the wrong type, or a top level that is not an object, fails it);
// every decoded text is UTF-8, and every line formed from decoded texts is
// UTF-8, holds no control character and is a few kilobytes at most.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/output/lines.h"
#include "engine/search/info_lines.h"
#include "engine/service/credit_lines.h"
#include "engine/service/replies.h"
#include "fuzz_support.h"

namespace {

// Nesting deeper than 10000 levels is refused on purpose; it takes at least
// that many bytes.
constexpr std::size_t kShallowEnough = 10000;

// JSON as nlohmann reads it, less what nlohmann lets pass: a zero byte, which
// it takes for the end of the text, and a byte-order mark, which it skips.
bool isWellFormedJson(std::string_view bytes) {
  return bytes.size() < kShallowEnough && bytes.find('\0') == std::string_view::npos &&
         bytes.substr(0, 3) != "\xEF\xBB\xBF" && nlohmann::json::accept(bytes);
}

// The errors of a well-formed reply that does not fit the record: a wrong
// type, naming the member or the top level.
bool isTypeError(const std::optional<engine::JsonError>& error) {
  if (!error) return true;
  const std::string& text = error->text;
  return error->kind == engine::JsonError::Kind::WrongType &&
         (text.rfind("member \"", 0) == 0 || text == "the JSON value is not an object");
}

void checkLine(const engine::AnalysisLine& line) {
  fuzz::check(fuzz::isUtf8(line.Score.Type), "a decoded score type is UTF-8");
  for (const std::string& move : line.PV) fuzz::check(fuzz::isUtf8(move), "a decoded pv move is UTF-8");
  const std::string text = engine::infoLine(line, std::chrono::nanoseconds(0));
  fuzz::check(fuzz::isUtf8(text), "an analysis line is UTF-8");
  fuzz::check(fuzz::hasNoControlCharacter(text), "an analysis line holds no control character");
  fuzz::check(text.size() <= fuzz::kMaxLineBytes, "an analysis line is a few kilobytes at most");
}

// The lines formed from the texts of a reply.
void checkTextLines(const engine::service::ApiResult& r, const engine::service::StreamEvent& e) {
  using engine::output::bestmoveLine;
  using engine::output::errorLine;
  using engine::service::chargeLine;
  using engine::service::creditLine;
  for (const std::string& text : {errorLine(r.Message), errorLine(e.Message), chargeLine(r.Answer.engine, r.Charged),
                                  bestmoveLine(r.Answer.bestMove), bestmoveLine(e.Bestmove), creditLine(r.Balances.Total)}) {
    fuzz::check(fuzz::isUtf8(text), "a line of service texts is UTF-8");
    fuzz::check(fuzz::hasNoControlCharacter(text), "a line of service texts holds no control character");
    fuzz::check(text.size() <= fuzz::kMaxLineBytes, "a line of service texts is a few kilobytes at most");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  const bool wellFormed = isWellFormedJson(bytes);

  const auto result = engine::service::decodeApiResult(bytes);
  const auto balance = engine::service::decodeBalanceReply(bytes);
  const auto event = engine::service::decodeStreamEvent(bytes);
  if (wellFormed) {
    fuzz::check(isTypeError(result.error) && isTypeError(balance.error) && isTypeError(event.error),
                "well-formed JSON is never reported as malformed");
  }

  const auto& r = result.result;
  for (const std::string* text : {&r.Answer.engine, &r.Answer.bestMove, &r.Charged, &r.Balances.Total, &r.Message}) {
    fuzz::check(fuzz::isUtf8(*text), "a decoded result text is UTF-8");
  }
  for (const auto& line : r.Answer.lines) checkLine(line);
  fuzz::check(fuzz::isUtf8(balance.reply.Balances.Total), "a decoded balance is UTF-8");
  const auto& e = event.event;
  for (const std::string* text : {&e.Type, &e.Bestmove, &e.Message}) {
    fuzz::check(fuzz::isUtf8(*text), "a decoded event text is UTF-8");
  }
  checkLine(e.Line);
  checkTextLines(r, e);
  return 0;
}
