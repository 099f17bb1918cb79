// The backdrop window over the stand-in.
#include "platform/macos/engine/mac_backdrop.h"

#include <algorithm>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_screens.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// The one backdrop, shared by every function here. A window of 0 means none has been created, and
// an empty pattern means a plain fill; the pattern's width and height are non-zero only together
// with its pixels.
struct Backdrop {
    bool showing = false;
    KvColor color = {0, 0, 0};
    // The pattern's pixels over the colour, opaque; none without a pattern.
    std::vector<uint32_t> pattern;
    uint32_t patternWidth = 0, patternHeight = 0;
    uint32_t window = 0;
};

Backdrop &State() {
    static Backdrop backdrop;
    return backdrop;
}

// Keeps the high byte of a 16-bit component, so 0x80FF becomes 0x80.
uint32_t Eight(uint16_t component) { return uint32_t(component) >> 8; }

uint32_t ColorPixel(const KvColor &color) {
    return 0xFF000000 | Eight(color.red) << 16 | Eight(color.green) << 8 | Eight(color.blue);
}

// A straight-colour pixel over an opaque one.
uint32_t Over(uint32_t pixel, uint32_t below) {
    uint32_t alpha = pixel >> 24;
    uint32_t result = 0xFF000000;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t top = (pixel >> shift) & 0xFF, bottom = (below >> shift) & 0xFF;
        // Adding 127 before the division rounds to the nearest value: top 200 at alpha 128 over
        // bottom 0 gives (25600 + 127) / 255 = 100.
        result |= ((top * alpha + bottom * (255 - alpha) + 127) / 255) << shift;
    }
    return result;
}

// Repaints the whole backing store from the current state, then reports the full area as changed.
// Without a store it does nothing.
void Fill() {
    Backdrop &backdrop = State();
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(backdrop.window);
    if (store == nullptr)
        return;
    uint32_t *pixels = store->getPixels();
    // The stride is in bytes and the pixels are 32-bit words. The plain fill runs over whole
    // strides, so it writes any row padding too.
    size_t rowWords = store->getStride() / 4;
    if (backdrop.pattern.empty()) {
        std::fill(pixels, pixels + rowWords * store->getHeight(), ColorPixel(backdrop.color));
    } else {
        // Tiled from the top left corner.
        for (uint32_t y = 0; y < store->getHeight(); y++) {
            // The pattern is stored packed, so its width is also its row length. With a pattern 8
            // rows high, window row 19 takes pattern row 3.
            const uint32_t *source = backdrop.pattern.data() + size_t(y % backdrop.patternHeight) * backdrop.patternWidth;
            for (uint32_t x = 0; x < store->getWidth(); x++)
                pixels[y * rowWords + x] = source[x % backdrop.patternWidth];
        }
    }
    KvStandinWindowContentChanged(backdrop.window, KvGIntegerRectangle{0, 0, store->getWidth(), store->getHeight()});
}

} // namespace

// Creates the window on the first show and reuses it afterwards, fitting it to the main screen's
// viewport each time, since that may have changed while it was hidden.
void KvMacBackdropShow(void) {
    Backdrop &backdrop = State();
    if (backdrop.showing)
        return;
    backdrop.showing = true;
    KvRectangle viewport = KvPlatformGetScreenViewport(0);
    if (backdrop.window == 0) {
        backdrop.window = KvStandinWindowCreate(viewport);
        if (backdrop.window == 0) {
            // Undone so that a later call tries again instead of returning early at the check
            // above.
            backdrop.showing = false;
            return;
        }
        KvStandinWindowLook look;
        look.style = 0;
        look.titleBar = look.closeBox = look.minimiseBox = look.zoomBox = look.resizeBox = false;
        look.belowOthers = true;
        KvStandinWindowSetLook(backdrop.window, look);
    } else {
        KvStandinWindowSetContentFrame(backdrop.window, viewport);
    }
    KvStandinWindowSetVisible(backdrop.window, true);
    // Needed on every show, because a colour or pattern configured while hidden is only stored,
    // not painted.
    Fill();
}

void KvMacBackdropHide(void) {
    Backdrop &backdrop = State();
    if (!backdrop.showing)
        return;
    // The window, colour and pattern are kept for the next show.
    backdrop.showing = false;
    KvStandinWindowSetVisible(backdrop.window, false);
}

// Blends the pattern over the colour once, here, so Fill only copies pixels. The colour is baked
// into the stored pattern, so changing either one takes a new call with both.
void KvMacBackdropConfigure(const KvColor &color, const KvImageBitmap *pattern) {
    Backdrop &backdrop = State();
    backdrop.color = color;
    backdrop.pattern.clear();
    backdrop.patternWidth = backdrop.patternHeight = 0;
    // An unusable pattern leaves the stored one empty with zero sizes, and Fill then takes the
    // plain path and never divides by a zero size.
    if (pattern != nullptr && pattern->width > 0 && pattern->height > 0 && pattern->data != nullptr) {
        uint32_t below = ColorPixel(color);
        backdrop.pattern.reserve(size_t(pattern->width) * pattern->height);
        for (uint32_t y = 0; y < pattern->height; y++)
            for (uint32_t x = 0; x < pattern->width; x++)
                backdrop.pattern.push_back(Over(pattern->data[size_t(y) * (pattern->stride / 4) + x], below));
        backdrop.patternWidth = pattern->width;
        backdrop.patternHeight = pattern->height;
    }
    if (State().showing)
        Fill();
}

bool KvMacBackdropIsShowing(void) { return State().showing; }

uint32_t KvMacBackdropWindow(void) { return State().window; }

// Button 0 is sent as 1 and button 2 as 3; higher numbers are ignored. Without a default stack or
// a current card nothing is sent.
void KvMacBackdropMouse(uint32_t button, bool down) {
    if (button > 2)
        return;
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card != nullptr)
        KvObject::messageWithInteger(card, down ? g_mouseDownInBackdropName : g_mouseUpInBackdropName,
                                     int32_t(button) + 1);
}

void KvMacBackdropClose(void) {
    Backdrop &backdrop = State();
    KvStandinWindowDestroy(backdrop.window);
    // Back to the initial state: the next show creates a new window, and the colour is black with
    // no pattern until configured again.
    backdrop = Backdrop{};
}
