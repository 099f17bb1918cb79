// A stack: a document and its window. It owns its cards, every control
// shown on them, its clips and, for a main stack, its substacks; its id
// member is the counter from which its objects take their ids.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack_lookup.h"
#include "engine/objects/stacks/stack_view.h"
#include "foundation/kv_string_edit.h"
#include "graphics/stack_surface.h"

class KvControl;
class KvDrawingContext;
class KvExpressionNode;
class KvStack;
class KvExternalHandlerIndex;
struct KvImageWindowShape;
struct KvStackAttachment;
struct KvStackFileContext;

// What a follower of a stack's window hears: the stack is being deleted
// (0), its window exists (1) or goes away (2).
enum : uint32_t {
    kKvStackAttachmentDeleted = 0,
    kKvStackAttachmentAttached = 1,
    kKvStackAttachmentDetached = 2,
};
typedef void (*KvStackAttachmentCallback)(void *context, KvStack *stack, uint32_t event);

// Colours of text with the link style; a name is null when none is given.
struct KvStackLinkColors {
    KvColor color;
    KvStringRef colorName;
    KvColor hiliteColor;
    KvStringRef hiliteName;
    KvColor visitedColor;
    KvStringRef visitedName;
    bool underline;

    KvStackLinkColors() = default;
    KvStackLinkColors(const KvStackLinkColors &) = delete;
    KvStackLinkColors &operator=(const KvStackLinkColors &) = delete;
    ~KvStackLinkColors();
};

// Window modes; 12 is only reported, 16 only requested.
enum KvStackMode : uint32_t {
    kKvStackModeClosed = 0,
    kKvStackModeTopLevel = 1,
    kKvStackModeTopLevelLocked = 2,
    kKvStackModeModeless = 3,
    kKvStackModePalette = 4,
    kKvStackModeModal = 5,
    kKvStackModeSheet = 6,
    kKvStackModePulldown = 7,
    kKvStackModePopup = 8,
    kKvStackModeOption = 9,
    kKvStackModeCascade = 10,
    kKvStackModeCombo = 11,
    kKvStackModeIconic = 12,
    kKvStackModeDrawer = 13,
    kKvStackModeTooltip = 14,
    kKvStackModeCentred = 15,
    kKvStackModeOwn = 16,
};

// What a platform does for stack windows. Without one installed (no user
// interface) no window is realised and the stack opens without one.
class KvStackWindowPlatform {
public:
    virtual ~KvStackWindowPlatform() = default;
    // The new window of the stack from its mode and settings; 0 when none.
    virtual KvWindowId realizeWindow(KvStack *stack) = 0;
    virtual void destroyWindow(KvStack *stack, KvWindowId window) = 0;
    virtual void setWindowRect(KvStack *stack, KvWindowId window, const KvRectangle &contentRect) = 0;
    virtual void applyWindowOwner(KvStack *stack, KvWindowId window) = 0;
    virtual void applyWindowAlpha(KvStack *stack, KvWindowId window, uint8_t alpha) = 0;
    // Invalidates the region of the window (its whole content when null)
    // and has the window repaint it from the stack's rendering; nothing
    // when the stack is closed or its view hidden.
    virtual void updateWindow(KvStack *stack, KvWindowId window, KvGRegionRef region) = 0;
    // Repaints the region of the window by the callback on the window's
    // surface instead of rendering the card (visual effects).
    virtual void updateWindowWithCallback(KvStack *stack, KvWindowId window, KvGRegionRef region,
                                          KvStackSurfaceCallback callback, void *state) = 0;
    // The window takes the stack's shape (device pixels from its top-left;
    // none gives it back its whole rectangle).
    virtual void applyWindowShape(KvStack *, KvWindowId, const KvImageWindowShape *) {}
    // The stack's modified mark or ignore-mouse setting changed.
    virtual void applyWindowFlags(KvStack *, KvWindowId) {}
    // From a disable to its enable the screen shows no window's changes,
    // so a window's new rectangle appears with its new content.
    virtual void disableScreenUpdates() {}
    virtual void enableScreenUpdates() {}
};
extern KvStackWindowPlatform *g_stackWindowPlatform;

// Standard cursors are numbered 0 to 28; a stack shows one of them.
constexpr uint32_t kKvStandardCursorCount = 29;
constexpr uint32_t kKvCursorNone = 0xFFFFFFFF;
constexpr uint32_t kKvCursorBusy = 14;
// The engine's busy state, a cursor a script set and the standard cursor a
// script chose as default (kKvCursorNone when not set), and the count of
// beginBusy calls not yet restored.
extern bool g_cursorBusy;
extern uint32_t g_scriptCursor;
extern uint32_t g_scriptDefaultCursor;
extern uint32_t g_stackBusyCount;
// The standard cursor's image from the platform; none without one.
extern KvCursor *(*g_standardCursorImage)(uint32_t index);

