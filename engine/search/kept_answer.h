// What the analysis cache keeps of a search's answer: its texts as the
// search's lines showed them, so that a key, a control character or a text
// past the bound of outside texts never reaches the file and never comes
// back from it.
#pragma once

#include "engine/cache/cached_analysis.h"

namespace engine {

// `line` as the cache keeps it: its score type and its pv as its info line
// shows them (lineText: keys hidden, control characters blanked, at most 900
// bytes), the pv split again at its blanks.
cache::CachedLine keptLine(const cache::CachedLine& line);

}  // namespace engine
