/*
 * Returns 3, the number of values listed, whatever those values are.
 */
#include "engine/low/low.h"

#include <vector>

#include "chess/chess.h"
#include "core/core.h"
#include "platform/platform.h"

int low() { return static_cast<int>(std::vector<int>{core(), platform(), chess()}.size()); }
