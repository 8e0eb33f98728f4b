#include "engine/service/stream.h"

#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/line_splitter.h"
#include "engine/output.h"
#include "engine/service/credits.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"
#include "engine/text.h"

namespace engine::service {

namespace {

constexpr std::string_view kDataPrefix = "data: ";

// Adds the lines an event calls for to `out`.
void handleEvent(Engine& engine, std::string_view rawLine, output::LineBatch& out) {
  const std::string_view line = text::trim(rawLine);
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const auto decoded = decodeStreamEvent(line.substr(kDataPrefix.size()));
  if (!decoded.error.empty()) return;
  const StreamEvent& event = decoded.event;
  if (event.Type == "info") {
    engine.emitLine(event.Line, out);
  } else if (event.Type == "error") {
    if (!event.Message.empty()) out.add(output::errorLine(event.Message));
  } else if (event.Type == "final") {
    if (!event.Bestmove.empty()) engine.setLastBest(event.Bestmove);
  }
}

// Reads the body to its end and hands on each line; the text of a reading
// error, empty when the body ended normally or the signal fired. The lines of
// the events that arrived together are written together.
std::string relayEvents(Engine& engine, platform::HttpStream& stream) {
  LineSplitter lines;
  output::LineBatch out;
  std::string chunk;
  std::string error;
  for (;;) {
    chunk.clear();
    const auto result = stream.read(chunk, error);
    if (result == platform::HttpStream::Read::Data) {
      lines.append(chunk);
      while (const auto line = lines.next()) handleEvent(engine, *line, out);
      out.flush();
      if (lines.overflowed()) return "stream line longer than " + std::to_string(LineSplitter::kMaxLine) + " bytes";
      continue;
    }
    // Whatever came after the last line feed still counts as a line.
    if (const auto line = lines.rest()) handleEvent(engine, *line, out);
    out.flush();
    return result == platform::HttpStream::Read::Error ? error : std::string();
  }
}

}  // namespace

void searchInfinite(Engine& engine, const platform::SignalPtr& signal) {
  startCreditTicker(engine, signal);

  const std::string body = encodeAnalysisRequest(positionRequest(engine));

  auto prepared = prepareRequest(engine, "/api/engine/stream", "text/event-stream", &body);
  if (!prepared.error.empty()) {
    output::writeLine(output::errorLine(prepared.error));
    return;
  }
  auto opened = platform::httpOpenStream(prepared.http, signal);
  if (!opened.error.empty()) {
    if (!signal->fired()) output::writeLine(output::errorLine(opened.error));
    return;
  }
  if (opened.stream->status() != 200) {
    output::writeLine(output::errorLine("HTTP " + std::to_string(opened.stream->status())));
    return;
  }
  const std::string error = relayEvents(engine, *opened.stream);
  if (!error.empty() && !signal->fired()) output::writeLine(output::streamErrorLine(error));
}

}  // namespace engine::service
