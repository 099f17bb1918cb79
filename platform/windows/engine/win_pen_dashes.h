// A dash list as a GDI pen's user style: rotated to start at the dash
// offset, with a 0-length dash first when the offset falls in a gap. A list
// that is empty or all zeros gives no style (a solid pen).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint32_t> KvWinPenDashes(uint32_t offset, const std::vector<uint32_t> &lengths);
