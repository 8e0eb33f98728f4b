/*
 * Adds one to the 1 from core() and so returns 2.
 */
#include "platform/platform.h"

#include <core/core.h>

int platform() { return core() + 1; }
