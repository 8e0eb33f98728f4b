#include "engine/output.h"

#include "engine/debug_log.h"
#include "engine/service/credits_format.h"
#include "engine/service/records.h"
#include "engine/text.h"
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

// Keeps the first `max` bytes of `text`, less the start of a character that
// would be cut, so the text stays UTF-8 whatever came in.
void cutAtCharacter(std::string& text, std::size_t max) {
  if (text.size() <= max) return;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

void appendLine(std::string& text, std::string_view line) {
  appendBlanked(text, line);
  text.push_back('\n');
}

}  // namespace

std::string lineText(std::string_view text) {
  std::string out;
  // Blanking comes first, so the cut counts the bytes as they are written.
  appendBlanked(out, text, kMaxTextBytes);
  cutAtCharacter(out, kMaxTextBytes);
  return out;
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
         " score " + lineText(line.Score.Type) + ' ' + std::to_string(line.Score.Value) + " nodes " +
         std::to_string(line.Nodes) + " time " + std::to_string(ms < 0 ? 0 : ms) + " pv " + lineText(pv);
}

std::string errorLine(std::string_view message) { return "info string Quorvik error: " + lineText(message); }

std::string streamErrorLine(std::string_view message) { return "info string Quorvik stream: " + lineText(message); }

std::string chargeLine(std::string_view engineName, std::string_view charged) {
  return "info string " + lineText(engineName) + " \xC2\xB7 " + lineText(charged) + " credits";
}

std::string creditLine(std::string_view balance) {
  std::string line = "info string Quorvik credits: ";
  if (balance.empty()) return line + "unavailable";
  if (const auto amount = service::creditAmount(balance)) return line + *amount;
  return line + lineText(balance);
}

std::string bestmoveLine(std::string_view move) { return "bestmove " + lineText(move); }

std::string logFileErrorLine(std::string_view reason) {
  return "info string Quorvik: cannot write the log file: " + lineText(reason);
}

}  // namespace engine::output
