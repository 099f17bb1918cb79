#include "platform/windows/engine/win_raster_ops.h"

namespace {

// clear, srcAnd, srcAndReverse, srcCopy, notSrcAnd, noop, srcXor, srcOr,
// notSrcAndReverse, notSrcXor, reverse, srcOrReverse, notSrcCopy, notSrcOr,
// notSrcOrReverse, set.
const uint32_t kInkRasterOps[16] = {0x000042, 0x8800C6, 0x440328, 0xCC0020, 0x220326, 0xAA0029,
                                    0x660046, 0xEE0086, 0x1100A6, 0x990066, 0x550009, 0xDD0228,
                                    0x330008, 0xBB0226, 0x7700E6, 0xFF0062};

} // namespace

uint32_t KvWinRasterOpOfInk(uint32_t ink) { return ink < 16 ? kInkRasterOps[ink] : 0xCC0020; }
