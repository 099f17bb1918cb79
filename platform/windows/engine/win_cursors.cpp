// halvex-win's cursors: the engine's 29 standard slots (an image of that
// id in an open stack, else a system cursor), icon cursors made from
// pictures, and the cursor a window shows.
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "engine/objects/stacks/stack.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_locale.h"

struct KvCursor {
    // 0 none, 1 a system cursor by id, 2 an icon cursor owned here.
    uint8_t kind;
    // Used by kind 1 only; the handle is used by kind 2 only and is null for the others.
    uintptr_t id;
    HCURSOR handle;
};

namespace {

// The slots own their cursors: resetCursors replaces them and freeStandardCursors empties them. An
// entry is null before the first reset or after a failed allocation.
KvCursor *s_slots[kKvStandardCursorCount] = {};

// The system cursor of each standard slot; 0 for none.
uintptr_t SystemCursorOf(uint32_t slot) {
    switch (slot) {
    case 0: return 0;
    case 6:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23: return IDC_WAIT;
    case 7:
    case 13: return IDC_CROSS;
    case 9: return IDC_IBEAM;
    case 15: return IDC_HELP;
    case 27:
    case 28: return IDC_SIZE;
    default: return IDC_ARROW;
    }
}

// The lookup handed to the engine through g_standardCursorImage; an index past the last slot gives
// null.
KvCursor *SlotCursor(uint32_t index) { return index < kKvStandardCursorCount ? s_slots[index] : nullptr; }

// The minor number counts only when the major ones are equal, so 6.0 passes a test for 5.1.
bool VersionAtLeast(DWORD major, DWORD minor) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) &&
           (version.dwMajorVersion > major || (version.dwMajorVersion == major && version.dwMinorVersion >= minor));
}

} // namespace

void KvWinScreen::resetCursors() {
    // The stacks form a ring, so the walk ends on coming back to the first. They are told before
    // the loop below frees the old cursors.
    if (g_dispatcher != nullptr)
        for (KvObject *stack = g_dispatcher->getStacks(); stack != nullptr;) {
            static_cast<KvStack *>(stack)->forgetStandardCursor();
            stack = static_cast<KvObject *>(stack->Next());
            if (stack == g_dispatcher->getStacks())
                break;
        }
    if (VersionAtLeast(5, 1)) {
        HDC screen = GetDC(nullptr);
        g_cursorCapabilities.maximumSize = 128;
        g_cursorCapabilities.alpha = screen != nullptr && GetDeviceCaps(screen, BITSPIXEL) >= 24;
        if (screen != nullptr)
            ReleaseDC(nullptr, screen);
    } else {
        g_cursorCapabilities.maximumSize = uint32_t(GetSystemMetrics(SM_CXCURSOR));
        g_cursorCapabilities.alpha = false;
    }
    bool colour = VersionAtLeast(5, 0);
    g_cursorCapabilities.colour = colour;
    g_cursorCapabilities.blackAndWhite = !colour;
    for (uint32_t index = 0; index < kKvStandardCursorCount; index++) {
        // The old cursor goes first, as the slot holds the only pointer kept here. On the first
        // reset the slot is null, which freeCursor accepts.
        freeCursor(s_slots[index]);
        s_slots[index] = nullptr;
        KvObject *image = g_dispatcher != nullptr ? g_dispatcher->findObjectById(kKvObjectTypeImage, index) : nullptr;
        if (image != nullptr)
            s_slots[index] = static_cast<KvImage *>(image)->createCursor();
        // Reached when no image has this id or the image gave no cursor. Slot 0 then gets kind 0,
        // which shows no pointer.
        if (s_slots[index] == nullptr) {
            uintptr_t id = SystemCursorOf(index);
            s_slots[index] = new (std::nothrow) KvCursor{uint8_t(id == 0 ? 0 : 1), id, nullptr};
        }
    }
    g_standardCursorImage = SlotCursor;
}

void KvWinScreen::freeStandardCursors() {
    // The lookup is withdrawn only if it is still this one, and before the slots are freed, so
    // that nobody finds a dying cursor through it.
    if (g_standardCursorImage == SlotCursor)
        g_standardCursorImage = nullptr;
    for (KvCursor *&slot : s_slots) {
        freeCursor(slot);
        slot = nullptr;
    }
}

// The window is ignored, since Windows sets one cursor at a time. A null cursor or one of kind 0
// hides the pointer.
void KvWinScreen::setCursor(KvWindowId, KvCursor *cursor) {
    if (cursor == nullptr || cursor->kind == 0)
        SetCursor(nullptr);
    else if (cursor->kind == 1)
        SetCursor(LoadCursorA(nullptr, cursor->id));
    else
        SetCursor(cursor->handle);
}

KvCursor *KvWinScreen::createCursor(KvImageBitmap *image, int32_t hotspotX, int32_t hotspotY) {
    if (image == nullptr || image->width == 0 || image->height == 0)
        return nullptr;
    // Negative hotspots become 0 before the cast; -1 would otherwise turn into 4294967295.
    HICON icon = KvWinIconFromRaster(*image, image->width, image->height, true, uint32_t(std::max(hotspotX, 0)),
                                     uint32_t(std::max(hotspotY, 0)));
    if (icon == nullptr)
        return nullptr;
    KvCursor *cursor = new (std::nothrow) KvCursor{2, 0, icon};
    // The new cursor would have owned the icon, so without it the icon must be destroyed here.
    if (cursor == nullptr)
        DestroyIcon(icon);
    return cursor;
}

void KvWinScreen::freeCursor(KvCursor *cursor) {
    if (cursor == nullptr)
        return;
    // Only icon cursors are owned. System cursors are shared and loaded afresh by setCursor, so
    // there is no handle to destroy for them.
    if (cursor->kind == 2)
        DestroyIcon(cursor->handle);
    delete cursor;
}
