/*
 * Defines its constexpr function right here, so users need nothing to link.
 */
#pragma once

constexpr int core() { return 1; }
