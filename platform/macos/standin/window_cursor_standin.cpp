// Reference-counted stand-in cursors.
#include "platform/macos/standin/window_cursor_standin.h"

#include <algorithm>
#include <new>

KvStandinCursor *KvStandinCursorCreateStandard(KvStandinCursorShape shape) {
    KvStandinCursor *cursor = new (std::nothrow) KvStandinCursor();
    if (cursor != nullptr)
        cursor->shape = shape;
    return cursor;
}

// Copies the pixels, so the caller's array need not outlive the call; it must hold width times
// height entries.
KvStandinCursor *KvStandinCursorCreateWithPicture(uint32_t width, uint32_t height, const uint32_t *pixels,
                                                  int32_t hotX, int32_t hotY) {
    if (width == 0 || height == 0 || pixels == nullptr)
        return nullptr;
    KvStandinCursor *cursor = new (std::nothrow) KvStandinCursor();
    if (cursor == nullptr)
        return nullptr;
    cursor->shape = kKvStandinCursorPicture;
    cursor->width = width;
    cursor->height = height;
    // Clamped in 64 bits, so a large unsigned width cannot turn negative: for width 16, hotX -3
    // becomes 0 and 20 becomes 15. The check for an empty picture keeps the upper bound at 0 or
    // more.
    cursor->hotX = uint32_t(std::clamp<int64_t>(hotX, 0, int64_t(width) - 1));
    cursor->hotY = uint32_t(std::clamp<int64_t>(hotY, 0, int64_t(height) - 1));
    cursor->pixels.assign(pixels, pixels + size_t(width) * height);
    return cursor;
}

KvStandinCursor *KvStandinCursorRetain(KvStandinCursor *cursor) {
    if (cursor != nullptr)
        cursor->references++;
    return cursor;
}

// A cursor starts with one reference, its creator's, so that one needs a release too.
void KvStandinCursorRelease(KvStandinCursor *cursor) {
    if (cursor != nullptr && --cursor->references == 0)
        delete cursor;
}
