/*
 * Answers platform requests with fixed values or does nothing, and keeps the bookkeeping that
 * derived devices share. Display queries run through getDisplays, which holds one file-level array
 * filled by the virtual fetchDisplays; the pixel scale and nearest display lookups read that
 * array. Mouse and click positions are stored in engine globals in stack coordinates and mapped
 * back to the window when queried. Modal breaks form a linked stack with the innermost loop in
 * front. The constructor starts the notification queue and resets the global colours, and the
 * destructor empties the lists before it shuts the queue down.
 */
#include "engine/core/screen.h"

#include <cstring>
#include <new>

#include "engine/core/colour_names.h"
#include "engine/core/engine_globals.h"
#include "engine/core/notification_queue.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/wait_loop.h"
#include "engine/services/printing/null_printer.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

KvScreen *g_screen = nullptr;

namespace {

// The display cache the engine keeps for the device.
KvDisplayInfo *s_displays = nullptr;
// Kept in step with s_displays: 0 whenever the array is dropped or could not be fetched.
uint32_t s_displayCount = 0;
// The flag the cached array was last requested with; refreshDisplays fetches with the same one.
bool s_displaysEffective = false;

// Order counts: the same displays listed in another order compare as different. Two empty lists
// are equal, and their null arrays are never read.
bool SameDisplays(const KvDisplayInfo *a, uint32_t aCount, const KvDisplayInfo *b, uint32_t bCount) {
    if (aCount != bCount)
        return false;
    for (uint32_t index = 0; index < aCount; index++) {
        const KvDisplayInfo &x = a[index];
        const KvDisplayInfo &y = b[index];
        if (x.index != y.index || x.pixelScale != y.pixelScale ||
            memcmp(&x.viewport, &y.viewport, sizeof(KvRectangle)) != 0 ||
            memcmp(&x.workarea, &y.workarea, sizeof(KvRectangle)) != 0)
            return false;
    }
    return true;
}

} // namespace

// A null clock selects the system time. The pen, brush, selection, hilite and accent colours are
// globals, so constructing any screen resets them.
KvScreen::KvScreen(KvScreenClock clock)
    : m_clock(clock != nullptr ? clock : KvSysGetCurrentTime), m_beepSound(nullptr), m_moves(nullptr),
      m_movesLocked(false), m_lockTime(0.0), m_runloopActions(nullptr), m_modalBreaks(nullptr),
      m_white{0xFFFF, 0xFFFF, 0xFFFF}, m_black{0, 0, 0}, m_gray{0x8080, 0x8080, 0x8080},
      m_lightGray{0xC0C0, 0xC0C0, 0xC0C0}, m_redShift(16), m_greenShift(8), m_blueShift(0), m_abortKeyUnwatched(false) {
    // m_beepSound is null before this call, and getBeepSound copes with a null one by answering
    // the empty string.
    KvStringCreateWithCString("system", m_beepSound);
    g_penColor = m_black;
    g_selectionHandleColor = m_black;
    g_brushColor = m_white;
    g_hiliteColor = {0, 0, 0x8080};
    g_accentColor = {0, 0, 0x8080};
    KvNotifyInitialize();
}

KvScreen::~KvScreen() {
    // Each pass unlinks the head through m_moves and deletes it, so the loop ends when the list is
    // empty.
    while (m_moves != nullptr)
        delete KvDLListRemove(m_moves, m_moves);
    m_messages.clear();
    while (m_modalBreaks != nullptr)
        popModalBreak();
    while (m_runloopActions != nullptr) {
        // An action may hold several references; setting the count to one lets a single removal
        // drop it, however often it was added.
        m_runloopActions->references = 1;
        removeRunloopAction(m_runloopActions);
    }
    // Pairs with KvNotifyInitialize in the constructor.
    KvNotifyFinalize();
    KvValueRelease(m_beepSound);
}

double KvScreen::currentTime() const {
    return m_clock();
}

