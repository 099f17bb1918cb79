// Cursors of the application stand-in: a standard shape, none (the pointer
// hidden), or a picture with a hot spot; reference counted. Each window
// shows the cursor set for it, the arrow when none, while the pointer is
// over it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

enum KvStandinCursorShape : uint32_t {
    kKvStandinCursorHidden,
    kKvStandinCursorArrow,
    kKvStandinCursorCrosshair,
    kKvStandinCursorIBeam,
    kKvStandinCursorPicture,
};

struct KvStandinCursor {
    uint32_t references = 1;
    KvStandinCursorShape shape = kKvStandinCursorArrow;
    // A picture's premultiplied 0xAARRGGBB pixels, row by row, and its hot
    // spot inside it.
    uint32_t width = 0, height = 0;
    uint32_t hotX = 0, hotY = 0;
    std::vector<uint32_t> pixels;
};

// None when out of memory.
KvStandinCursor *KvStandinCursorCreateStandard(KvStandinCursorShape shape);
// The hot spot is kept inside the picture; none for an empty picture.
KvStandinCursor *KvStandinCursorCreateWithPicture(uint32_t width, uint32_t height, const uint32_t *pixels,
                                                  int32_t hotX, int32_t hotY);
KvStandinCursor *KvStandinCursorRetain(KvStandinCursor *cursor);
void KvStandinCursorRelease(KvStandinCursor *cursor);
