#include "engine/service/request.h"

#include <algorithm>

#include "engine/engine.h"

namespace engine::service {

namespace {

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

AnalysisRequest positionRequest(Engine& engine) {
  const auto settings = engine.requestSettings();
  AnalysisRequest request;
  request.multipv = settings.multiPV;
  request.fen = settings.game->fen();
  return request;
}

platform::HttpResult<platform::HttpRequest> prepareRequest(Engine& engine, std::string_view path,
                                                           std::string_view accept, const std::string* jsonBody) {
  using platform::HttpError;
  const auto settings = engine.requestSettings();
  const std::string& base = settings.base;
  const std::string& key = settings.key;
  // The path is joined to the base URL as text: behind a query or a fragment
  // it would land inside them, and every request would go to the wrong place.
  if (base.find_first_of("?#") != std::string::npos) {
    return HttpError{HttpError::Kind::Refused, "the base URL must not contain a query (?) or a fragment (#)"};
  }
  // A line break in the key would let it write headers of its own.
  if (hasControlCharacter(key)) return HttpError{HttpError::Kind::Refused, "the API key contains a control character"};
  platform::HttpRequest http;
  http.method = jsonBody ? "POST" : "GET";
  http.url = base;
  http.url += path;
  http.headers = {{"Authorization", "Bearer " + key}, {"Accept", std::string(accept)}};
  if (jsonBody) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = *jsonBody;
  }
  return http;
}

platform::HttpResult<platform::HttpReply> request(Engine& engine, const platform::SignalPtr& signal,
                                                  std::string_view path, const std::string* jsonBody) {
  const auto prepared = prepareRequest(engine, path, "application/json", jsonBody);
  if (!prepared) return prepared.error();
  return platform::httpFetch(*prepared, signal);
}

}  // namespace engine::service
