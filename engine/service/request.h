// The service's HTTP protocol: requests to base URL + path, Bearer-authorised.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/service/records.h"
#include "platform/cancel_signal.h"
#include "platform/http.h"

namespace engine::service {

// The position and the number of lines in force, the part of an analysis
// request that both search modes send.
AnalysisRequest positionRequest(Engine& engine);
// The same, from settings already read.
AnalysisRequest positionRequest(const Engine::RequestSettings& settings);

// An HTTP request to the service built from the settings in force, or the
// reason it cannot be sent.
struct PreparedRequest {
  std::string error;
  platform::HttpRequest http;
};

// Reads `base` and `key` in one holding of the lock. With a body the request
// is a JSON POST, else a GET. A base URL holding a query or a fragment, or a
// key holding a control character, gives the reason instead of a request.
PreparedRequest prepareRequest(Engine& engine, std::string_view path, std::string_view accept,
                               const std::string* jsonBody);

// Either `error` is set (no reply), or `status` and `bytes` hold the reply.
struct Reply {
  std::string error;
  long status = 0;
  std::string bytes;
};

// Sends a request accepting JSON and reads the whole reply, bounded by `signal`.
// A reply cut short after its status arrived is returned as it stands.
Reply request(Engine& engine, const platform::SignalPtr& signal, std::string_view path,
              const std::string* jsonBody);

}  // namespace engine::service
