/*
 * Stores the engine's shared settings and run state as plain globals and puts them back to their
 * defaults. KvEngineResetGlobals does this through a chain of group resets, which also let go of
 * the handles, strings and blocks the globals hold. A few functions convert units or derive a
 * value, such as the idle rate in ticks or the address range of the recursion guard. The second
 * half keeps a linked list of registered hooks; a lookup walks it from the newest and stops at the
 * first table that answers true. A reset leaves the hooks registered.
 */
#include "engine/core/engine_globals.h"

#include <cstring>

#include "engine/services/sockets/net_socket.h"
#include "engine/core/screen.h"
#include "engine/core/recursion_guard.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/objects/controls/theme.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

bool g_grid = true;
uint16_t g_gridSize = 4;

int32_t g_randomSeed = 0;

// In milliseconds; KvEngineGetIdleTicks and KvEngineSetIdleTicks convert it to and from sixtieths
// of a second. Like its neighbours it is 0 until ResetTiming has run.
uint32_t g_idleRate;
uint32_t g_blinkRate;
uint32_t g_effectRate;
uint32_t g_moveSpeed;
uint32_t g_tooltipDelay;
uint32_t g_tooltipTime;
uint16_t g_doubleClickDelta;
uint32_t g_doubleClickInterval;
uint32_t g_repeatRate;
uint32_t g_repeatDelay;
uint32_t g_typingRate;
uint32_t g_syncRate;
uint16_t g_dragDelta;
// The distance allowed on either side of g_nativeStackBase. A new value has no effect until
// KvRecursionGuardUpdate recomputes the guard.
uint32_t g_recursionLimit;
double g_waitCap;

double g_screenGamma;
uint16_t g_extendKey;
uint16_t g_jpegQuality;
uint32_t g_paintCompression;
uint32_t g_stackFileVersion;
uint32_t g_lookAndFeel;
uint16_t g_userLevel;
uint32_t g_selectionMode;
uint32_t g_currentTool;
uint32_t g_previousTool;
uint32_t g_brush;
uint32_t g_spray;
uint32_t g_eraser;
uint16_t g_roundRadius;
uint16_t g_arcAngle;
uint16_t g_startAngle;
uint16_t g_slices;
uint16_t g_polySides;
uint16_t g_multiSpace;
uint16_t g_lineSize;
uint32_t g_penPattern;
uint32_t g_brushPattern;
bool g_centered;
bool g_filled;
bool g_multiple;
bool g_roundEnds;
// An owned block whose length is g_dashCount; the two must change together, as ResetGraphics does
// when it frees the block.
uint8_t *g_dashes = nullptr;
uint16_t g_dashCount;

KvColor g_hiliteColor;
KvColor g_accentColor;
KvColor g_linkColor;
KvColor g_linkHiliteColor;
KvColor g_linkVisitedColor;
KvColor g_penColor;
KvColor g_brushColor;
KvColor g_selectionHandleColor;
bool g_underlineLinks;
// The names are kept apart from the colour values above. ResetGraphics sets values while
// ResetTexts releases the names to null, so a null name does not mean that the colour is unset.
KvStringRef g_hiliteColorName = nullptr;
KvStringRef g_accentColorName = nullptr;
KvStringRef g_linkColorName = nullptr;
KvStringRef g_linkHiliteColorName = nullptr;
KvStringRef g_linkVisitedColorName = nullptr;
KvStringRef g_penColorName = nullptr;
KvStringRef g_brushColorName = nullptr;
KvStringRef g_selectionHandleColorName = nullptr;

uint32_t g_qtIdleRate;
double g_recordRate;
uint16_t g_recordChannels;
uint16_t g_recordSampleSize;
uint32_t g_recordFormat;
// Four characters and the terminating zero.
char g_recordCompression[5];
char g_recordInput[5];
bool g_dontUseQt;
bool g_dontUseQtEffects;

