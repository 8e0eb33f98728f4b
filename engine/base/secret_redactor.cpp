/*
 * Keeps secrets in descending length and replaces them in that order.
 */
#include "engine/base/secret_redactor.h"

#include <algorithm>

namespace engine {

void SecretRedactor::hide(std::string_view secret) {
  if (secret.empty() || std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
  // The first shorter secret marks the place: a length of 7 goes between 9 and 5.
  const auto at = std::find_if(secrets_.begin(), secrets_.end(),
                               [&](const std::string& held) { return held.size() < secret.size(); });
  secrets_.emplace(at, secret);
}

void SecretRedactor::redact(std::string& text) const {
  for (const std::string& secret : secrets_) {
    // The search resumes behind the inserted mark, so a secret such as "*" cannot match inside it
    // endlessly.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size())) {
      text.replace(at, secret.size(), kHidden);
    }
  }
}

}  // namespace engine
