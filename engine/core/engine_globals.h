// Engine-wide settings that scripts read and set as global properties, the
// values fixed at start-up and the working state of event handling. Engine
// thread only. KvEngineResetGlobals gives each its default; engine open and
// the display device then set the ones that depend on the platform.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/system_globals.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_base.h"

class KvObjectHandle;
class KvDispatcher;

// The paint tools' grid: when on, coordinates snap to multiples of the size.
extern bool g_grid;
extern uint16_t g_gridSize;

// The randomSeed property; the random generator restarts from it.
extern int32_t g_randomSeed;

// --- timing, milliseconds unless noted ---
extern uint32_t g_idleRate;
extern uint32_t g_blinkRate;
extern uint32_t g_effectRate;
// Pixels per second of a move given no duration.
extern uint32_t g_moveSpeed;
extern uint32_t g_tooltipDelay;
extern uint32_t g_tooltipTime;
// Pixels.
extern uint16_t g_doubleClickDelta;
extern uint32_t g_doubleClickInterval;
extern uint32_t g_repeatRate;
extern uint32_t g_repeatDelay;
extern uint32_t g_typingRate;
extern uint32_t g_syncRate;
// Pixels.
extern uint16_t g_dragDelta;
// Bytes of native stack a message may use.
extern uint32_t g_recursionLimit;
// Seconds the main loop waits at most in one pass.
extern double g_waitCap;

// "idleticks": the idle rate in sixtieths of a second; writing stores at
// most 65535 milliseconds.
uint32_t KvEngineGetIdleTicks(void);
void KvEngineSetIdleTicks(uint32_t ticks);
// Into the sockets' time-out; below one millisecond stores 0.001 seconds.
void KvEngineSetSocketTimeoutInterval(double milliseconds);

// --- graphics and painting ---
extern double g_screenGamma;
extern uint16_t g_extendKey;
extern uint16_t g_jpegQuality;
enum : uint32_t {
    kKvPaintCompressionGif = 4,
    kKvPaintCompressionJpeg = 5,
    kKvPaintCompressionRle = 6,
    kKvPaintCompressionPng = 7,
};
extern uint32_t g_paintCompression;
extern uint32_t g_stackFileVersion;
enum : uint32_t {
    kKvLookAppearanceManager = 1,
    kKvLookMotif = 2,
    kKvLookMacintosh = 4,
    kKvLookWindows95 = 5,
};
extern uint32_t g_lookAndFeel;
// What "lookandfeel" reads: "Appearance Manager" while a theme is
// installed (g_theme, theme.h), else the stored code.
uint32_t KvEngineGetLookAndFeel(void);
extern uint16_t g_userLevel;
enum : uint32_t {
    kKvSelectionModeSurround = 0,
    kKvSelectionModeIntersect = 1,
};
extern uint32_t g_selectionMode;
extern uint32_t g_currentTool;
extern uint32_t g_previousTool;
extern uint32_t g_brush;
extern uint32_t g_spray;
extern uint32_t g_eraser;
extern uint16_t g_roundRadius;
extern uint16_t g_arcAngle;
extern uint16_t g_startAngle;
extern uint16_t g_slices;
extern uint16_t g_polySides;
extern uint16_t g_multiSpace;
extern uint16_t g_lineSize;
extern uint32_t g_penPattern;
extern uint32_t g_brushPattern;
extern bool g_centered;
extern bool g_filled;
extern bool g_multiple;
extern bool g_roundEnds;
// Dash lengths of new graphics (owned, none when empty).
extern uint8_t *g_dashes;
extern uint16_t g_dashCount;

// --- colours (16-bit components) ---
extern KvColor g_hiliteColor;
extern KvColor g_accentColor;
extern KvColor g_linkColor;
extern KvColor g_linkHiliteColor;
extern KvColor g_linkVisitedColor;
extern KvColor g_penColor;
extern KvColor g_brushColor;
extern KvColor g_selectionHandleColor;
extern bool g_underlineLinks;
// The names the colours above were given; owned, none when given as numbers.
extern KvStringRef g_hiliteColorName;
extern KvStringRef g_accentColorName;
extern KvStringRef g_linkColorName;
extern KvStringRef g_linkHiliteColorName;
extern KvStringRef g_linkVisitedColorName;
extern KvStringRef g_penColorName;
extern KvStringRef g_brushColorName;
extern KvStringRef g_selectionHandleColorName;

