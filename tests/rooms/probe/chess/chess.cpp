/*
 * Returns 5, the length of a string built at run time.
 */
#include "chess/chess.h"

#include <string>

int chess() { return static_cast<int>(std::string("chess").size()); }
