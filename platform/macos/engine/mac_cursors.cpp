// The display's cursors over the stand-in's: the engine's 29 cursor slots
// (each an image of that id in an open stack, else a standard kind), the
// cursors made from pictures, and the cursor of each window.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "engine/objects/stacks/stack.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/macos/engine/mac_system_values.h"
#include "platform/macos/standin/window_standin.h"

#include <new>
#include <vector>

// Owns one reference to the platform cursor, given back in freeCursor.
struct KvCursor {
    KvStandinCursor *standin;
};

namespace {

// The standard kinds of the slots: 1 hidden, 2 arrow, 3 watch, 4
// crosshair, 5 I-beam; slots 16 to 28 are the watch.
constexpr uint8_t kSlotKinds[16] = {1, 2, 2, 2, 2, 3, 3, 4, 2, 5, 2, 2, 2, 4, 3, 2};

// The table owns its cursors: resetCursors fills it and freeCursors empties it, so pointers taken
// from it are stale after either call.
KvCursor *s_slots[kKvStandardCursorCount] = {};

// The watch: 16 rows of 16 bits, leftmost pixel in the high bit; white
// where the mask is and the image is not, black where both are.
constexpr uint16_t kWatchImage[16] = {0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x0810, 0x1088, 0x1088, 0x1088,
                                      0x1388, 0x1008, 0x1008, 0x0810, 0x07E0, 0x07E0, 0x07E0, 0x07E0};
constexpr uint16_t kWatchMask[16] = {0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x0FF0, 0x1FF8, 0x1FF8, 0x1FF8,
                                     0x1FF8, 0x1FF8, 0x1FF8, 0x0FF0, 0x07E0, 0x07E0, 0x07E0, 0x07E0};

// Built once, on first use, and kept for the life of the process. Its hot spot is the centre, 8,8.
KvStandinCursor *WatchCursor() {
    static KvStandinCursor *watch = [] {
        uint32_t pixels[16 * 16];
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 16; x++) {
                // Column 5 tests bit 0x0400. In row 0 both tables have it, so the pixel is black;
                // in row 4 only the mask does, so it is white.
                uint16_t bit = uint16_t(0x8000u >> x);
                bool inside = (kWatchMask[y] & bit) != 0, black = (kWatchImage[y] & bit) != 0;
                pixels[y * 16 + x] = !inside ? 0 : black ? 0xFF000000 : 0xFFFFFFFF;
            }
        return KvStandinCursorCreateWithPicture(16, 16, pixels, 8, 8);
    }();
    return watch;
}

// Takes over the caller's reference: it passes to the new cursor, or is released when there is no
// memory for one.
KvCursor *Wrap(KvStandinCursor *standin) {
    if (standin == nullptr)
        return nullptr;
    KvCursor *cursor = new (std::nothrow) KvCursor{standin};
    if (cursor == nullptr)
        KvStandinCursorRelease(standin);
    return cursor;
}

KvCursor *StandardCursor(uint32_t kind) {
    switch (kind) {
    case 1:
        return Wrap(KvStandinCursorCreateStandard(kKvStandinCursorHidden));
    case 3:
        // The shared watch gets an extra reference for each wrapper, so freeing one slot does not
        // destroy it for the others.
        return Wrap(KvStandinCursorRetain(WatchCursor()));
    case 4:
        return Wrap(KvStandinCursorCreateStandard(kKvStandinCursorCrosshair));
    case 5:
        return Wrap(KvStandinCursorCreateStandard(kKvStandinCursorIBeam));
    default:
        return Wrap(KvStandinCursorCreateStandard(kKvStandinCursorArrow));
    }
}

// The lookup installed as g_standardCursorImage. An index outside the table gives null, and the
// cursor returned still belongs to the table.
KvCursor *SlotCursor(uint32_t index) { return index < kKvStandardCursorCount ? s_slots[index] : nullptr; }

} // namespace