bool KvScreen::setBeepSound(KvStringRef sound) {
    if (sound == nullptr || (!KvStringIsEqualToCString(sound, "internal", kKvCompareCaseless) &&
                             !KvStringIsEqualToCString(sound, "system", kKvCompareCaseless)))
        return false;
    KvStringRef old = m_beepSound;
    // The new string is retained before the old one is released, so setting the string already
    // held cannot free it in between. The caller's spelling is kept, so "System" is stored as
    // given.
    m_beepSound = static_cast<KvStringRef>(KvValueRetain(sound));
    KvValueRelease(old);
    return true;
}

bool KvScreen::getBeepSound(KvStringRef &r_sound) {
    r_sound = static_cast<KvStringRef>(KvValueRetain(m_beepSound != nullptr ? m_beepSound : kKvEmptyString));
    return true;
}

// The headless device: no window system behind any of these.
bool KvScreen::hasFeature(uint32_t) { return false; }
bool KvScreen::open() { return true; }
bool KvScreen::close(bool) { return true; }
KvNameRef KvScreen::getDisplayName() { return kKvEmptyName; }
void KvScreen::resetCursors() {}
void KvScreen::setCursor(KvWindowId, KvCursor *) {}
void KvScreen::grabPointer(KvWindowId) {}
void KvScreen::ungrabPointer() {}
uint16_t KvScreen::getWidthMM() { return 1; }
uint16_t KvScreen::getHeightMM() { return 1; }
uint16_t KvScreen::getMaxPoints() { return 1; }
uint16_t KvScreen::getVisualClass() { return 1; }
uint16_t KvScreen::getDepth() { return 0; }
KvPoint KvScreen::logicalToScreenPoint(const KvPoint &point) { return point; }
KvPoint KvScreen::screenToLogicalPoint(const KvPoint &point) { return point; }
KvRectangle KvScreen::logicalToScreenRect(const KvRectangle &rect) { return rect; }
KvRectangle KvScreen::screenToLogicalRect(const KvRectangle &rect) { return rect; }
// With this answer getDisplays fetches again on every call, and an array it handed out earlier is
// freed by the next call. A device that wants its displays cached has to override this.
bool KvScreen::isDisplayCacheValid() { return false; }
uint16_t KvScreen::getWidth() { return 1; }
uint16_t KvScreen::getHeight() { return 1; }

// With no displays to report, getMaxPixelScale falls back to 1.0 and getNearestDisplay to null.
bool KvScreen::fetchDisplays(bool, KvDisplayInfo *&r_displays, uint32_t &r_count) {
    r_displays = nullptr;
    r_count = 0;
    return false;
}

bool KvScreen::getWindowGeometry(KvWindowId, KvRectangle &r_rect) {
    r_rect = {0, 0, 32, 32};
    return true;
}

void KvScreen::constrainWindowRect(KvRectangle &, bool, uint32_t, bool) {}

void KvScreen::queryMouse(int16_t &r_x, int16_t &r_y) {
    r_x = 0;
    r_y = 0;
}

void KvScreen::setMouse(int16_t, int16_t) {}
KvObject *KvScreen::getStackAtPoint(int32_t, int32_t) { return nullptr; }
bool KvScreen::getNativeDisplayHandle(void *&) { return false; }
KvRectangle KvScreen::getDisplayRect(const KvDisplayInfo &display) { return display.viewport; }
void KvScreen::openWindow(KvWindowId, bool) {}
void KvScreen::closeWindow(KvWindowId) {}
void KvScreen::destroyWindow(KvWindowId &) {}
void KvScreen::raiseWindow(KvWindowId) {}
void KvScreen::iconifyWindow(KvWindowId) {}
void KvScreen::uniconifyWindow(KvWindowId) {}
void KvScreen::setWindowTitle(KvWindowId, KvStringRef) {}
void KvScreen::flush(KvWindowId) {}
void KvScreen::beep() {}
void KvScreen::setInputFocus(KvWindowId) {}
void KvScreen::setScrollInvalidates(bool) {}
void KvScreen::scrollStackArea(KvWindowId, const KvRectangle &, int32_t, int32_t) {}
KvColorTransform *KvScreen::createColorTransform(const KvColorSpaceInfo &) { return nullptr; }
void KvScreen::destroyColorTransform(KvColorTransform *) {}
bool KvScreen::transformImageColors(KvColorTransform *, KvImageBitmap *) { return false; }
KvCursor *KvScreen::createCursor(KvImageBitmap *, int32_t, int32_t) { return nullptr; }
void KvScreen::freeCursor(KvCursor *) {}
uintptr_t KvScreen::getWindowNativeId(KvWindowId) { return 1; }

