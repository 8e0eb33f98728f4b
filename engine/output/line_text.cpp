#include "engine/output/line_text.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/base/secret_redactor.h"
#include "engine/base/text.h"

namespace engine::output {

namespace {

// The keys hidden so far. A set is never changed once made: hideKey makes a
// new one, so that forming a line holds the lock only to take a pointer.
struct HiddenKeys {
  SecretRedactor replaced;        // those of kMinHiddenKeyBytes or more
  std::vector<std::string> all;   // no text is cut inside any of them
  std::size_t longest = 0;
};

struct KeyRegistry {
  std::mutex mu;
  std::shared_ptr<const HiddenKeys> keys;  // null until a key is hidden
};

// Never destroyed: lines are formed until the process ends.
KeyRegistry& keyRegistry() {
  static KeyRegistry* const registry = new KeyRegistry();
  return *registry;
}

std::shared_ptr<const HiddenKeys> hiddenKeys() {
  KeyRegistry& registry = keyRegistry();
  const std::lock_guard lock(registry.mu);
  return registry.keys;
}

// The start of the character that holds text[at], so that a cut there keeps
// the text UTF-8 whatever came in.
std::size_t characterStart(const std::string& text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Blanks `text` and keeps its first kMaxTextBytes bytes, less a character or
// a hidden key that the cut would split.
std::string blankAndCut(std::string_view text, const HiddenKeys* keys) {
  std::string out;
  // Blanking comes first, so the cut counts the bytes as they are written;
  // a key across the cut needs the bytes after it.
  appendBlanked(out, text, kMaxTextBytes + (keys ? keys->longest : 0));
  if (out.size() <= kMaxTextBytes) return out;
  std::size_t cut = characterStart(out, kMaxTextBytes);
  for (bool moved = keys != nullptr; moved;) {
    moved = false;
    for (const std::string& key : keys->all) {
      // The first place the key stands that ends after the cut.
      const auto at = out.find(key, cut >= key.size() ? cut - key.size() + 1 : 0);
      if (at < cut) {
        cut = characterStart(out, at);
        moved = true;
      }
    }
  }
  out.resize(cut);
  return out;
}

}  // namespace

void appendBlanked(std::string& out, std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  std::size_t run = 0;  // start of the bytes looked at but not yet appended
  while (i < text.size() && out.size() + (i - run) <= limit) {
    const std::size_t n = text::controlAt(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    out.push_back(' ');
    i += n;
    run = i;
  }
  out.append(text, run, i - run);
}

void hideKey(std::string_view key) {
  if (key.empty()) return;
  KeyRegistry& registry = keyRegistry();
  const std::lock_guard lock(registry.mu);
  auto keys = registry.keys ? std::make_shared<HiddenKeys>(*registry.keys) : std::make_shared<HiddenKeys>();
  if (std::find(keys->all.begin(), keys->all.end(), key) != keys->all.end()) return;
  keys->all.emplace_back(key);
  keys->longest = std::max(keys->longest, key.size());
  if (key.size() >= kMinHiddenKeyBytes) keys->replaced.hide(key);
  registry.keys = std::move(keys);
}

std::string lineText(std::string_view text) {
  const auto keys = hiddenKeys();
  if (!keys) return blankAndCut(text, nullptr);
  // Keys are replaced before the cut, so that none is cut in two.
  std::string hidden(text);
  keys->replaced.redact(hidden);
  return blankAndCut(hidden, keys.get());
}

bool passesOutputRules(std::string_view text) {
  if (text.size() > kMaxTextBytes) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (text::controlAt(text, i) > 0) return false;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t character = text::utf8SequenceAt(text, i);
    if (character == 0) return false;
    i += character;
  }
  return true;
}

std::string hideKeys(std::string_view text) {
  std::string hidden(text);
  if (const auto keys = hiddenKeys()) keys->replaced.redact(hidden);
  return hidden;
}

std::string assembledText(std::string_view text) {
  // Blanking never makes a text longer: a short one is never cut.
  return blankAndCut(text, text.size() > kMaxTextBytes ? hiddenKeys().get() : nullptr);
}

}  // namespace engine::output
