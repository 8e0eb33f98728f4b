/*
 * Declares one function and includes nothing, so including it adds no dependencies.
 */
#pragma once

int chess();
