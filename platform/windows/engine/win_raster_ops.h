// The engine's inks 0..15 as GDI raster operations (copy area).
#pragma once

#include <cstdint>

// SRCCOPY for an ink outside the table.
uint32_t KvWinRasterOpOfInk(uint32_t ink);
