/*
 * Removes secrets from text in two ways: by where they stand, in a setoption line or a URL, and by
 * their value, wherever a held secret occurs. The two functions return a changed copy and keep
 * nothing, while SecretRedactor gathers secrets through hide and redact replaces them in place.
 */
#include "engine/log_redaction.h"

#include <algorithm>

#include "engine/settings.h"
#include "engine/text.h"

namespace engine::debuglog {

std::string hideKeyOption(std::string_view rawLine) {
  const std::string_view line = text::trim(rawLine);
  const auto words = text::words(line);
  if (words.empty() || !text::equalFold(words.front(), "setoption")) return std::string(rawLine);
  const auto parts = splitSetOption(line);
  if (!parts) return std::string(rawLine);
  const auto nameWords = text::words(parts->name);
  if (nameWords.empty() || !text::equalFold(nameWords.front(), "apikey")) return std::string(rawLine);
  const std::string_view optionName = nameWords.front();
  // Offsets in the trimmed line, which is a part of the line as read.
  const std::size_t lineAt = static_cast<std::size_t>(line.data() - rawLine.data());
  // The cut falls at the value only when the name is the single word; with more words in the name,
  // those may hold the key, so the cut falls right after the first.
  if (parts->valueAt != std::string_view::npos && parts->name.size() == optionName.size()) {
    return std::string(rawLine.substr(0, lineAt + parts->valueAt)) + std::string(kHidden);
  }
  const auto nameEnd = static_cast<std::size_t>(optionName.data() + optionName.size() - rawLine.data());
  if (nameEnd == lineAt + line.size()) return std::string(rawLine);  // the name alone: nothing to hide
  return std::string(rawLine.substr(0, nameEnd)) + " " + std::string(kHidden);
}

std::string hideUserinfo(std::string_view url) {
  const auto scheme = url.find("://");
  const std::size_t authorityAt = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto authorityEnd = url.find_first_of("/?#", authorityAt);
  const auto at = url.substr(authorityAt, authorityEnd - authorityAt).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authorityAt)) + std::string(kHidden) + std::string(url.substr(authorityAt + at));
}

void SecretRedactor::hide(std::string_view secret) {
  if (secret.empty() || std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
  // Keeps the longest first: replacing a shorter secret inside a longer one would leave the rest
  // of the longer one readable.
  const auto at = std::find_if(secrets_.begin(), secrets_.end(),
                               [&](const std::string& held) { return held.size() < secret.size(); });
  secrets_.emplace(at, secret);
}

void SecretRedactor::redact(std::string& text) const {
  for (const std::string& secret : secrets_) {
    // The search goes on after the inserted kHidden, so a secret that occurs within kHidden cannot
    // loop forever.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size())) {
      text.replace(at, secret.size(), kHidden);
    }
  }
}

}  // namespace engine::debuglog