// --- media ---
extern uint32_t g_qtIdleRate;
// kHz.
extern double g_recordRate;
extern uint16_t g_recordChannels;
extern uint16_t g_recordSampleSize;
extern uint32_t g_recordFormat;
// Four-character codes.
extern char g_recordCompression[5];
extern char g_recordInput[5];
extern bool g_dontUseQt;
extern bool g_dontUseQtEffects;

// --- interface behaviour: true unless noted ---
extern bool g_allowInterrupts;
extern bool g_pointerFocus;
extern bool g_raiseMenus;
extern bool g_raisePalettes;
extern bool g_activatePalettes;
extern bool g_proportionalThumbs;
extern bool g_twelveHourTime;
extern bool g_blindTyping;
extern bool g_powerKeys;
extern bool g_navigationArrows;
extern bool g_textArrows;
extern bool g_userModify;
extern bool g_allowInlineInput;
// Replaced by the display device's features 1, 2 and 3 at open.
extern bool g_systemFileSelector;
extern bool g_systemColorSelector;
extern bool g_systemPrintSelector;
// False by default.
extern bool g_secureMode;
extern bool g_lockMenus;
extern bool g_lockRecent;
extern bool g_lockCursor;
extern bool g_lockErrorDialogs;
extern bool g_preserveVariables;
extern bool g_hidePalettes;
extern bool g_hideBackdrop;
extern bool g_raiseWindows;
extern bool g_emacsKeyBindings;
extern bool g_showInvisibles;
extern bool g_bufferHiddenImages;
extern bool g_hideConsoleWindows;
extern bool g_lowResolutionTimers;
extern bool g_relayerGroupedControls;
extern bool g_selectGroupedControls;
extern bool g_longWindowTitles;
extern int32_t g_dragSpeed;
extern bool g_screenNoPixmaps;
extern bool g_dontUseNS;
extern bool g_screenSharedMemory;
extern bool g_screenVCSharedMemory;
extern bool g_allowDatagramBroadcasts;
// Set by lock colormap; nothing reads it.
extern bool g_lockColormap;

// --- interface settings ---
// The backdrop: kind 0 none, 1 colour, 2 pattern (its number, built-in
// patterns from 137), with the pattern acquired for it.
extern uint32_t g_backdropKind;
extern KvColor g_backdropColor;
extern KvStringRef g_backdropColorName;
extern uint32_t g_backdropPattern;
extern void *g_backdropPatternHandle;
// The tray icon {id, menu, tooltip}, the icon menu and the application icon.
extern uint32_t g_statusIcon;
extern KvStringRef g_statusIconMenu;
extern KvStringRef g_statusIconTooltip;
extern KvStringRef g_iconMenu;
extern uint32_t g_applicationIcon;
extern KvRectangle g_windowBoundingRect;
// Bytes the image-rep cache may hold.
extern uint32_t g_imageCacheLimit;
// The colour dialog's custom colours (owned, none when empty).
extern KvColor *g_colorDialogColors;
extern uint32_t g_colorDialogColorCount;

// --- cursors ---
// The cursor a script set ({has, id}) and the default cursor's id; the busy
// cursor's frame advances on each write of busy.
extern bool g_hasCursorId;
extern uint32_t g_cursorId;
extern uint32_t g_defaultCursorId;
extern uint32_t g_busyCursorFrame;

// --- paint patterns acquired for the brush and the pen ---
extern void *g_brushPatternHandle;
extern void *g_penPatternHandle;

// --- network and media ---
extern uint16_t g_ftpProxyPort;
extern KvStringRef g_sslCertificates;
// None when no interface is chosen.
extern KvStringRef g_defaultNetworkInterface;
extern KvStringRef g_videoClipPlayer;
extern uint16_t g_soundChannel;
extern bool g_recording;

// --- texts; owned references, never null after the reset ---
extern KvStringRef g_ftpProxy;
extern KvStringRef g_httpHeaders;
extern KvStringRef g_stackFileType;
extern KvStringRef g_scriptTextFont;
extern uint16_t g_scriptTextSize;
extern KvStringRef g_tooltipFont;
extern uint16_t g_tooltipFontSize;
extern KvColor g_tooltipBackground;
extern KvNameRef g_logMessage;

