#include "engine/service/request.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "engine/service/request_log.h"

namespace engine::service {

namespace {

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string_view methodFor(const std::string* jsonBody) { return jsonBody ? "POST" : "GET"; }

std::chrono::milliseconds since(platform::Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::Clock::now() - start);
}

// A stream that logs how it ended, and the bytes it brought, once: when its
// body ends or fails, or when it is closed before that.
class LoggedStream final : public platform::HttpStream {
 public:
  LoggedStream(std::unique_ptr<platform::HttpStream> stream, DebugLog& log, std::string_view path,
               platform::Clock::time_point start)
      : stream_(std::move(stream)), log_(log), path_(path), start_(start) {}
  LoggedStream(const LoggedStream&) = delete;
  LoggedStream& operator=(const LoggedStream&) = delete;
  ~LoggedStream() override { logEnd({std::nullopt, true}); }

  long status() const override { return stream_->status(); }
  std::optional<bool> connectionReused() const override { return stream_->connectionReused(); }

  Read read(std::string& out, platform::HttpError& error) override {
    const std::size_t before = out.size();
    const Read result = stream_->read(out, error);
    bytes_ += out.size() - before;
    if (result == Read::End) logEnd({std::nullopt, false});
    if (result == Read::Failed) logEnd({error, false});
    return result;
  }

 private:
  void logEnd(StreamEnding ending) {
    if (std::exchange(ended_, true)) return;
    ending.bytes = bytes_;
    log_.event(streamEndLogText({"POST", path_, since(start_)}, ending));
  }

  std::unique_ptr<platform::HttpStream> stream_;
  DebugLog& log_;
  const std::string path_;
  const platform::Clock::time_point start_;
  std::size_t bytes_ = 0;
  bool ended_ = false;
};

// Builds the HTTP request to the service at `access`: with a body a JSON
// POST, else a GET. A base URL holding a query or a fragment, or a key
// holding a control character, is refused before anything is sent.
platform::HttpResult<platform::HttpRequest> prepareRequest(const ServiceAccess& access, std::string_view path,
                                                           std::string_view accept, const std::string* jsonBody) {
  using platform::HttpError;
  const std::string& base = access.base;
  const std::string& key = access.key;
  // The path is joined to the base URL as text: behind a query or a fragment
  // it would land inside them, and every request would go to the wrong place.
  if (base.find_first_of("?#") != std::string::npos) {
    return HttpError{HttpError::Kind::Refused, "the base URL must not contain a query (?) or a fragment (#)"};
  }
  // A line break in the key would let it write headers of its own.
  if (hasControlCharacter(key)) return HttpError{HttpError::Kind::Refused, "the API key contains a control character"};
  platform::HttpRequest http;
  http.method = methodFor(jsonBody);
  http.url = base;
  http.url += path;
  http.headers = {{"Authorization", "Bearer " + key}, {"Accept", std::string(accept)}};
  if (jsonBody) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = *jsonBody;
  }
  return http;
}

}  // namespace

AnalysisRequest positionRequest(const SearchReading& reading) {
  AnalysisRequest request;
  request.multipv = reading.lines;
  // The service is sent the current position only.
  request.fen = reading.game->position.fen();
  return request;
}

platform::HttpResult<platform::HttpReply> request(const ServiceAccess& access, const platform::SignalPtr& signal,
                                                  std::string_view path, const std::string* jsonBody, DebugLog& log) {
  const auto start = platform::Clock::now();
  auto reply = [&]() -> platform::HttpResult<platform::HttpReply> {
    const auto prepared = prepareRequest(access, path, "application/json", jsonBody);
    if (!prepared) return prepared.error();
    return platform::httpFetch(*prepared, signal);
  }();
  log.event(fetchLogText({methodFor(jsonBody), path, since(start)}, reply));
  return reply;
}

platform::HttpResult<std::unique_ptr<platform::HttpStream>> openStream(const ServiceAccess& access,
                                                                       const platform::SignalPtr& signal,
                                                                       std::string_view path,
                                                                       const std::string& jsonBody, DebugLog& log) {
  const auto start = platform::Clock::now();
  auto opened = [&]() -> platform::HttpResult<std::unique_ptr<platform::HttpStream>> {
    const auto prepared = prepareRequest(access, path, "text/event-stream", &jsonBody);
    if (!prepared) return prepared.error();
    return platform::httpOpenStream(*prepared, signal);
  }();
  log.event(streamOpenLogText({"POST", path, since(start)}, opened));
  if (!opened) return opened;
  return std::unique_ptr<platform::HttpStream>(std::make_unique<LoggedStream>(std::move(*opened), log, path, start));
}

}  // namespace engine::service