// Any native id maps to window 1, the same number getRootWindow gives.
bool KvScreen::createWindowForNativeId(uintptr_t, KvWindowId &r_window) {
    r_window = 1;
    return true;
}

void *KvScreen::getWindowNativeView(KvWindowId) { return nullptr; }
int32_t KvScreen::getBeepProperty(int32_t) { return 0; }
void KvScreen::setBeepProperty(int32_t, int32_t) {}
KvNameRef KvScreen::getPlatformName() { return kKvEmptyName; }
uint16_t KvScreen::getRealDepth() { return 32; }
KvWindowId KvScreen::getRootWindow() { return 1; }
KvImageBitmap *KvScreen::snapshot(const KvRectangle &, KvWindowId, const KvPoint *) { return nullptr; }
void KvScreen::showBackdrop() {}
void KvScreen::hideBackdrop() {}
void KvScreen::configureBackdrop(const KvColor &, KvImageBitmap *) {}
void KvScreen::hideMenuBar() {}
void KvScreen::hideTaskBar() {}
void KvScreen::showMenuBar() {}
void KvScreen::showTaskBar() {}
void KvScreen::updateWindows() {}
bool KvScreen::getAbortKey() {
    // Makes abortKeyPressed stop calling here after the first time. A device that overrides
    // getAbortKey without calling this one leaves the flag false and goes on being polled.
    m_abortKeyUnwatched = true;
    return false;
}
uint16_t KvScreen::queryModifiers() { return 0; }
bool KvScreen::getMouseButtonState(uint16_t) { return false; }
bool KvScreen::getMouseClick(uint16_t, KvPoint &) { return false; }
void KvScreen::flushEvents(uint16_t) {}
bool KvScreen::isTripleClick() { return false; }

bool KvScreen::getKeysDown(KvListRef &r_keys) {
    // Retained for the caller, who releases the list like any other result.
    r_keys = static_cast<KvListRef>(KvValueRetain(kKvEmptyList));
    return true;
}

uint8_t KvScreen::fontNameToCharset(KvStringRef) { return 0; }
void KvScreen::clearIME(KvWindowId) {}
void KvScreen::activateIME(bool) {}
void KvScreen::setIconMenu(KvStringRef) {}
void KvScreen::setStatusIcon(uint32_t, KvStringRef, KvStringRef) {}

KvPrintController *KvScreen::createPrinter() {
    // Null when memory runs out, since the allocation does not throw.
    return new (std::nothrow) KvNullPrinter();
}

bool KvScreen::listPrinters(KvStringRef &r_printers) {
    r_printers = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    return true;
}

uint32_t KvScreen::dragAndDrop(KvWindowId, uint32_t, KvImageBitmap *, const KvPoint *) { return 0; }
KvScriptEnvironment *KvScreen::createScriptEnvironment(KvStringRef) { return nullptr; }
bool KvScreen::loadFont(KvStringRef, bool, void *&) { return false; }
bool KvScreen::unloadFont(KvStringRef, bool, void *) { return false; }
void KvScreen::focusNextNativeView(bool) {}
void KvScreen::hideCursorUntilMouseMoves() {}
uint32_t KvScreen::getSystemAppearance() { return 0; }

void KvScreen::updateMenuBar(bool) {
    // The default is taken from the current menu bar only while the default handle yields no
    // object; later changes of the current one do not replace it.
    if (KvObjectHandleGet(g_defaultMenubar) == nullptr)
        KvObjectHandleAssign(g_defaultMenubar, KvObjectHandleGet(g_currentMenubar));
    // The current menu bar wins and the default stands in when there is none. With neither,
    // nothing is resolved.
    KvObject *active = KvObjectHandleGet(g_currentMenubar);
    if (active == nullptr)
        active = KvObjectHandleGet(g_defaultMenubar);
    if (active != nullptr)
        active->resolveButtonMenus();
}

// --- displays ---

