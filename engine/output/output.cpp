#include "engine/output/output.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/log/debug_log.h"
#include "engine/log/log_redaction.h"
#include "engine/service/credits_format.h"
#include "engine/service/records.h"
#include "engine/base/text.h"
#include "platform/system.h"

#ifndef QUORVIK_VERSION
#error "QUORVIK_VERSION must be defined by the build"
#endif
#ifndef QUORVIK_DEFAULT_BASE_URL
#error "QUORVIK_DEFAULT_BASE_URL must be defined by the build"
#endif

namespace engine::output {

namespace {

// Appends `text` with each control character as one blank, stopping once
// `out` holds more than `limit` bytes.
void appendBlanked(std::string& out, std::string_view text, std::size_t limit = std::string::npos) {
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

// The keys hidden so far. A set is never changed once made: hideKey makes a
// new one, so that forming a line holds the lock only to take a pointer.
struct HiddenKeys {
  debuglog::SecretRedactor replaced;  // those of kMinHiddenKeyBytes or more
  std::vector<std::string> all;       // no text is cut inside any of them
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

void appendLine(std::string& text, std::string_view line) {
  appendBlanked(text, line);
  text.push_back('\n');
}

}  // namespace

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

std::string moveText(std::string_view text) {
  // Blanking never makes a text longer: a short one is never cut.
  return blankAndCut(text, text.size() > kMaxTextBytes ? hiddenKeys().get() : nullptr);
}

std::string hideKeys(std::string_view text) {
  std::string hidden(text);
  if (const auto keys = hiddenKeys()) keys->replaced.redact(hidden);
  return hidden;
}

void StandardOutput::write(std::string_view lines) {
  const std::lock_guard lock(mu_);
  // Logged before it is written: a command the chess program sends once it
  // has read these lines is then logged after them.
  if (log_ != nullptr) log_->output(lines);
  platform::writeStdout(lines);
}

void writeLine(LineWriter& out, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  appendLine(text, line);
  out.write(text);
}

void LineBatch::add(std::string_view line) { appendLine(text_, line); }

void LineBatch::flush() {
  if (text_.empty()) return;
  out_.write(text_);
  text_.clear();
}

void writeUciAnswer(LineWriter& out) {
  // The announced defaults are fixed, whatever the environment or the
  // settings file set. New options go at the end, so that the lines before
  // stay as chess programs saw them.
  static constexpr const char* kOptions[] = {
      "option name APIKey type string default ",
      "option name BaseURL type string default " QUORVIK_DEFAULT_BASE_URL,
      "option name MultiPV type spin default 1 min 1 max 5",
      "option name LogFile type string default ",
      "option name FallbackEngine type string default ",
      "option name UseClock type check default false",
      "option name MoveOverhead type spin default 100 min 0 max 5000",
  };
  LineBatch answer(out);
  answer.add("id name Quorvik UCI " QUORVIK_VERSION);
  answer.add("id author Quorvik");
  for (const char* option : kOptions) answer.add(option);
  answer.add("uciok");
  answer.flush();
}

std::string analysisLine(const service::ApiLine& line, std::chrono::nanoseconds elapsed) {
  std::string pv;
  for (std::size_t i = 0; i < line.PV.size(); ++i) {
    if (i > 0) pv.push_back(' ');
    pv += line.PV[i];
  }
  // The cut may fall inside a move, but never inside a character.
  // Whole milliseconds, as chess programs show the time of a line.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return "info depth " + std::to_string(line.Depth) + " multipv " + std::to_string(line.MultiPV) +
         " score " + moveText(line.Score.Type) + ' ' + std::to_string(line.Score.Value) + " nodes " +
         std::to_string(line.Nodes) + " time " + std::to_string(ms < 0 ? 0 : ms) + " pv " + moveText(pv);
}

std::string errorLine(std::string_view message) { return "info string Quorvik error: " + lineText(message); }

std::string streamErrorLine(std::string_view message) { return "info string Quorvik stream: " + lineText(message); }

std::string chargeLine(std::string_view engineName, std::string_view charged) {
  return "info string " + lineText(engineName) + " \xC2\xB7 " + lineText(charged) + " credits";
}

std::string creditLine(std::string_view balance) {
  std::string line = "info string Quorvik credits: ";
  if (balance.empty()) return line + "unavailable";
  // A key that reads as a number is shown as no number.
  const std::string shown = hideKeys(balance);
  if (const auto amount = service::creditAmount(shown)) return line + *amount;
  return line + lineText(shown);
}

std::string bestmoveLine(std::string_view move) { return "bestmove " + moveText(move); }

std::string logFileErrorLine(std::string_view reason) {
  return "info string Quorvik: cannot write the log file: " + lineText(reason);
}

}  // namespace engine::output
