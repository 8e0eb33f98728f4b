#include "engine/log/log_redaction.h"

#include "engine/base/text.h"

namespace engine::debuglog {

std::string hideOptionValue(std::string_view line, std::string_view option) {
  const auto words = text::words(line);
  if (words.empty() || !text::equalFold(words.front(), "setoption")) return std::string(line);
  // The words name and the option's, whatever white space stands around
  // them: the command loop takes a value from some of these lines only, but
  // any may hold one.
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (!text::equalFold(words[i], "name") || !text::equalFold(words[i + 1], option)) continue;
    std::size_t shown = i + 1;  // the last word logged
    if (shown + 1 < words.size() && text::equalFold(words[shown + 1], "value")) ++shown;
    if (shown + 1 == words.size()) return std::string(line);  // nothing after it to hide
    const auto shownEnd = static_cast<std::size_t>(words[shown].data() + words[shown].size() - line.data());
    return std::string(line.substr(0, shownEnd)) + " " + std::string(kHidden);
  }
  return std::string(line);
}

std::string hideUserinfo(std::string_view url) {
  const auto scheme = url.find("://");
  const std::size_t authorityAt = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto authorityEnd = url.find_first_of("/?#", authorityAt);
  const auto at = url.substr(authorityAt, authorityEnd - authorityAt).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authorityAt)) + std::string(kHidden) + std::string(url.substr(authorityAt + at));
}

}  // namespace engine::debuglog