bool g_allowInterrupts;
bool g_pointerFocus;
bool g_raiseMenus;
bool g_raisePalettes;
bool g_activatePalettes;
bool g_proportionalThumbs;
bool g_twelveHourTime;
bool g_blindTyping;
bool g_powerKeys;
bool g_navigationArrows;
bool g_textArrows;
bool g_userModify;
bool g_allowInlineInput;
bool g_systemFileSelector;
bool g_systemColorSelector;
bool g_systemPrintSelector;
bool g_secureMode;
bool g_lockMenus;
bool g_lockRecent;
bool g_lockCursor;
bool g_lockErrorDialogs;
bool g_preserveVariables;
bool g_hidePalettes;
bool g_hideBackdrop;
bool g_raiseWindows;
bool g_emacsKeyBindings;
bool g_showInvisibles;
bool g_bufferHiddenImages;
bool g_hideConsoleWindows;
bool g_lowResolutionTimers;
bool g_relayerGroupedControls;
bool g_selectGroupedControls;
bool g_longWindowTitles;
int32_t g_dragSpeed;
bool g_screenNoPixmaps;
bool g_dontUseNS;
bool g_screenSharedMemory;
bool g_screenVCSharedMemory;
bool g_allowDatagramBroadcasts;
bool g_lockColormap;

uint32_t g_backdropKind;
KvColor g_backdropColor;
KvStringRef g_backdropColorName = nullptr;
uint32_t g_backdropPattern;
void *g_backdropPatternHandle = nullptr;
uint32_t g_statusIcon;
KvStringRef g_statusIconMenu = nullptr;
KvStringRef g_statusIconTooltip = nullptr;
KvStringRef g_iconMenu = nullptr;
uint32_t g_applicationIcon;
KvRectangle g_windowBoundingRect;
uint32_t g_imageCacheLimit;
// An owned block of g_colorDialogColorCount colours, freed by ResetGraphics.
KvColor *g_colorDialogColors = nullptr;
uint32_t g_colorDialogColorCount;

bool g_hasCursorId;
uint32_t g_cursorId;
uint32_t g_defaultCursorId;
uint32_t g_busyCursorFrame;

void *g_brushPatternHandle = nullptr;
void *g_penPatternHandle = nullptr;

uint16_t g_ftpProxyPort;
KvStringRef g_sslCertificates = nullptr;
KvStringRef g_defaultNetworkInterface = nullptr;
KvStringRef g_videoClipPlayer = nullptr;
uint16_t g_soundChannel;
bool g_recording;

KvStringRef g_ftpProxy = nullptr;
KvStringRef g_httpHeaders = nullptr;
KvStringRef g_stackFileType = nullptr;
KvStringRef g_scriptTextFont = nullptr;
uint16_t g_scriptTextSize;
KvStringRef g_tooltipFont = nullptr;
uint16_t g_tooltipFontSize;
KvColor g_tooltipBackground;
KvNameRef g_logMessage = nullptr;

uint16_t g_focusBorderWidth;
uint16_t g_selectionHandleSize;
uint16_t g_sizeUnit;
uint16_t g_minimumStackSize;
uint16_t g_duplicateOffset;
uint16_t g_scrollbarWidth;
bool g_checkNativeStack;
uintptr_t g_nativeStackBase;
// The lowest address and a span, not a lowest and a highest address. This starting value covers
// the whole address space, so the guard rules nothing out until it is narrowed.
KvRecursionGuard g_recursionGuard = {0, UINTPTR_MAX};

// Recomputes the guard from the stack base and the limit; call it after changing either of them or
// g_checkNativeStack. The range reaches both ways from the base, so it holds whichever way the
// stack grows. A base of 1000000 with a limit of 400000 gives a low of 600000 and a span of
// 800000.
void KvRecursionGuardUpdate(void) {
    // A base of 0 means that none has been recorded, so the guard stays wide open.
    if (!g_checkNativeStack || g_nativeStackBase == 0) {
        g_recursionGuard = {0, UINTPTR_MAX};
        return;
    }
    uintptr_t base = g_nativeStackBase;
    // Both ends are clamped rather than wrapped. A base of 300000 with a limit of 400000 gives a
    // low of 0 and a high of 700000, hence a span of 700000.
    uintptr_t low = base > g_recursionLimit ? base - g_recursionLimit : 0;
    uintptr_t high = UINTPTR_MAX - base > g_recursionLimit ? base + g_recursionLimit : UINTPTR_MAX;
    g_recursionGuard = {low, high - low};
}

