// Pictures as cursors and as the shapes of the brush, spray and eraser: the
// display cursor made within the display's cursor capabilities, the image
// cursors of "cursor" and "defaultcursor", and the paint tools' images.
#include <algorithm>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_palette.h"
#include "engine/media/image_pixels.h"
#include "engine/media/image_resample.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_memory.h"

// Indexed by ToolSlot: 0 brush, 1 spray, 2 eraser. An entry holds its own image reference and
// cursor, which are let go when the tool gets another picture or in KvImageFreePaintTools.
KvPaintToolImage g_paintToolImages[3] = {};
// A maximumSize of 0 means no size limit in createCursor.
KvCursorCapabilities g_cursorCapabilities;
// Indexed by entry minus kKvCursorImage, so kKvCursorDefaultImage has to be the value right after
// kKvCursorImage.
KvCursor *g_imageCursors[2] = {nullptr, nullptr};

namespace {

// Brush, spray, eraser.
int32_t ToolSlot(uint32_t code) {
    switch (code) {
    case kKvPaintToolBrush: return 0;
    case kKvPaintToolSpray: return 1;
    case kKvPaintToolEraser: return 2;
    default: return -1;
    }
}

// The pointer is cleared even when there is no screen to free it through, so a second call does
// nothing.
void FreeCursor(KvCursor *&x_cursor) {
    if (x_cursor != nullptr && g_screen != nullptr)
        g_screen->freeCursor(x_cursor);
    x_cursor = nullptr;
}

// Two colours for a display without colour cursors: black and white, or the
// picture's own best two.
bool ToTwoColours(KvImageBitmap *&x_bitmap, bool blackAndWhite) {
    KvImagePaletteColour fixed[2] = {{0, 0, 0}, {65535, 65535, 65535}};
    KvImagePaletteColour *palette = blackAndWhite ? fixed : nullptr;
    // The quantizer allocates its palette while the fixed one is on the stack, hence the test
    // before the delete below.
    if (!blackAndWhite && !KvImageBitmapQuantize(x_bitmap, 2, palette))
        return false;
    KvImageIndexedBitmap *indexed = nullptr;
    bool done = KvImageBitmapMapToPalette(x_bitmap, palette, 2, true, true, indexed);
    if (palette != fixed)
        KvMemoryDelete(palette);
    KvImageBitmap *expanded = nullptr;
    // x_bitmap is replaced on success alone; after a failure the caller still owns the bitmap it
    // passed in.
    done = done && KvImageIndexedBitmapToBitmap(indexed, expanded);
    KvImageIndexedBitmapFree(indexed);
    if (!done)
        return false;
    KvImageBitmapFree(x_bitmap);
    x_bitmap = expanded;
    return true;
}

} // namespace

KvCursor *KvImage::createCursor() {
    if (g_screen == nullptr)
        return nullptr;
    const KvCursorCapabilities &caps = g_cursorCapabilities;
    bool buffered = g_bufferHiddenImages;
    // Raised just for the open, copy and close, and put back before the early return, so a failed
    // copy leaves the global unchanged.
    g_bufferHiddenImages = true;
    openImage();
    KvImageBitmap *bitmap = nullptr;
    // Without both alpha and colour, the pixels come unpremultiplied, ready for the alpha
    // dithering and colour reduction below.
    bool copied = copyBitmap(caps.alpha && caps.colour, bitmap);
    closeImage();
    g_bufferHiddenImages = buffered;
    if (!copied)
        return nullptr;
    int32_t hotX = m_hotX, hotY = m_hotY;
    uint32_t larger = std::max(bitmap->width, bitmap->height);
    if (caps.maximumSize > 0 && larger > caps.maximumSize) {
        uint32_t m = caps.maximumSize;
        KvImageBitmap *small = nullptr;
        // The larger side becomes the maximum and the other keeps the proportion: 200 by 50 with a
        // maximum of 64 becomes 64 by 16. A very thin picture would round down to 0, so each side
        // is at least 1.
        uint32_t width = std::max<uint32_t>(uint32_t(uint64_t(bitmap->width) * m / larger), 1);
        uint32_t height = std::max<uint32_t>(uint32_t(uint64_t(bitmap->height) * m / larger), 1);
        if (!KvImageBitmapResample(bitmap, width, height, kKvImageFilterCursor, small)) {
            KvImageBitmapFree(bitmap);
            return nullptr;
        }
        KvImageBitmapFree(bitmap);
        bitmap = small;
        // The hot spot shrinks by the same ratio, so 100, 25 in that example becomes 32, 8.
        hotX = int32_t(int64_t(hotX) * m / larger);
        hotY = int32_t(int64_t(hotY) * m / larger);
    }
    if (bitmap->has_alpha && !caps.alpha)
        KvImageBitmapDitherAlpha(bitmap);
    if (!caps.colour && !ToTwoColours(bitmap, caps.blackAndWhite)) {
        KvImageBitmapFree(bitmap);
        return nullptr;
    }
    KvCursor *cursor = g_screen->createCursor(bitmap, hotX, hotY);
    KvImageBitmapFree(bitmap);
    return cursor;
}

void KvImage::installAsCursor(bool defaultCursor) {
    uint32_t entry = defaultCursor ? kKvCursorDefaultImage : kKvCursorImage;
    uint32_t &shown = defaultCursor ? g_scriptDefaultCursor : g_scriptCursor;
    // If the script cursor names the entry about to be freed, it is reset first so that it doesn't
    // go on pointing to it.
    if (shown == entry)
        shown = kKvCursorNone;
    KvCursor *&slot = g_imageCursors[entry - kKvCursorImage];
    FreeCursor(slot);
    slot = createCursor();
}

void KvImage::installPaintToolImage(uint32_t code) {
    int32_t index = ToolSlot(code);
    if (index < 0)
        return;
    KvGImageRef image = nullptr;
    // Fetched before the entry is touched: an empty image or a drawing leaves the tool's old
    // picture and cursor in place.
    if (!getFrameImage(image))
        return;
    KvPaintToolImage &tool = g_paintToolImages[index];
    KvGImageRelease(tool.image);
    tool.image = image;
    tool.hotX = m_hotX;
    tool.hotY = m_hotY;
    FreeCursor(tool.cursor);
    tool.cursor = createCursor();
}

void KvImageInstallDefaultPaintTools(void) {
    const struct {
        uint32_t code, id;
    } tools[] = {{kKvPaintToolBrush, 108}, {kKvPaintToolEraser, 102}, {kKvPaintToolSpray, 134}};
    for (const auto &tool : tools) {
        KvObject *found = g_dispatcher != nullptr ? g_dispatcher->findObjectById(kKvObjectTypeImage, tool.id) : nullptr;
        // An id that isn't found falls back to the image template.
        KvImage *image = KvImageCast(found != nullptr ? found : g_templates.image);
        if (image != nullptr)
            image->installPaintToolImage(tool.code);
    }
}

// Call this while g_screen still exists, as the cursors can't be freed without it. Entries are
// reset, so tools can be installed again later.
void KvImageFreePaintTools(void) {
    for (KvPaintToolImage &tool : g_paintToolImages) {
        KvGImageRelease(tool.image);
        FreeCursor(tool.cursor);
        tool = KvPaintToolImage{};
    }
    for (KvCursor *&cursor : g_imageCursors)
        FreeCursor(cursor);
    // An unfinished polygon or curve and the paint selection's holder.
    KvPaintStateFreePoints();
    KvObjectHandleClear(g_activeImage);
}
