// Reading the service's replies and writing its request body. Each reply is
// decoded into a fresh record beside its error, if any; a reply with a member
// of the wrong type keeps its other members (a "message" among them), a reply
// that is not well-formed JSON keeps none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/json_decode.h"
#include "engine/service/records.h"

namespace engine::service {

struct DecodedResult {
  ApiResult result;
  std::optional<JsonError> error;
};

struct DecodedBalance {
  BalanceReply reply;
  std::optional<JsonError> error;
};

struct DecodedEvent {
  StreamEvent event;
  std::optional<JsonError> error;
};

DecodedResult decodeApiResult(std::string_view bytes);
DecodedBalance decodeBalanceReply(std::string_view bytes);
DecodedEvent decodeStreamEvent(std::string_view bytes);

// The compact JSON object: members in ascending byte order of name, only
// those present.
std::string encodeAnalysisRequest(const AnalysisRequest& request);

}  // namespace engine::service
