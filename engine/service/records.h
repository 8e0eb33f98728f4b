// The analysis service's messages as the program holds them. Field names
// follow the JSON members; integers are signed 64-bit. Analysis lines and
// the answer of a fixed-budget search are the program's own records
// (engine/analysis/), which the service's replies fill as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/analysis_line.h"
#include "engine/analysis/fixed_answer.h"

namespace engine::service {

// The balance is text because the service sends it as a JSON string.
struct ApiBalances {
  std::string Total;
};

// The reply of "/api/engine/analyse".
struct ApiResult {
  FixedAnswer Answer;  // its engine, bestmove and lines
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
  AnalysisLine Line;          // of "info"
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
