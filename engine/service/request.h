// The service's HTTP protocol: requests to base URL + path, Bearer-authorised.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/log/debug_log.h"
#include "engine/search/search_order.h"
#include "engine/service/records.h"
#include "platform/cancel_signal.h"
#include "platform/http.h"

namespace engine::service {

// The position and the number of lines a search read, the part of an
// analysis request that both search modes send.
AnalysisRequest positionRequest(const SearchReading& reading);

// Sends a request to `access` accepting JSON and reads the whole reply,
// bounded by `signal`. A reply cut short after its status arrived is
// returned as it stands. The request and how it went are logged to `log`.
platform::HttpResult<platform::HttpReply> request(const ServiceAccess& access, const platform::SignalPtr& signal,
                                                  std::string_view path, const std::string* jsonBody, DebugLog& log);

// POSTs `jsonBody` to `access` accepting an event stream and returns once
// the status has arrived, bounded by `signal`. The request is logged then,
// and how its stream ended once it ends or is closed.
platform::HttpResult<std::unique_ptr<platform::HttpStream>> openStream(const ServiceAccess& access,
                                                                       const platform::SignalPtr& signal,
                                                                       std::string_view path,
                                                                       const std::string& jsonBody, DebugLog& log);

}  // namespace engine::service
