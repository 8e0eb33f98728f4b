// The analysis service's messages as the program holds them. Field names
// follow the JSON members; integers are signed 64-bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::service {

struct ApiScore {
  std::string Type;  // a UCI score type such as cp or mate
  std::int64_t Value = 0;
};

// One analysis line.
struct ApiLine {
  std::int64_t Depth = 0;
  std::int64_t MultiPV = 0;  // the line's rank
  std::int64_t Nodes = 0;
  ApiScore Score;
  std::vector<std::string> PV;  // UCI move texts
};

// The balance is text because the service sends it as a JSON string.
struct ApiBalances {
  std::string Total;
};

// The reply of "/api/engine/analyse".
struct ApiResult {
  std::string Engine;
  std::string BestMove;
  std::int64_t Depth = 0;
  std::vector<ApiLine> Lines;
  std::string Charged;
  ApiBalances Balances;
  std::string Message;
};

// The reply of "/api/engine/me".
struct BalanceReply {
  ApiBalances Balances;
};

// The payload of one event of "/api/engine/stream".
struct StreamEvent {
  std::string Type;      // "info", "error" or "final"
  ApiLine Line;          // of "info"
  std::string Bestmove;  // of "final"
  std::string Message;   // of "error"
};

// The body of an analysis request; absent limits are left out.
struct AnalysisRequest {
  std::string fen;
  std::int64_t multipv = 1;
  std::optional<std::int64_t> depth;
  std::optional<std::int64_t> movetime;
  std::optional<std::int64_t> nodes;
};

}  // namespace engine::service