uint32_t g_waitDepth;
uint32_t g_iconifiedStacks;
uint32_t g_argumentCount;
int32_t g_exitCode;
uint16_t g_lastModifiers;
uint16_t g_mouseButtons;
uint32_t g_lastKey;
uint32_t g_deferredActions;
uint32_t g_clipboardLockCount;
bool g_cursorChanged;
bool g_selectionPending;
bool g_dynamicPath;
bool g_abortKeyCheckDue;
KvStringRef g_displayName = nullptr;
uint32_t g_visualId;

// Handles instead of raw pointers, so that a deleted object reads as null through
// KvObjectHandleGet. A handle added to this group also belongs in the list in ResetHandles, or it
// will survive a reset.
KvObjectHandle *g_defaultStack = nullptr;
KvObjectHandle *g_topStack = nullptr;
KvObjectHandle *g_mouseStack = nullptr;
KvPoint g_mousePosition;
KvObjectHandle *g_clickStack = nullptr;
KvPoint g_clickPosition;
KvObjectHandle *g_focusedObject = nullptr;
KvObjectHandle *g_editedStack = nullptr;
KvObjectHandle *g_currentMenubar = nullptr;
KvObjectHandle *g_defaultMenubar = nullptr;
KvObjectHandle *g_foundCard = nullptr;
KvObjectHandle *g_selectedImage = nullptr;
KvObjectHandle *g_openMenuButton = nullptr;
KvObjectHandle *g_dragSource = nullptr;
KvObjectHandle *g_dragTarget = nullptr;
KvObjectHandle *g_dragStartObject = nullptr;
KvObjectHandle *g_dropField = nullptr;
uint32_t g_dropCharIndex = 0;
KvObjectHandle *g_magnifier = nullptr;
KvObjectHandle *g_magnifiedImage = nullptr;
KvObjectHandle *g_errorObject = nullptr;
KvObjectHandle *g_errorDialogObject = nullptr;
KvObjectHandle *g_dynamicCard = nullptr;
KvObjectHandle *g_tooltipStack = nullptr;
KvObjectHandle *g_soundingClip = nullptr;
KvObjectHandle *g_playStoppedStack = nullptr;

// A plain pointer that owns nothing: ResetWorkingState nulls it without deleting the dispatcher.
KvDispatcher *g_dispatcher = nullptr;

// Converts milliseconds to sixtieths of a second, rounding down: the default of 200 gives 12,
// while 16 gives 0.
uint32_t KvEngineGetIdleTicks(void) {
    return g_idleRate * 60 / 1000;
}

void KvEngineSetIdleTicks(uint32_t ticks) {
    // The rate is a 16-bit setting: a tick count past its range stores the
    // largest rate rather than a wrapped one.
    uint64_t rate = static_cast<uint64_t>(ticks) * 1000 / 60;
    // Kept between 1 and 65535: 12 ticks store 200, 0 ticks store 1, and 4000 ticks, which come to
    // 66666, store 65535. The product is formed in 64 bits so that a large tick count cannot wrap
    // before the clamp.
    g_idleRate = rate < 1 ? 1 : rate > 65535 ? 65535 : uint32_t(rate);
}

// Takes milliseconds but stores seconds, so 10000 becomes 10.0. Anything below 1, zero and
// negative values included, becomes one millisecond, so the stored interval does not reach zero.
void KvEngineSetSocketTimeoutInterval(double milliseconds) {
    g_socketTimeoutInterval = milliseconds < 1 ? 0.001 : milliseconds / 1000.0;
}

// An installed theme overrides the stored setting without changing it, so g_lookAndFeel applies
// again once the theme is gone.
uint32_t KvEngineGetLookAndFeel(void) {
    return g_theme != nullptr ? kKvLookAppearanceManager : g_lookAndFeel;
}