// Rebuilds every slot and may be called again at any time: old cursors are freed as they are
// replaced. An image whose id equals the slot number wins over the standard kind.
void KvMacScreen::resetCursors() {
    // Done before any slot is freed, so that stacks do not hold on to cursors about to go away.
    // The stacks form a ring, so the walk ends on returning to the first one.
    if (g_dispatcher != nullptr)
        for (KvObject *stack = g_dispatcher->getStacks(); stack != nullptr;) {
            static_cast<KvStack *>(stack)->forgetStandardCursor();
            stack = static_cast<KvObject *>(stack->Next());
            if (stack == g_dispatcher->getStacks())
                break;
        }
    int32_t size = 0, support = 0;
    KvPlatformGetSystemProperty(kKvMacSystemValueMaximumCursorSize, kKvMacSystemValueInt, &size);
    KvPlatformGetSystemProperty(kKvMacSystemValueCursorSupport, kKvMacSystemValueInt, &support);
    // The support level is cumulative: 0 sets only black and white, 1 sets none of the three
    // flags, 2 adds colour, and 3 adds alpha as well.
    g_cursorCapabilities.maximumSize = uint32_t(size);
    g_cursorCapabilities.blackAndWhite = support == 0;
    g_cursorCapabilities.colour = support >= 2;
    g_cursorCapabilities.alpha = support >= 3;
    for (uint32_t index = 0; index < kKvStandardCursorCount; index++) {
        freeCursor(s_slots[index]);
        s_slots[index] = nullptr;
        KvObject *image = g_dispatcher != nullptr ? g_dispatcher->findObjectById(kKvObjectTypeImage, index) : nullptr;
        if (image != nullptr)
            s_slots[index] = static_cast<KvImage *>(image)->createCursor();
        // Also reached when an image was found but gave no cursor. Slot 7 falls back to kind 4,
        // the crosshair, and slot 20, past the table, to the watch.
        if (s_slots[index] == nullptr)
            s_slots[index] = StandardCursor(index < 16 ? kSlotKinds[index] : 3);
    }
    g_standardCursorImage = SlotCursor;
}

void KvMacScreen::freeCursors() {
    // Cleared before the cursors are freed, and only if the hook is still this table's, so another
    // lookup installed since is left alone.
    if (g_standardCursorImage == SlotCursor)
        g_standardCursorImage = nullptr;
    for (KvCursor *&slot : s_slots) {
        freeCursor(slot);
        slot = nullptr;
    }
}

// Repacks the picture without row padding and multiplies its colours by alpha before handing it
// over. An empty picture gives null.
KvCursor *KvMacScreen::createCursor(KvImageBitmap *image, int32_t hotspotX, int32_t hotspotY) {
    if (image == nullptr || image->width == 0 || image->height == 0)
        return nullptr;
    std::vector<uint32_t> pixels(size_t(image->width) * image->height);
    for (uint32_t y = 0; y < image->height; y++) {
        const uint32_t *row = image->data + size_t(y) * (image->stride / 4);
        for (uint32_t x = 0; x < image->width; x++) {
            uint32_t pixel = row[x];
            // Without transparency the high byte is ignored and the pixel counts as opaque, which
            // leaves its colours unchanged.
            uint32_t alpha = image->has_transparency ? pixel >> 24 : 0xFF;
            // Rounds to the nearest value: channel 255 at alpha 64 gives (16320 + 127) / 255 = 64.
            auto scaled = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
            pixels[size_t(y) * image->width + x] = alpha << 24 | scaled((pixel >> 16) & 0xFF) << 16 |
                                                   scaled((pixel >> 8) & 0xFF) << 8 | scaled(pixel & 0xFF);
        }
    }
    return Wrap(KvStandinCursorCreateWithPicture(image->width, image->height, pixels.data(), hotspotX, hotspotY));
}

// Accepting null lets resetCursors run over slots that were never filled.
void KvMacScreen::freeCursor(KvCursor *cursor) {
    if (cursor == nullptr)
        return;
    KvStandinCursorRelease(cursor->standin);
    delete cursor;
}

// The window is given the platform cursor, not the wrapper; a null cursor is passed on as null.
void KvMacScreen::setCursor(KvWindowId window, KvCursor *cursor) {
    KvStandinWindowSetCursor(uint32_t(window), cursor != nullptr ? cursor->standin : nullptr);
}
