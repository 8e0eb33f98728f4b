#include "engine/output.h"

#include <mutex>

#include "engine/service/records.h"
#include "platform/system.h"

#ifndef QUORVIK_VERSION
#error "QUORVIK_VERSION must be defined by the build"
#endif
#ifndef QUORVIK_DEFAULT_BASE_URL
#error "QUORVIK_DEFAULT_BASE_URL must be defined by the build"
#endif

namespace engine::output {

namespace {

// Keeps the pv of an info line within what chess programs take in one line.
constexpr std::size_t kMaxPvBytes = 900;

std::mutex writeMutex;

void appendLine(std::string& text, std::string_view line) {
  const std::size_t start = text.size();
  text.append(line);
  for (std::size_t i = start; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) text[i] = ' ';
  }
  text.push_back('\n');
}

void writeText(const std::string& text) {
  const std::lock_guard lock(writeMutex);
  platform::writeStdout(text);
}

}  // namespace

void writeLine(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  appendLine(text, line);
  writeText(text);
}

void LineBatch::add(std::string_view line) { appendLine(text_, line); }

void LineBatch::flush() {
  if (text_.empty()) return;
  writeText(text_);
  text_.clear();
}

void writeUciAnswer() {
  LineBatch answer;
  answer.add("id name Quorvik UCI " QUORVIK_VERSION);
  answer.add("id author Quorvik");
  answer.add("option name APIKey type string default ");
  answer.add("option name BaseURL type string default " QUORVIK_DEFAULT_BASE_URL);
  answer.add("option name MultiPV type spin default 1 min 1 max 5");
  answer.add("uciok");
  answer.flush();
}

std::string analysisLine(const service::ApiLine& line, std::chrono::nanoseconds elapsed) {
  std::string pv;
  for (std::size_t i = 0; i < line.PV.size(); ++i) {
    if (i > 0) pv.push_back(' ');
    pv += line.PV[i];
  }
  if (pv.size() > kMaxPvBytes) {
    // The cut may fall inside a move but never inside a character, so the
    // line stays UTF-8 whatever the service sent.
    std::size_t cut = kMaxPvBytes;
    while (cut > 0 && (static_cast<unsigned char>(pv[cut]) & 0xC0) == 0x80) --cut;
    pv.resize(cut);
  }
  // Whole milliseconds, as chess programs show the time of a line.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return "info depth " + std::to_string(line.Depth) + " multipv " + std::to_string(line.MultiPV) +
         " score " + line.Score.Type + ' ' + std::to_string(line.Score.Value) + " nodes " +
         std::to_string(line.Nodes) + " time " + std::to_string(ms < 0 ? 0 : ms) + " pv " + pv;
}

}  // namespace engine::output
