/*
 * Declares low() alone; the headers its definition needs stay out.
 */
#pragma once

int low();