namespace {

// Retains the new string before releasing the old one, so assigning a global its own value cannot
// free it in between.
void SetString(KvStringRef &x_global, KvStringRef value) {
    KvStringRef old = x_global;
    x_global = static_cast<KvStringRef>(KvValueRetain(value));
    KvValueRelease(old);
}

// Nulls the variable after the release, so a repeated reset does not release the same value twice.
void ReleaseValue(KvValueRef &x_value) {
    KvValueRelease(x_value);
    x_value = nullptr;
}

void ResetHandles(void) {
    // Covers the whole group of object handles above. Clearing a handle drops the reference to its
    // object without deleting the object.
    KvObjectHandle **handles[] = {
        &g_defaultStack, &g_topStack,     &g_mouseStack,    &g_clickStack,        &g_focusedObject,
        &g_editedStack,  &g_currentMenubar, &g_defaultMenubar, &g_foundCard,     &g_selectedImage,
        &g_openMenuButton,   &g_dragSource,   &g_dragTarget,    &g_magnifier,         &g_errorObject,
        &g_errorDialogObject, &g_dynamicCard, &g_tooltipStack, &g_soundingClip, &g_playStoppedStack,
        &g_dragStartObject, &g_dropField, &g_magnifiedImage,
    };
    for (KvObjectHandle **handle : handles)
        KvObjectHandleClear(*handle);
    g_mousePosition = {0, 0};
    g_clickPosition = {0, 0};
    g_dropCharIndex = 0;
}

// Sets plain numbers only. The recursion limit set here reaches the guard later, when ResetSizes
// calls KvRecursionGuardUpdate.
void ResetTiming(void) {
    g_idleRate = 200;
    g_blinkRate = 600;
    g_effectRate = 2000;
    g_moveSpeed = 200;
    g_tooltipDelay = 500;
    g_tooltipTime = 5000;
    g_doubleClickDelta = 4;
    g_doubleClickInterval = 250;
    g_repeatRate = 50;
    g_repeatDelay = 250;
    g_typingRate = 100;
    g_syncRate = 20;
    g_dragDelta = 4;
    // In seconds, unlike the argument of KvEngineSetSocketTimeoutInterval.
    g_socketTimeoutInterval = 10.0;
    g_recursionLimit = 400000;
    g_waitCap = 60.0;
}

// Besides assigning defaults, this frees the dash and dialog colour blocks and gives back the
// three pattern handles, so no drawing code may still be using them.
void ResetGraphics(void) {
    g_screenGamma = 2.2;
    g_extendKey = 5;
    g_jpegQuality = 100;
    g_paintCompression = kKvPaintCompressionRle;
    g_stackFileVersion = 8100;
    // Goes together with the uninstall below: while a theme is installed, KvEngineGetLookAndFeel
    // would go on reporting the appearance manager whatever is stored here.
    g_lookAndFeel = kKvLookMotif;
    // An installed theme goes with the look it set.
    KvThemeUninstall();
    g_userLevel = 8;
    g_selectionMode = kKvSelectionModeIntersect;
    g_currentTool = 1;
    g_previousTool = 1;
    g_brush = 108;
    g_spray = 134;
    g_eraser = 102;
    g_roundRadius = 15;
    g_arcAngle = 360;
    g_startAngle = 0;
    g_slices = 16;
    g_polySides = 4;
    g_grid = true;
    g_gridSize = 4;
    g_multiSpace = 1;
    g_lineSize = 0;
    g_penPattern = 136;
    g_brushPattern = 136;
    g_centered = false;
    g_filled = false;
    g_multiple = false;
    g_roundEnds = false;
    // The pointer and count are cleared straight after the block is freed, so nothing reads freed
    // dashes and a second reset frees nothing twice.
    KvMemoryDeallocate(g_dashes);
    g_dashes = nullptr;
    g_dashCount = 0;
    // Patterns are given back to the cache they came from, not freed directly as the dashes are.
    KvPatternCacheRelease(g_patternCache, g_brushPatternHandle);
    KvPatternCacheRelease(g_patternCache, g_penPatternHandle);
    KvPatternCacheRelease(g_patternCache, g_backdropPatternHandle);
    g_backdropKind = 0;
    g_backdropColor = {0, 0, 0};
    g_backdropPattern = 0;
    g_statusIcon = 0;
    g_applicationIcon = 0;
    g_windowBoundingRect = {0, 0, 0, 0};
    // Equals 256 * 1024 * 1024.
    g_imageCacheLimit = 268435456;
    KvMemoryDeallocate(g_colorDialogColors);
    g_colorDialogColors = nullptr;
    g_colorDialogColorCount = 0;
    g_hasCursorId = false;
    g_cursorId = 0;
    g_defaultCursorId = 0;
    g_busyCursorFrame = 0;

    // Channels run from 0 to 0xFFFF. An 8-bit level is widened by repeating its byte, so 0x80 is
    // written as 0x8080 and gives a blue of about half strength.
    g_hiliteColor = {0, 0, 0x8080};
    g_accentColor = {0, 0, 0x8080};
    g_linkColor = {0, 0, 0xEFBE};
    g_linkHiliteColor = {0xFFFF, 0, 0};
    g_linkVisitedColor = {0x5144, 0x1861, 0x8038};
    // The display device gives pen, brush and handle colours their values.
    g_penColor = {0, 0, 0};
    g_brushColor = {0, 0, 0};
    g_selectionHandleColor = {0, 0, 0};
    g_underlineLinks = true;
}

void ResetMedia(void) {
    g_qtIdleRate = 50;
    g_recordRate = 22.05;
    g_recordChannels = 1;
    g_recordSampleSize = 8;
    g_recordFormat = 0;
    // Copies five bytes, the terminating zero included. The trailing space in the first code is
    // its fourth character and must stay.
    memcpy(g_recordCompression, "raw ", 5);
    memcpy(g_recordInput, "dflt", 5);
    g_dontUseQt = true;
    g_dontUseQtEffects = true;
    g_ftpProxyPort = 80;
    g_soundChannel = 0;
    g_recording = false;
}

// Lists the addresses of the switches by default, on first and then off. A new switch has to join
// one of the two lists, or a reset leaves it at its last value.
void ResetInterface(void) {
    bool *on[] = {
        &g_allowInterrupts, &g_pointerFocus,     &g_raiseMenus,       &g_raisePalettes,
        &g_activatePalettes, &g_proportionalThumbs, &g_twelveHourTime, &g_blindTyping,
        &g_powerKeys,       &g_navigationArrows, &g_textArrows,       &g_userModify,
        &g_allowInlineInput, &g_systemFileSelector, &g_systemColorSelector, &g_systemPrintSelector,
    };
    for (bool *flag : on)
        *flag = true;
    // Includes run state as well as preferences: g_quitFlag and the abort flags are cleared, and
    // so is g_noUi, which running a plain script file sets. A reset made after that would bring
    // the user interface back.
    bool *off[] = {
        &g_secureMode,        &g_lockMenus,         &g_lockRecent,        &g_lockCursor,
        &g_lockErrorDialogs,  &g_explicitVariables, &g_preserveVariables, &g_hidePalettes,
        &g_hideBackdrop,      &g_raiseWindows,      &g_emacsKeyBindings,  &g_showInvisibles,
        &g_bufferHiddenImages, &g_hideConsoleWindows, &g_lowResolutionTimers, &g_relayerGroupedControls,
        &g_selectGroupedControls, &g_longWindowTitles, &g_lockMessages, &g_quitFlag,
        &g_noUi,              &g_abortScript,       &g_abortRequested,       &g_cursorChanged,     &g_selectionPending,
        &g_dynamicPath,       &g_abortKeyCheckDue,     &g_screenNoPixmaps,   &g_dontUseNS,
        &g_screenSharedMemory, &g_screenVCSharedMemory, &g_allowDatagramBroadcasts, &g_lockColormap,
    };
    for (bool *flag : off)
        *flag = false;
    g_dragSpeed = 0;
    g_interrupt = 0;
    g_securityDisabled = 0;
    g_useMemoryMapping = true;
}

void ResetTexts(void) {
    // The four texts whose default is empty; open sets the platform ones.
    SetString(g_httpProxy, kKvEmptyString);
    SetString(g_ftpProxy, kKvEmptyString);
    SetString(g_httpHeaders, kKvEmptyString);
    SetString(g_shellCommand, kKvEmptyString);
    // These become null, meaning that no value is set, as opposed to the empty strings above.
    KvStringRef *unset[] = {&g_fileType,          &g_stackFileType,       &g_serialControlString,
                            &g_scriptTextFont,    &g_displayName,         &g_hiliteColorName,
                            &g_accentColorName,   &g_linkColorName,       &g_linkHiliteColorName,
                            &g_linkVisitedColorName, &g_penColorName,     &g_brushColorName,
                            &g_selectionHandleColorName, &g_backdropColorName, &g_statusIconMenu,
                            &g_statusIconTooltip, &g_iconMenu,            &g_sslCertificates,
                            &g_defaultNetworkInterface, &g_videoClipPlayer};
    for (KvStringRef *text : unset) {
        KvValueRelease(*text);
        *text = nullptr;
    }
    g_scriptTextSize = 0;
    KvStringRef font = nullptr;
    // The new string is created before the old one is released, so if the creation fails the
    // previous font stays in place. The log message name below is replaced in the same way.
    if (KvStringCreateWithCString("Helvetica", font)) {
        KvValueRelease(g_tooltipFont);
        g_tooltipFont = font;
    }
    g_tooltipFontSize = 12;
    // Multiplying by 257 widens an 8-bit level to 16 bits: 255 becomes 65535 and 207 becomes
    // 53199, or 0xCFCF. The result is a light yellow.
    g_tooltipBackground = {255 * 257, 255 * 257, 207 * 257};
    KvNameRef log = nullptr;
    if (KvNameCreateWithNativeChars("log", 3, log)) {
        KvValueRelease(g_logMessage);
        g_logMessage = log;
    }
    ReleaseValue(g_urlResult);
}

void ResetSizes(void) {
    g_focusBorderWidth = 2;
    g_selectionHandleSize = 8;
    g_sizeUnit = 8;
    g_minimumStackSize = 32;
    g_duplicateOffset = 32;
    g_scrollbarWidth = 20;
    g_checkNativeStack = true;
    // Forgets the recorded base, so the update below opens the guard fully even though checking is
    // on. The guard narrows again once a base is stored and KvRecursionGuardUpdate is called.
    g_nativeStackBase = 0;
    KvRecursionGuardUpdate();
}

// Clears counters and input state, and drops the screen and dispatcher pointers without deleting
// what they point to. Whoever owns those two must hold other pointers to them. Colour lookups that
// depend on g_screen fall back to black from here on.
void ResetWorkingState(void) {
    g_waitDepth = 0;
    g_iconifiedStacks = 0;
    g_argumentCount = 0;
    g_exitCode = 0;
    g_lastModifiers = 0;
    g_mouseButtons = 0;
    g_lastKey = 0;
    g_deferredActions = 0;
    g_errorSuppressCount = 0;
    g_clipboardLockCount = 0;
    g_visualId = 0;
    g_signalCounts[0] = 0;
    g_signalCounts[1] = 0;
    g_randomSeed = 0;
    g_screen = nullptr;
    g_dispatcher = nullptr;
}

} // namespace

