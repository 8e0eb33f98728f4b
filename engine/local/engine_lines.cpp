#include "engine/local/engine_lines.h"

#include <vector>

#include "engine/output/line_text.h"
#include "engine/base/text.h"

namespace engine::local {

namespace {

// One word of an engine line and where it starts, so that a text field can
// be passed on as it stands.
struct Word {
  std::string_view text;
  std::size_t at;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// UCI separates words by blanks and tabs.
std::vector<Word> wordsOf(std::string_view line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) words.push_back({line.substr(start, i - start), start});
  }
  return words;
}

bool isNumber(std::string_view word) { return text::parseInt64(word).has_value(); }

}  // namespace

bool isAnswer(std::string_view line, std::string_view answer) {
  const auto words = wordsOf(line);
  return words.size() == 1 && words.front().text == answer;
}

std::optional<std::int64_t> announcedMultiPV(std::string_view line) {
  const auto words = wordsOf(line);
  if (words.size() < 3 || words[0].text != "option" || words[1].text != "name") return std::nullopt;
  // The name runs up to the word "type".
  std::size_t i = 2;
  std::string name;
  for (; i < words.size() && words[i].text != "type"; ++i) {
    if (!name.empty()) name += ' ';
    name += words[i].text;
  }
  if (!text::equalFold(name, "multipv")) return std::nullopt;
  for (; i + 1 < words.size(); ++i) {
    if (words[i].text == "default") return text::parseInt64(words[i + 1].text).value_or(0);
  }
  return 0;
}

std::optional<RelayedInfo> relayInfo(std::string_view line, std::chrono::nanoseconds sinceGo) {
  const auto words = wordsOf(line);
  if (words.empty() || words.front().text != "info") return std::nullopt;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceGo).count();
  const std::string time = "time " + std::to_string(ms < 0 ? 0 : ms);

  RelayedInfo relayed;
  std::string out = "info";
  bool timed = false;
  const auto addTime = [&] {
    out += ' ' + time;
    timed = true;
  };
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i].text;
    if (word == "string") {
      // The rest of the line is the text, passed on as it stands.
      if (i > 1 && !timed) addTime();
      out += ' ';
      out += output::hideKeys(line.substr(words[i].at));
      break;
    }
    if (word == "time") {
      addTime();
      if (i + 1 < words.size() && isNumber(words[i + 1].text)) ++i;
      continue;
    }
    if (word == "multipv" && i + 1 < words.size()) relayed.multipv = text::parseInt64(words[i + 1].text).value_or(0);
    if (word == "pv") {
      if (!timed) addTime();
      if (i + 1 < words.size() && relayed.firstMove.empty()) relayed.firstMove = words[i + 1].text;
    }
    out += ' ';
    // A key never stands in a number, which is passed as it is, like the
    // moves, too short to hold one.
    out += isNumber(word) ? std::string(word) : output::hideKeys(word);
  }
  if (!timed && words.size() > 1 && words[1].text != "string") addTime();
  relayed.line = output::assembledText(out);
  return relayed;
}

std::optional<std::string> bestMoveOf(std::string_view line) {
  const auto words = wordsOf(line);
  if (words.empty() || words.front().text != "bestmove") return std::nullopt;
  return words.size() > 1 ? std::string(words[1].text) : std::string();
}

}  // namespace engine::local
