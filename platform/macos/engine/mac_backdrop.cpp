// The backdrop window over the stand-in.
#include "platform/macos/engine/mac_backdrop.h"

#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/objects/object.h"
#include "engine/objects/object_handle.h"
#include "engine/script/predefined_names.h"
#include "platform/macos/engine/mac_screens.h"
#include "platform/macos/standin/window_standin.h"

namespace {

struct Backdrop {
    bool showing = false;
    KvColor color = {0, 0, 0};
    uint32_t window = 0;
};

Backdrop &State() {
    static Backdrop backdrop;
    return backdrop;
}

uint32_t Eight(uint16_t component) { return uint32_t(component) >> 8; }

void Fill() {
    Backdrop &backdrop = State();
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(backdrop.window);
    if (store == nullptr)
        return;
    uint32_t pixel = 0xFF000000 | Eight(backdrop.color.red) << 16 | Eight(backdrop.color.green) << 8 |
                     Eight(backdrop.color.blue);
    std::fill(store->getPixels(), store->getPixels() + size_t(store->getStride() / 4) * store->getHeight(), pixel);
    KvStandinWindowContentChanged(backdrop.window, KvGIntegerRectangle{0, 0, store->getWidth(), store->getHeight()});
}

} // namespace

void KvMacBackdropShow(void) {
    Backdrop &backdrop = State();
    if (backdrop.showing)
        return;
    backdrop.showing = true;
    KvRectangle viewport = KvPlatformGetScreenViewport(0);
    if (backdrop.window == 0) {
        backdrop.window = KvStandinWindowCreate(viewport);
        if (backdrop.window == 0) {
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
    Fill();
}

void KvMacBackdropHide(void) {
    Backdrop &backdrop = State();
    if (!backdrop.showing)
        return;
    backdrop.showing = false;
    KvStandinWindowSetVisible(backdrop.window, false);
}

void KvMacBackdropConfigure(const KvColor &color) {
    State().color = color;
    if (State().showing)
        Fill();
}

bool KvMacBackdropIsShowing(void) { return State().showing; }

uint32_t KvMacBackdropWindow(void) { return State().window; }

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
    backdrop = Backdrop{};
}
