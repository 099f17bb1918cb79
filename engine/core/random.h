// The engine's reproducible random numbers and the per-degree sine table the
// outline generator draws with.
#pragma once

#include <cstdint>

// The angle table and a seed from the system's random data (or the time and
// process id), stored in g_randomSeed.
void KvEngineInitTables();
// Restarts the sequence from g_randomSeed.
void KvRandomReseed();
// The next value of the 48-bit linear congruential sequence, in [0, 1).
double KvRandomNext();
// KvRandomNext() x n truncated: 0 .. n - 1, and 0 for 0.
uint32_t KvRandomInteger(uint32_t n);

// For whole degrees 0 .. 90: 32767 x sin(d) and 32767 less 32767 x cos(d),
// each product truncated toward zero.
int16_t KvAngleSine(uint32_t degree);
int16_t KvAngleVersine(uint32_t degree);