// --- engine hooks ---

namespace {

// One registration. The table is borrowed, not copied, so it must stay valid until it is
// unregistered, and kind decides which table type the pointer is cast to.
struct KvEngineHook {
    KvEngineHook *next;
    int32_t kind;
    const void *table;
};

KvEngineHook *s_hooks = nullptr;

// The first hook of the kind whose table answers true.
template <typename Test>
bool FindHook(int32_t kind, Test test) {
    // New hooks go to the front, so the latest registration is asked first and an older one of the
    // same kind is reached only if the newer ones answer false.
    for (KvEngineHook *hook = s_hooks; hook != nullptr; hook = hook->next)
        if (hook->kind == kind && test(hook->table))
            return true;
    return false;
}

// An unchecked cast, valid only for tables registered as kKvEngineHookNativeControl; FindHook's
// test of the kind ensures that for the calls below.
const KvEngineHookNativeControlTable *NativeTable(const void *table) {
    return static_cast<const KvEngineHookNativeControlTable *>(table);
}

} // namespace

// Returns false when memory runs out. Duplicates are not looked for: a table registered twice is
// listed twice and has to be unregistered twice.
bool KvEngineHookRegister(int32_t kind, const void *table) {
    void *block;
    if (!KvMemoryNew(sizeof(KvEngineHook), &block))
        return false;
    KvEngineHook *hook = static_cast<KvEngineHook *>(block);
    hook->kind = kind;
    hook->table = table;
    hook->next = s_hooks;
    s_hooks = hook;
    return true;
}

