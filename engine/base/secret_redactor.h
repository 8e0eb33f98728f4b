// Hiding secrets in texts: every secret the program has held is replaced
// wherever it stands, by the output lines and by the debug log alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// What stands in a text for a hidden secret.
constexpr std::string_view kHidden = "***";

class SecretRedactor {
 public:
  // Hides `secret` from now on; an empty text hides nothing.
  void hide(std::string_view secret);
  // Replaces every hidden text in `text` by kHidden, longer ones first, so
  // that no part of a longer secret is left when a shorter one is inside it.
  void redact(std::string& text) const;

 private:
  std::vector<std::string> secrets_;  // longest first, each once
};

}  // namespace engine