constexpr uint32_t kKvStackFirstId = 1001;
constexpr uint32_t kKvStackFlagsDefault = 0x1000840 | 0x200000;
constexpr uint16_t kKvStackDecorationsDefault = 0x21F;

// Stack state bits.
enum : uint32_t {
    kKvStackStatePositionChanged = 1u << 13,
    kKvStackStateOpening = 1u << 15,
    kKvStackStateSuspended = 1u << 16,
    kKvStackStateMarkedCardsOnly = 1u << 17,
    kKvStackStateIconic = 1u << 18,
    kKvStackStateAdoptedWindow = 1u << 21,
    kKvStackStateClosing = 1u << 22,
    kKvStackStateUpdatePending = 1u << 23,
    kKvStackStateDeleting = 1u << 24,
    kKvStackStateTitleChanged = 1u << 26,
    kKvStackStateApplyRect = 1u << 30,
};

// Flag bits of stacks.
enum : uint32_t {
    kKvStackFlagCantModify = 1u << 18,
    kKvStackFlagDynamicPaths = 1u << 19,
    kKvStackFlagDecorationsGiven = 1u << 21,
    kKvStackFlagHcAddressing = 1u << 22,
    kKvStackFlagResizable = 1u << 24,
    kKvStackFlagFormatForPrinting = 1u << 27,
    kKvStackFlagDestroyWindow = 1u << 28,
    kKvStackFlagDestroyStack = 1u << 29,
    kKvStackFlagStackFiles = 1u << 31,
};

// Bits of the second state word.
enum : uint32_t {
    kKvStackState2IgnoreMouse = 1u << 17,
    kKvStackState2ModifiedMark = 1u << 21,
    kKvStackState2ResourcesHeld = 1u << 22,
    kKvStackState2HasBehaviours = 1u << 23,
};

// Bits of the third flags byte.
enum : uint8_t {
    kKvStackFlags3MenuPanel = 0x1,
    kKvStackFlags3ScriptOnly = 0x2,
};

// Milliseconds between "idle" messages; externals may change it.
extern uint32_t g_stackIdleInterval;

class KvStack : public KvObject {
public:
    KvStack();
    // A deep copy keeping every object id; unnamed copies get a name from
    // the time.
    KvStack(const KvStack &source);
    ~KvStack() override;

    // --- overrides ---
    uint32_t getType() override { return kKvObjectTypeStack; }
    const char *getTypeString() override { return "stack"; }
    bool visitSelf(KvObjectVisitor *visitor) override;
    bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override;
    bool deleteObject() override;
    void removeReferences() override;
    bool canDelete() override { return canDeleteChecked(true); }
    KvObject *getStack() override { return this; }
    KvObject *getCurrentCard() override;
    // Its own font with printer metrics when it formats for printing, else
    // the owner's; then the current card's and the open substacks'.
    bool recomputeFonts(KvFont *ownerFont, bool force) override;
    bool usesPrintingFonts() override;
    // Fonts again from the owner's, everything redrawn.
    void adoptOwnerFont();
    // After a setter that may switch printing fonts on or off (before: the
    // state then): an open stack whose state changed adopts its owner's font.
    void changePrintingFontState(bool before);
    uint32_t getThemeControlType() override;
    uint32_t takeNextId() override { return newObjectId(); }
    uint32_t close() override;
    void setRect(const KvRectangle &rectangle) override;
    uint32_t getEffectiveTool() override { return getEffectiveToolFor(this); }
    // The current card's controls follow the tool (stack_cursor_tool.cpp).
    void layerToolChanged(uint32_t tool) override;
    void resetCursor(bool force) override;
    KvPoint windowToStackLoc(const KvPoint &point) override;
    KvPoint stackToWindowLoc(const KvPoint &point) override;
    // Stack to screen: the view transform, then the origin of the window's
    // content (the stored rectangle's without a window).
    KvViewTransform getRootTransform() const;
    KvPoint stackToGlobalLoc(const KvPoint &point) const;
    KvPoint globalToStackLoc(const KvPoint &point) const;
    void viewReconfigure() override { viewReconfigure(true); }

