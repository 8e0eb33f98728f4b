// Keeping the API key out of the debug log: the value of a setoption line
// for the key, and the text of every key the program has held, wherever it
// stands in a logged line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine::debuglog {

// What stands in a logged line for a hidden text.
constexpr std::string_view kHidden = "***";

// An input line as it is logged: a setoption line that names the API key
// (the words "name" and the key's name, in any letter case, parted by any
// white space the command loop knows) with what follows the key's name, or
// the word "value" after it, replaced by kHidden; any other line unchanged.
// Lines that the program takes no key from are hidden all the same: they
// may hold one.
std::string hideKeyOption(std::string_view line);

// A URL with the user name and password it may carry replaced by kHidden.
std::string hideUserinfo(std::string_view url);

class SecretRedactor {
 public:
  // Hides `secret` from now on; an empty text hides nothing.
  void hide(std::string_view secret);
  // Replaces every hidden text in `text` by kHidden, longer ones first, so
  // that no part of a longer key is left when a shorter one is inside it.
  void redact(std::string& text) const;

 private:
  std::vector<std::string> secrets_;  // longest first, each once
};

}  // namespace engine::debuglog
