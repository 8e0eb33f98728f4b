#include "engine/service/stream.h"

#include <string>
#include <string_view>
#include <utility>

#include "engine/base/line_splitter.h"
#include "engine/output/line_writer.h"
#include "engine/output/lines.h"
#include "engine/search/info_lines.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"
#include "engine/base/text.h"

namespace engine::service {

namespace {

constexpr std::string_view kDataPrefix = "data: ";

// Adds the lines an event calls for to `out`; an analysis line, handed to
// `analysis`, counts its time as `elapsed`.
void handleEvent(StreamedLines& analysis, BestMoveSink& best, std::string_view rawLine,
                 platform::Clock::duration elapsed, output::LineBatch& out) {
  const std::string_view line = text::trim(rawLine);
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const auto decoded = decodeStreamEvent(line.substr(kDataPrefix.size()));
  if (decoded.error) return;
  const StreamEvent& event = decoded.event;
  if (event.Type == "info") {
    analysis.add(event.Line, elapsed, out);
  } else if (event.Type == "error") {
    if (!event.Message.empty()) out.add(output::errorLine(event.Message));
  } else if (event.Type == "final") {
    if (!event.Bestmove.empty()) best.setBestMove(event.Bestmove);
  }
}

// Reads the body to its end and hands on each line. The lines of the events
// that arrived together are written together, with the time they arrived.
SearchEnd relayEvents(StreamedLines& analysis, const SearchWriters& to, platform::HttpStream& stream,
                      platform::Clock::time_point goRead) {
  LineSplitter lines;
  output::LineBatch out(to.out);
  std::string chunk;
  for (;;) {
    chunk.clear();
    platform::HttpError failure;
    const auto result = stream.read(chunk, failure);
    const auto elapsed = platform::Clock::now() - goRead;
    if (result == platform::HttpStream::Read::Data) {
      lines.append(chunk);
      while (const auto line = lines.next()) handleEvent(analysis, to.best, *line, elapsed, out);
      out.flush();
      if (lines.overflowed()) {
        return SearchEnd::failed(SearchFailure::Kind::Stream,
                                 "stream line longer than " + std::to_string(LineSplitter::kMaxLine) + " bytes");
      }
      continue;
    }
    // Whatever came after the last line feed still counts as a line.
    if (const auto line = lines.rest()) handleEvent(analysis, to.best, *line, elapsed, out);
    out.flush();
    if (result == platform::HttpStream::Read::End) return SearchEnd::endedByService();
    if (failure.cancelled()) return SearchEnd::stopped();
    return SearchEnd::failed(SearchFailure::Kind::Stream, std::move(failure.text));
  }
}

// Opens the stream of `order` under `signal` and relays it to its end.
SearchEnd relayStream(const SearchOrder& order, const platform::SignalPtr& signal, StreamedLines& analysis,
                      const SearchWriters& to, Balance& balance) {
  startCreditTicker(balance, to.out, signal);

  const std::string body = encodeAnalysisRequest(positionRequest(order.reading));

  auto opened = openStream(order.reading.service, signal, "/api/engine/stream", body, to.log);
  if (!opened) {
    // A request refused before it was sent is said even when the search was
    // stopped meanwhile; one that failed on the way, only if it was not.
    if (opened.error().kind != platform::HttpError::Kind::Refused && signal->fired()) return SearchEnd::stopped();
    return SearchEnd::failed(SearchFailure::Kind::Request, opened.error().text);
  }
  // Said even when the search was stopped meanwhile: the service refused it.
  platform::HttpStream& stream = **opened;
  if (stream.status() != 200) {
    const long status = stream.status();
    return SearchEnd::failed(SearchFailure::Kind::Reply, "HTTP " + std::to_string(status), status);
  }
  const SearchEnd end = relayEvents(analysis, to, stream, order.goRead);
  // A stop that came while the body ended or failed wins: nothing is said.
  return signal->fired() ? SearchEnd::stopped() : end;
}

}  // namespace

SearchEnd searchInfinite(const SearchOrder& order, StreamedLines& lines, const SearchWriters& to, Balance& balance) {
  // The stream and its credit ticker run under a signal of their own, so that
  // they end with the stream while the search goes on.
  const auto streaming = order.signal->child();
  const SearchEnd end = relayStream(order, streaming, lines, to, balance);
  streaming->fire();
  return end;
}

}  // namespace engine::service
