#pragma once
#include <cstdint>

// Waits of N ticks of 55 ms. Pauses blocks the window; Pauses2 lets window
// messages run before every test of the timer, so its caller must be guarded.
void Pauses(uint16_t n);
void Pauses2(uint16_t n);
