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

}  // namespace

void writeLine(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
  }
  text.push_back('\n');
  const std::lock_guard lock(writeMutex);
  platform::writeStdout(text);
}

void writeUciAnswer() {
  writeLine("id name Quorvik UCI " QUORVIK_VERSION);
  writeLine("id author Quorvik");
  writeLine("option name APIKey type string default ");
  writeLine("option name BaseURL type string default " QUORVIK_DEFAULT_BASE_URL);
  writeLine("option name MultiPV type spin default 1 min 1 max 5");
  writeLine("uciok");
}

std::string analysisLine(const service::ApiLine& line) {
  std::string pv;
  for (std::size_t i = 0; i < line.PV.size(); ++i) {
    if (i > 0) pv.push_back(' ');
    pv += line.PV[i];
  }
  if (pv.size() > kMaxPvBytes) pv.resize(kMaxPvBytes);
  return "info depth " + std::to_string(line.Depth) + " multipv " + std::to_string(line.MultiPV) +
         " score " + line.Score.Type + ' ' + std::to_string(line.Score.Value) + " nodes " +
         std::to_string(line.Nodes) + " pv " + pv;
}

}  // namespace engine::output