void KvEngineHookUnregister(int32_t kind, const void *table) {
    // Walks the links rather than the records, so removing the first hook needs no special case.
    // At most one record goes, the newest that matches both kind and table; with no match nothing
    // happens.
    for (KvEngineHook **link = &s_hooks; *link != nullptr; link = &(*link)->next) {
        KvEngineHook *hook = *link;
        if (hook->kind == kind && hook->table == table) {
            *link = hook->next;
            KvMemoryDelete(hook);
            return;
        }
    }
}

// Lets a caller run its own test over the hooks of a kind; context is handed back to the test
// untouched, so it can carry both input and results.
bool KvEngineHookFind(int32_t kind, bool (*test)(void *context, const void *table), void *context) {
    return FindHook(kind, [&](const void *table) { return test(context, table); });
}

// Asks whether a hook would take the name, without running anything; KvEngineHookHandle does the
// running.
bool KvEngineHookCanHandle(KvNameRef name) {
    return FindHook(kKvEngineHookGlobalHandler, [&](const void *table) {
        return static_cast<const KvEngineHookGlobalHandlerTable *>(table)->canHandle(name);
    });
}

// A hook that returns true has taken the call and ends the search, and r_status is then its
// answer. One that returns false passes the call on to the next older hook.
bool KvEngineHookHandle(KvNameRef name, KvValueRef parameters, uint32_t &r_status) {
    return FindHook(kKvEngineHookGlobalHandler, [&](const void *table) {
        return static_cast<const KvEngineHookGlobalHandlerTable *>(table)->handle(name, parameters, r_status);
    });
}