uint32_t KvScreen::getDisplays(bool effective, const KvDisplayInfo *&r_displays) {
    // Three things force a fetch: nothing cached, a different effective flag, or a device that
    // reports its cache stale.
    if (s_displays == nullptr || effective != s_displaysEffective || !isDisplayCacheValid()) {
        // The old array goes before the fetch, so a failed fetch leaves null and 0 rather than
        // outdated displays.
        clearDisplays();
        KvDisplayInfo *displays = nullptr;
        uint32_t count = 0;
        if (fetchDisplays(effective, displays, count)) {
            s_displays = displays;
            s_displayCount = count;
        }
        // Recorded even when the fetch failed; the null array still makes the next call try again.
        s_displaysEffective = effective;
    }
    // The array stays owned by the cache. It dies at the next refetch, refreshDisplays or
    // clearDisplays, so callers must not free it or hold it across those calls.
    r_displays = s_displays;
    return s_displayCount;
}

uint32_t KvScreen::refreshDisplays(bool &r_changed) {
    KvDisplayInfo *displays = nullptr;
    uint32_t count = 0;
    // A failed fetch counts as having no displays: the cache ends up empty, and r_changed is true
    // if it held any before.
    if (!fetchDisplays(s_displaysEffective, displays, count)) {
        displays = nullptr;
        count = 0;
    }
    // The comparison reads the old array, so it must come before the deallocation.
    r_changed = !SameDisplays(s_displays, s_displayCount, displays, count);
    KvMemoryDeallocate(s_displays);
    s_displays = displays;
    s_displayCount = count;
    return count;
}

void KvScreen::clearDisplays() {
    KvMemoryDeallocate(s_displays);
    s_displays = nullptr;
    s_displayCount = 0;
}

float KvScreen::getMaxPixelScale() {
    const KvDisplayInfo *displays;
    // Asks for the non-effective displays. If the cache holds the effective ones they are freed
    // here, along with any pointer a caller still has to them; getNearestDisplay does the same.
    uint32_t count = getDisplays(false, displays);
    if (count == 0)
        return 1.0f;
    // Starting from the first display rather than 1.0 lets a lone display with scale 0.5 report
    // 0.5.
    float scale = displays[0].pixelScale;
    for (uint32_t index = 1; index < count; index++)
        if (displays[index].pixelScale > scale)
            scale = displays[index].pixelScale;
    return scale;
}

// Two passes: the first looks for the largest overlap with a work area, and the second, reached
// only when nothing overlaps, for the nearest centre. A rectangle of zero width or height has no
// overlap and goes to the second pass.
const KvDisplayInfo *KvScreen::getNearestDisplay(const KvRectangle &rect) {
    const KvDisplayInfo *displays;
    uint32_t count = getDisplays(false, displays);
    if (count == 0)
        return nullptr;
    const KvDisplayInfo *best = nullptr;
    int64_t bestArea = 0;
    for (uint32_t index = 0; index < count; index++) {
        const KvRectangle &area = displays[index].workarea;
        // The intersection runs from the larger of the near edges to the smaller of the far ones.
        // For x 1800 and width 400 against work areas 0 to 1920 and 1920 to 3840, the shared
        // widths are 120 and 280, so at equal heights the second display wins.
        int64_t left = rect.x > area.x ? rect.x : area.x;
        int64_t top = rect.y > area.y ? rect.y : area.y;
        int64_t right = rect.x + rect.width < area.x + area.width ? rect.x + rect.width : area.x + area.width;
        int64_t bottom = rect.y + rect.height < area.y + area.height ? rect.y + rect.height : area.y + area.height;
        // Rectangles that merely touch share no area and are skipped.
        if (right <= left || bottom <= top)
            continue;
        // 64 bits are needed: 65535 x 65535 is 4294836225, beyond a signed 32-bit integer.
        int64_t overlap = (right - left) * (bottom - top);
        // The strict comparison gives a tie to the display listed first.
        if (overlap > bestArea) {
            bestArea = overlap;
            best = &displays[index];
        }
    }
    if (best != nullptr)
        return best;
    int64_t centreX = rect.x + rect.width / 2;
    int64_t centreY = rect.y + rect.height / 2;
    int64_t bestDistance = 0;
    for (uint32_t index = 0; index < count; index++) {
        const KvRectangle &area = displays[index].workarea;
        int64_t dx = area.x + area.width / 2 - centreX;
        int64_t dy = area.y + area.height / 2 - centreY;
        // The squared distance orders the displays just as the real one would, so no root is
        // taken.
        int64_t distance = dx * dx + dy * dy;
        // The null test accepts the first display whatever its distance, so the initial 0 in
        // bestDistance is never compared. One is therefore always found here.
        if (best == nullptr || distance < bestDistance) {
            best = &displays[index];
            bestDistance = distance;
        }
    }
    return best;
}

