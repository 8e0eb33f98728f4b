/*
 * Declares high() without exposing that its definition relies on low().
 */
#pragma once

int high();