// The type found is an opaque pointer that goes on to KvEngineHookCreateNativeControl. That call
// offers it to the hooks from the newest on, so a hook has to answer false for types that are not
// its own.
bool KvEngineHookLookupNativeControlType(KvNameRef name, void *&r_type) {
    return FindHook(kKvEngineHookNativeControl,
                    [&](const void *table) { return NativeTable(table)->lookupType(name, r_type); });
}

bool KvEngineHookLookupNativeControlProperty(KvNameRef name, void *&r_property) {
    return FindHook(kKvEngineHookNativeControl,
                    [&](const void *table) { return NativeTable(table)->lookupProperty(name, r_property); });
}

bool KvEngineHookLookupNativeControlAction(KvNameRef name, void *&r_action) {
    return FindHook(kKvEngineHookNativeControl,
                    [&](const void *table) { return NativeTable(table)->lookupAction(name, r_action); });
}

bool KvEngineHookCreateNativeControl(void *type, void *&r_control) {
    return FindHook(kKvEngineHookNativeControl,
                    [&](const void *table) { return NativeTable(table)->create(type, r_control); });
}

bool KvEngineHookPerformNativeControlAction(void *control, void *action, KvValueRef parameters) {
    return FindHook(kKvEngineHookNativeControl, [&](const void *table) {
        const KvEngineHookNativeControlTable *native = NativeTable(table);
        // The action entry may be null, and such a hook is passed over. The other native control
        // entries are called without this check, so a table must supply them.
        return native->action != nullptr && native->action(control, action, parameters);
    });
}

// Restores the defaults group by group. ResetTiming has to run before ResetSizes, which computes
// the recursion guard from the limit. The order of the others matters little, as each sets its own
// variables, but all of them must run, since many globals have no useful value before that.
void KvEngineResetGlobals(void) {
    ResetHandles();
    ResetTiming();
    ResetGraphics();
    ResetMedia();
    ResetInterface();
    ResetTexts();
    ResetSizes();
    ResetWorkingState();
}
