#include "engine/core/engine_globals.h"

bool g_grid = true;
uint16_t g_gridSize = 4;

int32_t g_randomSeed = 0;