// --- sizes other subsystems read ---
extern uint16_t g_focusBorderWidth;
extern uint16_t g_selectionHandleSize;
// New controls are 16 x 4 units, new stacks 32 x 32.
extern uint16_t g_sizeUnit;
extern uint16_t g_minimumStackSize;
extern uint16_t g_duplicateOffset;
extern uint16_t g_scrollbarWidth;
// Handler recursion is checked against the recursion limit while set.
extern bool g_checkNativeStack;
// The native stack position recorded at the top of each main-loop pass.
extern uintptr_t g_nativeStackBase;

// --- working state ---
// Nested waits running (the wait loop counts them).
extern uint32_t g_waitDepth;
extern uint32_t g_iconifiedStacks;
extern uint32_t g_argumentCount;
extern int32_t g_exitCode;
extern uint16_t g_lastModifiers;
extern uint16_t g_mouseButtons;
extern uint32_t g_lastKey;
extern uint32_t g_deferredActions;
extern uint32_t g_clipboardLockCount;
extern bool g_cursorChanged;
extern bool g_selectionPending;
extern bool g_dynamicPath;
extern bool g_abortKeyCheckDue;
extern KvStringRef g_displayName;
extern uint32_t g_visualId;

// Object handles (weak references, none when clear).
extern KvObjectHandle *g_defaultStack;
extern KvObjectHandle *g_topStack;
extern KvObjectHandle *g_mouseStack;
extern KvPoint g_mousePosition;
extern KvObjectHandle *g_clickStack;
extern KvPoint g_clickPosition;
extern KvObjectHandle *g_focusedObject;
extern KvObjectHandle *g_editedStack;
extern KvObjectHandle *g_currentMenubar;
extern KvObjectHandle *g_defaultMenubar;
extern KvObjectHandle *g_foundCard;
extern KvObjectHandle *g_selectedImage;
// The button whose menu was opened first (the root of the open menus).
extern KvObjectHandle *g_openMenuButton;
extern KvObjectHandle *g_dragSource;
extern KvObjectHandle *g_dragTarget;
// The object a drag gesture began on (it sent "dragStart"); drag start
// makes it the drag source.
extern KvObjectHandle *g_dragStartObject;
extern KvObjectHandle *g_dropField;
extern uint32_t g_dropCharIndex;
extern KvObjectHandle *g_magnifier;
// The image whose paint editing the magnifier shows.
extern KvObjectHandle *g_magnifiedImage;
extern KvObjectHandle *g_errorObject;
extern KvObjectHandle *g_errorDialogObject;
extern KvObjectHandle *g_dynamicCard;
extern KvObjectHandle *g_tooltipStack;
extern KvObjectHandle *g_soundingClip;
extern KvObjectHandle *g_playStoppedStack;

// The dispatcher; none until engine open creates it.
extern KvDispatcher *g_dispatcher;

// Engine hooks: tables a host registers for global handlers (kind 0) and
// native controls (kind 1). Nothing in the engine registers one.
enum : int32_t {
    kKvEngineHookGlobalHandler = 0,
    kKvEngineHookNativeControl = 1,
};
struct KvEngineHookGlobalHandlerTable {
    bool (*canHandle)(KvNameRef name);
    bool (*handle)(KvNameRef name, KvValueRef parameters, uint32_t &r_status);
};
struct KvEngineHookNativeControlTable {
    bool (*lookupType)(KvNameRef name, void *&r_type);
    bool (*lookupProperty)(KvNameRef name, void *&r_property);
    bool (*lookupAction)(KvNameRef name, void *&r_action);
    bool (*create)(void *type, void *&r_control);
    // May be absent.
    bool (*action)(void *control, void *action, KvValueRef parameters);
};
bool KvEngineHookRegister(int32_t kind, const void *table);
void KvEngineHookUnregister(int32_t kind, const void *table);
bool KvEngineHookFind(int32_t kind, bool (*test)(void *context, const void *table), void *context);
bool KvEngineHookCanHandle(KvNameRef name);
bool KvEngineHookHandle(KvNameRef name, KvValueRef parameters, uint32_t &r_status);
bool KvEngineHookLookupNativeControlType(KvNameRef name, void *&r_type);
bool KvEngineHookLookupNativeControlProperty(KvNameRef name, void *&r_property);
bool KvEngineHookLookupNativeControlAction(KvNameRef name, void *&r_action);
bool KvEngineHookCreateNativeControl(void *type, void *&r_control);
bool KvEngineHookPerformNativeControlAction(void *control, void *action, KvValueRef parameters);

// Every global to its default: held handles are released before they are
// cleared and retained values before they are replaced.
void KvEngineResetGlobals(void);
