// The service's HTTP protocol: requests to base URL + path, Bearer-authorised.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/search/engine.h"
#include "engine/service/records.h"
#include "platform/cancel_signal.h"
#include "platform/http.h"

namespace engine::service {

// The position and the number of lines in force, the part of an analysis
// request that both search modes send.
AnalysisRequest positionRequest(Engine& engine);
// The same, from settings already read.
AnalysisRequest positionRequest(const Engine::RequestSettings& settings);

// Sends a request accepting JSON and reads the whole reply, bounded by `signal`.
// A reply cut short after its status arrived is returned as it stands. The
// request and how it went are logged.
platform::HttpResult<platform::HttpReply> request(Engine& engine, const platform::SignalPtr& signal,
                                                  std::string_view path, const std::string* jsonBody);
// The same with the base URL and the key of `settings`, read before: the
// caller knows which key the reply is for.
platform::HttpResult<platform::HttpReply> request(Engine& engine, const Engine::RequestSettings& settings,
                                                  const platform::SignalPtr& signal, std::string_view path,
                                                  const std::string* jsonBody);

// POSTs `jsonBody` accepting an event stream and returns once the status has
// arrived, bounded by `signal`. The request is logged then, and how its
// stream ended once it ends or is closed.
platform::HttpResult<std::unique_ptr<platform::HttpStream>> openStream(Engine& engine,
                                                                       const platform::SignalPtr& signal,
                                                                       std::string_view path,
                                                                       const std::string& jsonBody);

}  // namespace engine::service