// --- mouse and click ---

void KvScreen::setMouseStack(KvObject *stack, const KvPoint &windowPosition) {
    KvObjectHandleAssign(g_mouseStack, stack);
    // With a stack the position is kept in stack coordinates, and queryMouseStack applies the
    // opposite mapping. Without one the window position is stored and returned as it is.
    g_mousePosition = stack != nullptr ? stack->windowToStackLoc(windowPosition) : windowPosition;
}

KvObject *KvScreen::queryMouseStack(KvPoint &r_windowPosition) {
    KvObject *stack = KvObjectHandleGet(g_mouseStack);
    r_windowPosition = stack != nullptr ? stack->stackToWindowLoc(g_mousePosition) : g_mousePosition;
    return stack;
}

void KvScreen::setClickStack(KvObject *stack, const KvPoint &windowPosition) {
    KvObjectHandleAssign(g_clickStack, stack);
    // Held apart from the mouse globals, so later mouse movement leaves the click position alone.
    g_clickPosition = stack != nullptr ? stack->windowToStackLoc(windowPosition) : windowPosition;
}

KvObject *KvScreen::queryClickStack(KvPoint &r_windowPosition) {
    KvObject *stack = KvObjectHandleGet(g_clickStack);
    r_windowPosition = stack != nullptr ? stack->stackToWindowLoc(g_clickPosition) : g_clickPosition;
    return stack;
}

// --- modal loops ---

bool KvScreen::pushModalBreak(KvModalBreakCallback callback, void *context) {
    void *block;
    // On failure nothing is pushed. The caller must then not call popModalBreak, which would
    // remove the record of an enclosing loop.
    if (!KvMemoryNew(sizeof(KvModalBreak), &block))
        return false;
    KvModalBreak *record = static_cast<KvModalBreak *>(block);
    record->callback = callback;
    record->context = context;
    record->broken = false;
    // Records go in at the front, so nested loops must pop in the reverse of the order they
    // pushed.
    record->next = m_modalBreaks;
    m_modalBreaks = record;
    return true;
}

// Removes the front record whoever pushed it, and does nothing on an empty list.
void KvScreen::popModalBreak() {
    KvModalBreak *record = m_modalBreaks;
    if (record == nullptr)
        return;
    m_modalBreaks = record->next;
    KvMemoryDelete(record);
}

// Runs from the innermost loop outward and leaves the records linked, so each still has to be
// popped. The broken flag is not tested here: a second call runs the callbacks again.
void KvScreen::breakModalLoops() {
    for (KvModalBreak *record = m_modalBreaks; record != nullptr; record = record->next) {
        // The record is written and its next pointer read after the callback returns, so a
        // callback must not pop its own record.
        record->callback(record->context);
        record->broken = true;
    }
}

// --- colours ---

bool KvScreen::parseColorAndName(KvStringRef text, KvColor &r_color, KvStringRef *r_name) {
    // The colour methods are not virtual and pass straight to the colour name functions, so a
    // platform device cannot change how a colour is read.
    return KvColorParseAndName(text, r_color, r_name);
}

bool KvScreen::parseColor(KvStringRef text, KvColor &r_color) {
    return KvColorParse(text, r_color);
}

bool KvScreen::lookupColorName(KvStringRef text, KvColor &r_color) {
    return KvColorLookupName(text, r_color);
}

bool KvScreen::listColorNames(KvStringRef &r_list) {
    return KvColorListNames(r_list);
}

void KvScreen::getPaletteColor(uint32_t index, KvColor &r_color) {
    // The index is handed on as given; its range is left to KvColorImagePaletteEntry.
    r_color = KvColorImagePaletteEntry(index);
}
