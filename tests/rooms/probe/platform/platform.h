/*
 * Declares platform() without passing core.h on to those who include it.
 */
#pragma once

int platform();