    // --- input and focus (stack_routing.cpp) ---
    void focusIn() override;
    void focusOut() override;
    bool takeFocusNext() override;
    bool takeFocusPrevious() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool keyUp(KvStringRef text, uint32_t keyCode) override;
    bool mouseMove(int32_t x, int32_t y) override;
    void setMouseChild(KvObject *child) override;
    void mouseLeave() override;
    void beginDrag() override;
    // The stack's default cursor, then "mouseEnter" to the current card.
    void mouseEnter() override;
    // A pasted stack becomes a new main stack.
    void paste() override { pasteAsNew(); }
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool release) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    using KvObject::handleMessage;
    // The stack's place on the message path: its own handling, its
    // externals, then its owner (a main stack skips the dispatcher's first
    // stack when that owns it).
    KvEngineStatus handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                 KvObject *passing) override;
    bool takesMessagesOwnScriptFirst() override;
    KvEngineStatus offerToExternals(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                    KvEngineStatus status);
    KvEngineStatus travelOn(uint32_t kind, KvNameRef name, KvMessageParameter *parameters, KvObject *passing,
                            KvEngineStatus status) override;
    // Moves the keyboard focus within the stack.
    void focusOn(KvObject *object);
    void updateMenubar();
    void addMnemonic(KvObject *control, uint32_t key);
    void removeMnemonic(KvObject *control);
    KvObject *findMnemonic(uint32_t key);

    // --- menu panels (stack_menus.cpp) ---
    // A new stack becomes a panel holding the controls (a ring), one card.
    void initAsMenu(KvControl *controls, uint16_t width, uint16_t height);
    bool isMenuPanel() const { return (m_flags3 & kKvStackFlags3MenuPanel) != 0; }
    bool isBuiltMenuPanel() const { return m_builtMenuPanel; }
    void markBuiltMenuPanel() { m_builtMenuPanel = true; }
    // The item under the mouse (else the focused one) as the choice; the
    // release then goes to the card. r_text is none for a cascade item.
    void menuMouseRelease(uint32_t button, KvStringRef &r_text, uint16_t &r_number);
    // The focused item as the choice; the key then goes to the card.
    bool menuKeyDown(KvStringRef text, uint32_t keyCode, KvStringRef &r_text, uint16_t &r_number);
    // The "A|B" path of the item with the accelerator (empty for none),
    // through cascades; a panel already on the path is not entered again.
    bool findMenuItemByAccelerator(uint32_t key, KvStringRef &r_path, bool &r_disabled);
    void setMenuItemPosition(uint32_t number, int16_t fallback);
    int16_t getMenuItemPosition() const { return m_menuItemOffset; }
    void raiseMenuWindow();
    // Fitting into the working area at open and the scroll undone at close.
    void fitMenuIntoWorkArea(const KvRectangle &reference, uint32_t mode);
    void restoreMenuScroll();
    // Moves the controls down by delta (menu scrolling).
    void scrollMenuBy(int32_t delta, bool redraw);
    void scrollFocusedIntoView();
    bool isMenuScrolled() const {
        return isMenuPanel() && ((m_menuFullHeight != 0 && m_menuFullHeight != m_rect.height) || m_scrollOffset != 0);
    }
    uint8_t getMenuScrollState() const { return m_menuScrollState; }
    // One step of the scroll "internal" makes; false when it is over.
    bool stepMenuScroll();

    // --- windows and modes (stack_window.cpp, stack_modes.cpp) ---
    // 1 when done (also when nothing had to be done or a handler moved
    // elsewhere), 0 when an open message or group step failed.
    uint32_t openInMode(const KvRectangle &rectangle, uint32_t mode, KvStack *parent, uint32_t position,
                        uint32_t alignment);
    // openInMode with the stack's own rectangle, mode and no parent.
    uint32_t openInOwnMode() { return openInMode(m_rect, kKvStackModeOwn, nullptr, 0, 0); }
    // The mode a closed stack opens in, from its style.
    uint32_t getOwnMode() const;
    void updateWindow();
    void updateWindowTitle();
    void dirtyWindowTitle();
    // Borrowed; none until a title was composed for a window.
    KvStringRef getWindowTitle() const { return m_windowTitle; }
    // The title the window would show now.
    bool composeWindowTitle(KvStringRef &r_title);
    void prepareForRedraw();
    void sendResize(uint16_t oldWidth, uint16_t oldHeight);
    void syncFromWindow(bool reportMove);
    void iconify();
    void uniconify();
    void setIconic(bool on);
    bool ensureWindow();
    void releaseWindow();
    // The platform made a new window in place of the stack's (the old one
    // is the platform's to destroy): the stack takes it, titles it, and the
    // native layers of its card move into it.
    void replaceWindow(KvWindowId window);

    // --- window shape (stack_window_shape.cpp) ---
    // The shape built from the windowShape image at the window's device
    // size; kept only when the image has transparency.
    void loadWindowShape();
    // Keeps the record (owned from then on), gives it to the window and
    // redraws the whole stack.
    void setWindowShapeRecord(KvImageWindowShape *record);
    void releaseWindowShape();
    const KvImageWindowShape *getWindowShapeRecord() const { return m_windowShapeRecord; }
    bool isWindowShaped() const;
    // Shows this stack in the other's window: the other's card closes (false
    // when a close step fails), then its window, frame and mode move here.
    bool takeWindow(KvStack *other);
    void showWindow(bool menuLike);
    // Moves a closed destroyStack main stack without open substacks to the
    // pending-deletion list.
    void destroyIfUnused();
    void constrainSize(uint16_t &x_width, uint16_t &x_height) const;
    KvRectangle constrainRectToMaximum(const KvRectangle &rectangle) const;
    KvWindowId getWindow() const { return m_window; }
    uint32_t getStoredMode() const { return m_mode; }
    void setStoredMode(uint32_t mode) { m_mode = mode; }
    uint8_t getPositionCode() const { return m_positionCode; }
    uint8_t getAlignmentCode() const { return m_alignmentCode; }
    bool hasSubstackOpen();

    // --- cursor and tool (stack_cursor_tool.cpp) ---
    // Help always; browse outside an editable top-level stack; the pointer
    // only for selectable objects.
    uint32_t getEffectiveToolFor(KvObject *object);
    uint32_t getDefaultCursor();
    // The cursor the stack shows: the busy cursor, else the script's, else
    // the one given.
    void setCursor(uint32_t cursor, bool force);
    uint32_t getCursor() const { return m_cursor; }
    void beginBusy();
    void restoreCursor();
    void setCursorIfMouseStack(bool force);
    void forgetStandardCursor();

    // --- view (stack_view.cpp) ---
    KvStackView &getView() { return m_view; }
    const KvStackView &getView() const { return m_view; }
    void setViewFullscreen(bool on);
    bool isViewFullscreen() const { return m_view.fullscreen; }
    bool isEffectivelyFullscreen() const;
    void setViewFullscreenMode(int32_t mode);
    int32_t getViewFullscreenMode() const { return m_view.fullscreenMode; }
    KvRectangle setRequestedStackRect(const KvRectangle &rectangle);
    KvRectangle getAdjustedStackRect() const { return m_view.adjustedStackRect; }
    KvRectangle getViewRect() const { return m_view.windowRect; }
    KvRectangle getVisibleStackRect() const { return m_view.stackVisibleRect; }
    KvViewTransform getViewOnlyTransform() const { return m_view.transform; }
    KvViewTransform getViewTransform() const;
    void setContentScale(float scale);
    float getContentScale() const { return m_view.contentScale; }
    void setPixelScale(float scale);
    float getPixelScale() const { return m_view.pixelScale; }
    void viewUpdate(bool resizeWindow);
    void viewReconfigure(bool sendMessages);
    void setViewWindowRect(const KvRectangle &rectangle);
    void applyPendingViewUpdates();
    void applyPendingWindowRect();
    void dirtyViewRect(const KvRectangle &rectangle);
    void clearUpdateRegion();
    void dirtyAll();
    void dirtyRect(const KvRectangle &rectangle);
    KvRectangle getCardRect() const;
    void layoutCard();
    // Stack to window pixels: the view transform scaled by the pixel scale.
    KvViewTransform getDeviceTransform() const;

    // --- tile cache (stack_tile_cache.cpp) ---
    // On: a cache of 32-pixel tiles and 32 MB with the software compositor;
    // off: none. Either way everything is redrawn.
    void setAcceleratedRendering(bool on);
    // Non-zero makes a cache (32-pixel tiles, 4 MB) when there is none; 0
    // destroys it.
    void setCompositorType(int32_t type);
    // Only with a cache; the getters answer 0 without one.
    void setCompositorCacheLimit(uint32_t bytes);
    void setCompositorTileSize(uint32_t pixels);
    int32_t getCompositorType() const;
    uint32_t getCompositorCacheLimit() const;
    uint32_t getCompositorTileSize() const;
    bool hasTileCache() const { return m_view.tileCache != nullptr; }
    KvTileCacheRef getTileCache() const { return m_view.tileCache; }
    // The window's size in device pixels.
    void updateTileCacheViewport();
    // One frame: the current card's layers, then the black scenery below.
    void renderTileCacheFrame();
    void flushTileCache();
    void deactivateTileCache();
    void destroyTileCache();
    // A frame composited onto the surface for the region (device pixels);
    // false when the cache cannot draw it and the card must be drawn.
    bool renderTileCacheToSurface(KvStackSurface *surface, KvGRegionRef region);

    // --- visual effects (stack_visual_effect.cpp) ---
    // The window's picture of the rectangle (stack coordinates) becomes the
    // before image of the next effect; none unless the stack is open and
    // shown in a window.
    void snapshotForEffect(const KvRectangle &rectangle);
    // Takes the queued effects over (emptying the queue) and plays them over
    // the rectangle from the before image; without one, or without a
    // window, they go unplayed.
    void runVisualEffect(const KvRectangle &rectangle, bool &r_aborted);
    KvGImageRef getEffectBeforeImage() const { return m_effectBeforeImage; }
    // Takes the image over (none releases the one held).
    void setEffectBeforeImage(KvGImageRef image);
    // The window's opacity (percent) as last given to it, by a redraw or at
    // the end of an effect.
    uint8_t getAppliedOpacity() const { return uint8_t(100 - m_appliedBlendLevel); }
    void setAppliedOpacity(uint8_t opacity) { m_appliedBlendLevel = uint8_t(100 - opacity); }

    // --- rendering (stack_render.cpp) ---
    // The current card drawn for the rectangle (stack coordinates) at full
    // opacity with copy ink.
    virtual void render(KvDrawingContext *context, const KvRectangle &rectangle);
    // False for a stack whose window the platform shows with transparency
    // where its rendering leaves pixels clear.
    virtual bool isOpaque() const { return true; }
    // A scrolling menu's frame and scroll bands (drawn when a context is
    // given); the rectangle shrinks to the part between the bands.
    void drawMenuFrame(KvDrawingContext *context, KvRectangle &x_rect);
    // Into a library context whose user space is stack space.
    void renderIntoGContext(KvGContextRef context, const KvRectangle &rectangle);
    // The window's surface repainted in the region (window device pixels);
    // a failing lock draws nothing.
    void renderToSurface(KvStackSurface *surface, KvGRegionRef region);
    // The card through the view transform into a context whose user space
    // is the window's, for the window area; fullscreen, the screen the
    // stack leaves uncovered is black.
    void renderView(KvGContextRef context, const KvRectangle &windowArea);

    // --- properties (stack_properties.cpp) ---
    const KvPropertyTable *getPropertyTable() override;
    // Ids below the counter are refused (557); a change sends "idChanged".
    void setIdProperty(KvExecutionContext &context, uint32_t partId, uint32_t newId) override;
    // Commas become "_", an empty name "Untitled".
    void setNameProperty(KvExecutionContext &context, KvStringRef value) override;
    // Setters whose change every open stack shows (stack_appearance_properties.cpp).
    void setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color) override;
    void setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel) override;
    void setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id) override;
    void setTextFont(KvExecutionContext &context, KvStringRef font) override;
    void setTextSize(KvExecutionContext &context, uint32_t size) override;
    void setTextStyle(KvExecutionContext &context, uint16_t style) override;
    void setTextHeight(KvExecutionContext &context, uint32_t height) override;
    void setTheme(uint32_t theme) override;
    // An open stack shows or closes its window.
    void setVisible(KvExecutionContext &context, uint32_t partId, bool visible) override;
    void setBlendLevel(uint32_t level) override;
    KvObject *getEditedBackground() const { return m_editedBackground; }
    void setEditedBackground(KvObject *group);
    // Editing a group as a background on a temporary card that shows only
    // its children (stack_background_edit.cpp).
    void startEditingBackground(KvObject *group);
    void stopEditingBackground();
    // The group's children go back to the current card.
    void ungroup(KvObject *group);
    KvCard *getSavedCurrentCard() const { return m_savedCurrentCard; }
    KvCard *getSavedCards() const { return m_savedCards; }
    KvStringRef getExternals() const { return m_externals; }
    KvNameRef getMenubar() const { return m_menubar; }
    uint32_t getIcon() const { return m_icon; }
    uint32_t getWindowShape() const { return m_windowShape; }
    uint16_t getMenuFullHeight() const { return m_menuFullHeight; }
    void setMenuFullHeight(uint16_t height) { m_menuFullHeight = height; }
    void setExternals(KvStringRef externals);
    // False when the name is unchanged.
    bool setMenubarName(KvNameRef name);
    void setIconId(uint32_t id) { m_icon = id; }
    void setWindowShapeId(uint32_t id) { m_windowShape = id; }
    // The decorations word and whether it is given (else the default).
    void setDecorationsValue(uint16_t decorations, bool given);
    void makeDecorationsExplicit();
    // A raised minimum lifts the maximum to it and a lowered maximum brings
    // the minimum down with it.
    void setMinWidth(uint16_t width);
    void setMaxWidth(uint16_t width);
    void setMinHeight(uint16_t height);
    void setMaxHeight(uint16_t height);
    // 0 inherit, 1 shown, 2 hidden.
    uint32_t getShowInvisiblesSetting() const { return m_showInvisibles; }
    void setShowInvisiblesSetting(uint32_t setting) { m_showInvisibles = setting; }
    // The stack's file names by stack name, one "name,path" a line.
    KvStringRef getStackFiles() const { return m_stackFiles; }

    // --- scripts, files and externals (stack_files.cpp) ---
    // The folder of the stack's file (or its main stack's, when it has
    // none) followed by the path without a leading "./" or ".\"; false for
    // an empty path or a file name without a folder. A new reference.
    bool resolveRelativePath(KvStringRef path, KvStringRef &r_path);
    // The resolved path when a file is there, else the path; a new reference.
    bool resolvePathIfExists(KvStringRef path, KvStringRef &r_path);
    // Keeps the lines whose path is not empty (KvParseStackFiles); the
    // stackFiles flag says whether one is left.
    void setStackFiles(KvStringRef text);
    // The kept entries, one "name,path" a line; a new reference.
    bool getStackFilesString(KvStringRef &r_text);
    // The path of the first entry of the name (any case), in the folder of
    // the stack's file unless it is absolute or the file has no folder; a
    // new reference, false without an entry.
    bool getStackFilePath(KvNameRef name, KvStringRef &r_path);
    // "saveStackRequest" to the current card; passed or not handled saves
    // the main stack to the file (its own when empty) in the version (-1
    // the newest). A refused save does nothing and reports no error.
    KvIoStatus sendSaveRequest(KvStringRef file, int32_t version);
    // 0 the engine's setting, 1 shown, anything else hidden; a change of
    // the effective value redraws the stack.
    uint32_t getShowInvisibles() const { return m_showInvisibles; }
    void setShowInvisibles(uint32_t value);
    bool showsInvisibles() const;
    // A pair registered already is not added again; with a window the
    // callback hears event 1 at once. False when memory runs out.
    bool addAttachmentCallback(void *context, KvStackAttachmentCallback callback);
    void removeAttachmentCallback(void *context, KvStackAttachmentCallback callback);
    void notifyAttachmentCallbacks(uint32_t event);
    // The window was made or taken over: followers hear 1, and the
    // externals load while the "external" category is allowed.
    void notifyWindowAttached();
    // Followers hear 2 and the externals are unloaded.
    void notifyWindowDetached();
    bool hasExternalHandlers() const { return m_externalHandlers != nullptr; }
    KvExternalHandlerIndex *getExternalHandlers() const { return m_externalHandlers; }
    // An external's idle callback: called before each "idle" of the stack,
    // which then wants idle calls whatever its script handles.
    void requestIdle(void (*callback)(void *));
    bool hasIdleCallback() const { return m_idleCallback != nullptr; }
    void callIdleCallback() {
        if (m_idleCallback != nullptr)
            m_idleCallback(nullptr);
    }

    // --- the stack's own scripts (stack_scripts.cpp) ---
    // The script of a script-only stack, set as a script sets it (refused
    // while one of the stack's handlers runs); the stack becomes script-only
    // and, without cards, gets one from the template card as current card.
    void setScriptOnlyContent(KvStringRef text);
    // The text becomes the script and is compiled. A parse error (with its
    // line and column) or a script without handlers is reported on standard
    // error after the engine path, and gives false.
    bool compileScript(KvStringRef text);
    // The stack's own behaviour (which may stay missing), then its cards'
    // and controls' up to the first that fails, then each substack's alike.
    bool resolveParentScripts();

    // --- the stack's record in stack files (stack_record.cpp) ---
    // The record after its tag byte (3; any other tag is status 2).
    KvIoStatus loadRecord(KvIoHandle *handle, uint32_t version, uint8_t tag, KvStackFileContext &context);
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    // Substack records while the next tag is 3.
    KvIoStatus loadSubstacks(KvIoHandle *handle, uint32_t version, KvStackFileContext &context);
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    // Marks groups shown on no card or on several cards as shared.
    void fixSharedGroups();
    // The stack's own link colours, or the engine's.
    void getLinkColors(KvColor &r_link, KvColor &r_hilite, KvColor &r_visited, bool &r_underline) const;
    bool hasLinkColors() const { return m_linkColors != nullptr; }
    KvStackLinkColors *getLinkColorsRecord() const { return m_linkColors.get(); }
    // Takes over the record (null removes the stack's own colours).
    void setLinkColors(KvStackLinkColors *colors);
    void copyLinkColors(const KvStack &source);

    // Execution error 347 with the long name when refused.
    bool canDeleteChecked(bool checkCantDelete);
    // Makes a pasted stack a new main stack with a free name.
    void pasteAsNew();
    // The script's stack copy: a new main stack beside the default stack,
    // sent "newStack"; none when out of memory.
    KvStack *clone();

    // --- accessors ---
    uint32_t getWindowMode() const;
    uint32_t getStyle() const { return m_flags & 7; }
    bool isIconic() const { return getStateFlag(kKvStackStateIconic); }
    bool isEditingBackground() const { return m_editedBackground != nullptr; }
    bool isScriptOnly() const { return (m_flags3 & kKvStackFlags3ScriptOnly) != 0; }
    void setScriptOnly(bool on);
    KvLineEndingStyle getLineEnding() const { return m_lineEnding; }
    void setLineEnding(KvLineEndingStyle style) { m_lineEnding = style; }
    // Borrowed; none for a stack never saved.
    KvStringRef getFileName() const { return m_fileName; }
    void setFileName(KvStringRef path);
    KvStringRef getTitle() const { return m_title; }
    void setTitle(KvStringRef title);
    uint16_t getDecorations() const { return m_decorations; }
    uint16_t getMinWidth() const { return m_minWidth; }
    uint16_t getMinHeight() const { return m_minHeight; }
    uint16_t getMaxWidth() const { return m_maxWidth; }
    uint16_t getMaxHeight() const { return m_maxHeight; }
    KvRectangle getStoredRect() const { return m_rect; }
    uint32_t getState2() const { return m_state2; }
    bool setState2Bit(bool on, uint32_t bit);
    void setMarkedCardsOnly() { changeState(kKvStackStateMarkedCardsOnly, kKvStackStateMarkedCardsOnly); }
    void clearMarkedCardsOnly() { changeState(0, kKvStackStateMarkedCardsOnly); }
    void setBackgroundFilter(KvObject *group) { m_backgroundFilter = group != nullptr ? group->getId() : 0; }
    void clearBackgroundFilter() { m_backgroundFilter = 0; }
    int32_t getScrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(int32_t offset) { m_scrollOffset = offset; }
    bool cardHasObject(uint32_t cardId, uint32_t objectId);
    void setParentWindowStack(KvStack *stack);
    KvStack *getParentWindowStack();
    void holdResourcesForSubstacks(bool force);
    void releaseResourcesForSubstacks(bool force);
    KvStack *isRelatedStackNamed(uint32_t type, KvNameRef name);
    KvStack *isStackWithId(uint32_t type, uint32_t id, bool alternate);
    bool forEachInFamily(bool (*callback)(KvStack *stack, void *data), void *data);

    KvCard *getCards() const { return m_cards; }
    KvControl *getControls() const { return m_controls; }
    KvStack *getSubstacks() const { return m_substacks; }
    KvObject *getAudioClips() const { return m_audioClips; }
    KvObject *getVideoClips() const { return m_videoClips; }

    // --- substacks ---
    void appendSubstack(KvStack *substack);
    void removeSubstack(KvStack *substack);
    // The stack itself when it is a main stack, else its owner.
    KvStack *getMainStack();

    // --- counting and lookups (stack_lookup.cpp) ---
    // part 45 or 46 counts controls of the background or card layer only,
    // 0 both.
    void countObjects(uint32_t type, uint32_t part, KvObject *upTo, uint32_t &r_count);
    KvCard *getCard(uint32_t ordinal, KvValueRef expression, uint32_t type);
    KvCard *findCardById(uint32_t id);
    KvCard *getCardByName(KvNameRef name);
    KvCard *getCardById(uint32_t id);
    KvCard *getCardByIdCached(uint32_t id);
    void appendCard(KvCard *card);
    void removeCard(KvCard *card);
    void setCardPosition(KvCard *card, uint32_t number);
    // Makes the card current; with an open stack the close and open
    // messages of the cards travel as for a card switch. 1 done, 0 failed.
    uint32_t setCurrentCard(KvCard *card, bool record = false, bool keepDynamicPath = false);
    // Only the pointer; no messages (loading, building).
    void storeCurrentCard(KvCard *card) { m_currentCard = card; }
    KvCard *getStoredCurrentCard() const { return m_currentCard; }

    // --- card operations (stack_card_operations.cpp) ---
    // Shows the next count cards that pass the filter, one after another;
    // false when the abort key stopped the walk. A round of the card list
    // that shows no card ends it.
    bool showCards(uint32_t count);
    // Orders the cards by the key (evaluated with each card current, no card
    // messages), stably from the current card; unmarked cards go last under
    // markedOnly. The first card becomes current. False without a key.
    bool sortCards(KvExecutionContext &context, uint32_t direction, uint32_t type, KvExpressionNode *key,
                   bool markedOnly);
    // Goes to the first card, from the current one, whose fields hold every
    // word; "not found" in the result and the card kept otherwise.
    void find(KvExecutionContext &context, uint32_t mode, KvStringRef text, KvObject *field);
    // Marks or unmarks the cards holding every word; the current card stays.
    void markCardsByFind(KvExecutionContext &context, uint32_t mode, KvStringRef text, KvObject *field, bool mark);
    // Marks or unmarks every card, or those for which the condition is true
    // (evaluated with each card current, no card messages).
    void markCards(KvExecutionContext &context, KvExpressionNode *condition, bool mark);
    // The words of a find: split at white space for the normal, words and
    // characters modes, else (or with no word) the whole text. A new array
    // of new references (KvStackReleaseFindWords).
    static bool splitFindText(KvStringRef text, uint32_t mode, KvStringRef *&r_words, uint32_t &r_count);
    // Whether the current card holds every word (in the field when given).
    bool findOnCurrentCard(KvExecutionContext &context, uint32_t mode, KvStringRef *words, uint32_t count,
                           KvObject *field, bool resume);
    uint32_t countCardsPassingFilter() { return countFilteredCards(); }

    KvControl *getBackground(uint32_t ordinal, KvValueRef expression, uint32_t type);
    KvControl *getBackgroundByOrdinal(uint32_t ordinal) { return getBackground(ordinal, nullptr, kKvObjectTypeGroup); }
    KvControl *getBackgroundById(uint32_t id);
    KvControl *getBackgroundByName(KvNameRef name);
    KvControl *getControlById(uint32_t type, uint32_t id, bool searchGroups);
    KvControl *getControlByName(uint32_t type, KvNameRef name);

    KvObject *getAVByOrdinal(uint32_t ordinal, KvValueRef expression, uint32_t type);
    KvObject *findAVById(uint32_t type, uint32_t id);
    KvObject *findAVByName(uint32_t type, KvNameRef name);

    KvObject *getObjectById(uint32_t type, uint32_t id);
    KvObject *getObjectByName(uint32_t type, KvNameRef name);
    KvObject *findInFamilyById(uint32_t type, uint32_t id);
    KvObject *findInFamilyByName(uint32_t type, KvNameRef name);

    KvStack *findStackByName(KvNameRef name);
    KvStack *findRelatedStackByName(KvNameRef name);
    KvStack *findStackById(uint32_t id);
    KvStack *findRelatedStackById(uint32_t id);

    // The counter rises first, so the stack's id is the last one given.
    uint32_t newObjectId() { return ++m_id; }
    void appendControl(KvControl *control);
    void removeControl(KvControl *control);
    void appendAudioClip(KvObject *clip);
    void appendVideoClip(KvObject *clip);
    void removeAudioClip(KvObject *clip);
    void removeVideoClip(KvObject *clip);

    void cacheObjectById(KvObject *object);
    void uncacheObjectById(KvObject *object);
    KvObject *lookupCachedObject(uint32_t id);

