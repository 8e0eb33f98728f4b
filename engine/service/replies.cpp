#include "engine/service/replies.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

#include "engine/base/json_decode.h"

namespace engine::service {

namespace {

JsonMembers scoreMembers(AnalysisScore& score) { return {{"type", &score.Type}, {"value", &score.Value}}; }

JsonMembers lineMembers(AnalysisLine& line) {
  return {{"depth", &line.Depth},
          {"multipv", &line.MultiPV},
          {"nodes", &line.Nodes},
          {"score", jsonRecord(line.Score, scoreMembers)},
          {"pv", &line.PV}};
}

JsonMembers balancesMembers(ApiBalances& balances) { return {{"total", &balances.Total}}; }

// The reply of "/api/engine/analyse" as it is decoded: its depth, of no
// use to the program, is read only to be checked, so that a reply whose
// depth is not an integer is refused.
struct ResultReply {
  ApiResult result;
  std::int64_t depth = 0;
};

JsonMembers resultMembers(ResultReply& reply) {
  ApiResult& result = reply.result;
  return {{"engine", &result.Answer.engine},
          {"bestmove", &result.Answer.bestMove},
          {"depth", &reply.depth},
          {"lines", jsonRecordList(result.Answer.lines, lineMembers)},
          {"charged", &result.Charged},
          {"balances", jsonRecord(result.Balances, balancesMembers)},
          {"message", &result.Message}};
}

JsonMembers balanceReplyMembers(BalanceReply& reply) {
  return {{"balances", jsonRecord(reply.Balances, balancesMembers)}};
}

JsonMembers eventMembers(StreamEvent& event) {
  return {{"type", &event.Type},
          {"line", jsonRecord(event.Line, lineMembers)},
          {"bestmove", &event.Bestmove},
          {"message", &event.Message}};
}

}  // namespace

DecodedResult decodeApiResult(std::string_view bytes) {
  ResultReply reply;
  DecodedResult decoded;
  decoded.error = decodeJson(bytes, reply, resultMembers);
  decoded.result = std::move(reply.result);
  return decoded;
}

DecodedBalance decodeBalanceReply(std::string_view bytes) {
  DecodedBalance decoded;
  decoded.error = decodeJson(bytes, decoded.reply, balanceReplyMembers);
  return decoded;
}

DecodedEvent decodeStreamEvent(std::string_view bytes) {
  DecodedEvent decoded;
  decoded.error = decodeJson(bytes, decoded.event, eventMembers);
  return decoded;
}

std::string encodeAnalysisRequest(const AnalysisRequest& request) {
  // nlohmann keeps an object's members in a std::map, so they come out in
  // ascending byte order of name.
  nlohmann::json body = {{"fen", request.fen}, {"multipv", request.multipv}};
  if (request.depth) body["depth"] = *request.depth;
  if (request.movetime) body["movetime"] = *request.movetime;
  if (request.nodes) body["nodes"] = *request.nodes;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace engine::service
