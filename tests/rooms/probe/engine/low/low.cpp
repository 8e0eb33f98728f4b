#include "engine/low/low.h"

int low() { return 1; }
