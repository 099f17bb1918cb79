// Engine-wide settings that scripts read and set as global properties.
#pragma once

#include <cstdint>

// The paint tools' grid: when on, coordinates snap to multiples of the size.
extern bool g_grid;
extern uint16_t g_gridSize;

// The randomSeed property; the random generator restarts from it.
extern int32_t g_randomSeed;