private:
    // A plain card, owned and current.
    KvCard *makeFirstCard();
    // The same made from the template card (a plain one without it).
    KvCard *makeTemplateCard();
    bool passesFilter(KvCard *card);
    uint32_t countFilteredCards();
    KvCard *getCardByIndex(uint32_t index);
    KvCard *getCardByNameOnly(KvNameRef name);

    KvStack *m_substacks;
    KvCard *m_cards;
    KvCard *m_currentCard;
    KvControl *m_controls;
    KvObject *m_editedBackground;
    // The real lists while a background is edited on a temporary card.
    KvCard *m_savedCards = nullptr;
    KvControl *m_savedControls = nullptr;
    KvCard *m_savedCurrentCard = nullptr;
    KvObject *m_audioClips;
    KvObject *m_videoClips;
    uint32_t m_backgroundFilter;
    uint32_t m_mode;
    KvStringRef m_title;
    uint32_t m_icon;
    uint32_t m_windowShape;
    KvImageWindowShape *m_windowShapeRecord = nullptr;
    uint16_t m_minWidth;
    uint16_t m_minHeight;
    uint16_t m_maxWidth;
    uint16_t m_maxHeight;
    uint16_t m_decorations;
    int16_t m_menuItemOffset;
    uint8_t m_appliedBlendLevel;
    KvGImageRef m_effectBeforeImage = nullptr;
    KvStringRef m_externals;
    KvStringRef m_fileName;
    KvNameRef m_menubar;
    uint32_t m_state2;
    KvObjectHandle *m_parentWindowStack;
    int32_t m_scrollOffset;
    uint8_t m_flags3;
    KvLineEndingStyle m_lineEnding;
    uint32_t m_showInvisibles;
    bool m_themedBackground;
    KvIdCache *m_idCache;
    KvWindowId m_window;
    KvStringRef m_windowTitle;
    uint32_t m_cursor;
    uint8_t m_positionCode;
    uint8_t m_alignmentCode;
    bool m_keepCursor;
    uint16_t m_menuFullHeight;
    uint8_t m_menuScrollState;
    bool m_builtMenuPanel = false;
    KvStringRef m_stackFiles;
    struct Mnemonic {
        uint32_t key;
        KvObjectHandle *control;
    };
    Mnemonic *m_mnemonics;
    uint16_t m_mnemonicCount;
    KvStackView m_view;
    std::unique_ptr<KvStackLinkColors> m_linkColors;
    KvStackAttachment *m_attachments = nullptr;
    KvExternalHandlerIndex *m_externalHandlers = nullptr;
    void (*m_idleCallback)(void *) = nullptr;

    // Followers hear 0, then go with the externals.
    void releaseAttachments();

    KvIoStatus loadFields(KvIoHandle *handle, uint32_t version, KvStackFileContext &context, bool fontIndexPending,
                          uint16_t fontIndex);
    KvIoStatus loadChildren(KvIoHandle *handle, uint32_t version, KvStackFileContext &context);
    KvIoStatus saveFields(KvIoHandle *handle, uint32_t version, KvStackFileContext &context);
    KvIoStatus saveChildren(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                            KvStackFileContext &context);
};

void KvStackReleaseFindWords(KvStringRef *words, uint32_t count);

// A point of one stack in another's coordinates, and a stack rectangle on
// the screen, through the stacks' windows.
KvPoint KvStackMapPoint(KvStack *from, KvStack *to, KvPoint point);
KvRectangle KvStackRectOnScreen(KvStack *stack, const KvRectangle &rect);

// Stackfiles text split at line ends: each non-empty line with a path after
// its first comma is kept; r_lines (a new reference, none when nothing is
// kept) holds them one a line.
bool KvParseStackFiles(KvStringRef text, KvStringRef &r_lines, uint32_t &r_count);
// The current folder, "/" and the path without a leading "./" or ".\";
// false for an empty path.
bool KvResolvePathInCurrentFolder(KvStringRef path, KvStringRef &r_path);

// Whether a name names the object: equal without regard to case.
bool KvObjectNameMatches(KvNameRef name, KvObject *object);
