#include "engine/output/line_writer.h"

#include "engine/output/line_text.h"
#include "platform/system.h"

namespace engine::output {

namespace {

void appendLine(std::string& text, std::string_view line) {
  appendBlanked(text, line);
  text.push_back('\n');
}

}  // namespace

void StandardOutput::write(std::string_view lines) {
  const std::lock_guard lock(mu_);
  // Tapped before it is written: a command the chess program sends once it
  // has read these lines is then logged after them.
  if (tap_ != nullptr) tap_->output(lines);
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

}  // namespace engine::output
