/*
 * Adds one to the 3 that low() returns, giving 4.
 */
#include "engine/high/high.h"

#include "engine/low/low.h"

int high() { return low() + 1; }
