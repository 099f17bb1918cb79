// halvex-mac's display device when it runs with a user interface: stack
// windows are the application stand-in's numbered windows, each drawing
// into its offscreen store; window snapshots read that store, scaled from
// device pixels to points (or to the size asked for). Screen snapshots
// are the window server's pictures of the screen: none offscreen.
#pragma once

#include "engine/core/screen.h"

class KvMacScreen : public KvScreen {
public:
    KvMacScreen() = default;
    ~KvMacScreen() override { freeCursors(); }

    bool hasFeature(uint32_t feature) override;
    bool open() override;
    bool close(bool force) override;
    // The display's cursor capabilities (mac_cursors.cpp): any size up to
    // 256, in colour, with alpha; the engine's cursor slots made again.
    void resetCursors() override;
    // Cursors made from pictures and the cursor a window shows (none: the
    // arrow).
    KvCursor *createCursor(KvImageBitmap *image, int32_t hotspotX, int32_t hotspotY) override;
    void freeCursor(KvCursor *cursor) override;
    void setCursor(KvWindowId window, KvCursor *cursor) override;
    // The stand-in's screens (mac_screens.h); the cache of them is cleared
    // when the screens change.
    bool isDisplayCacheValid() override;
    uint16_t getWidth() override;
    uint16_t getHeight() override;
    bool fetchDisplays(bool effective, KvDisplayInfo *&r_displays, uint32_t &r_count) override;
    void constrainWindowRect(KvRectangle &x_rect, bool titleBar, uint32_t mode, bool resizable) override;
    uint16_t getMaxPoints() override;
    // The backdrop window (mac_backdrop.h) in the backdrop colour.
    void showBackdrop() override;
    void hideBackdrop() override;
    void configureBackdrop(const KvColor &color, KvImageBitmap *pattern) override;
    uint16_t getDepth() override;
    // A direct-colour display of the platform "Mac OS".
    uint16_t getVisualClass() override { return 5; }
    KvNameRef getPlatformName() override;
    bool getWindowGeometry(KvWindowId window, KvRectangle &r_rect) override;
    void openWindow(KvWindowId window, bool override) override;
    void closeWindow(KvWindowId window) override;
    void destroyWindow(KvWindowId &x_window) override;
    void raiseWindow(KvWindowId window) override;
    void setWindowTitle(KvWindowId window, KvStringRef title) override;
    void beep() override;
    // The window's input context drops its dead-key sequence while a field
    // has the focus; text input is on wherever a focused field takes
    // typing, so there is nothing to activate.
    void clearIME(KvWindowId window) override;
    uintptr_t getWindowNativeId(KvWindowId window) override;
    // The stand-in numbers its windows as their native ids.
    bool createWindowForNativeId(uintptr_t id, KvWindowId &r_window) override;
    KvImageBitmap *snapshot(const KvRectangle &area, KvWindowId window, const KvPoint *size) override;
    // A window mask image (CGImageRef) of the opaque pixels.
    void *createWindowRegion(const KvImageBitmap *bitmap) override;
    void releaseWindowRegion(void *region) override;
    // The button and modifier state the window events left (engine buttons
    // from 1).
    bool getMouseButtonState(uint16_t button) override;
    uint16_t queryModifiers() override;
    bool isTripleClick() override;
    // The queued events of the kind (0 all, 1 presses, 2 releases, 3 key
    // downs, 4 key ups) are dropped; other kinds drop nothing.
    void flushEvents(uint16_t kind) override;
    // The mouse where the window server last saw it; setMouse moves it
    // there as a move would.
    void queryMouse(int16_t &r_x, int16_t &r_y) override;
    void setMouse(int16_t x, int16_t y) override;
    KvObject *getStackAtPoint(int32_t x, int32_t y) override;
    // Takes a whole click of the button already queued (0 any, 1 left, 2
    // middle, 3 right): its point becomes the click location.
    bool getMouseClick(uint16_t button, KvPoint &r_point) override;
    // The engine key codes of the keys down, unshifted.
    bool getKeysDown(KvListRef &r_keys) override;
    int32_t getBeepProperty(int32_t property) override;
    // Command-period, as the abort-key watch saw it.
    bool getAbortKey() override;
    // The engine's wait with the window server's events (mac_screen_wait.cpp):
    // each pass also takes one queued window event when dispatching (which
    // ends a wait for any event) and redraws the stack windows that need it.
    bool wait(double duration, bool dispatching, bool anyEvent) override;
    // A grab keeps the mouse with the window until every button is up.
    void grabPointer(KvWindowId window) override;
    void ungrabPointer() override;
    // Runs over the queued drag events; the drop's action.
    uint32_t dragAndDrop(KvWindowId window, uint32_t allowedActions, KvImageBitmap *image,
                         const KvPoint *offset) override;
    // The menu bar group's buttons as the menu bar; the icon menu's text as
    // the dock menu.
    void hideMenuBar() override;
    void showMenuBar() override;
    void updateMenuBar(bool force) override;
    void setIconMenu(KvStringRef menu) override;
    bool loadFont(KvStringRef path, bool globally, void *&r_handle) override;
    bool unloadFont(KvStringRef path, bool globally, void *handle) override;
    // The Core Printing printer and its server's queues.
    KvPrintController *createPrinter() override;
    bool listPrinters(KvStringRef &r_printers) override;
    // Colour transforms to sRGB (mac_color_transforms.cpp).
    KvColorTransform *createColorTransform(const KvColorSpaceInfo &info) override;
    void destroyColorTransform(KvColorTransform *transform) override;
    bool transformImageColors(KvColorTransform *transform, KvImageBitmap *image) override;
    // A JavaScript environment whatever the language (mac_script_environment.cpp).
    KvScriptEnvironment *createScriptEnvironment(KvStringRef language) override;

private:
    // The cursor slots' cursors, at close.
    void freeCursors();
};

// The window's store (area in points, window content coordinates; all of
// it when the area is empty) as a new bitmap of the size, or of the area's
// size in points, opaque unless the window is masked or transparent; none
// without the window or for an empty result.
KvImageBitmap *KvMacWindowSnapshot(uint32_t number, const KvRectangle *area, const KvPoint *size,
                                    bool transparent = false);

// The colour transforms behind the display device's three operations: a
// transform is the picture's colour space; applying it redraws the pixels
// into sRGB, keeping each pixel's high byte. Created with one reference.
KvColorTransform *KvMacColorTransformCreate(const KvColorSpaceInfo &info);
KvColorTransform *KvMacColorTransformRetain(KvColorTransform *transform);
void KvMacColorTransformRelease(KvColorTransform *transform);
bool KvMacColorTransformApply(KvColorTransform *transform, KvImageBitmap *bitmap);

// A JavaScriptCore environment with one reference; none when the framework
// or one of its functions is missing.
KvScriptEnvironment *KvMacCreateScriptEnvironment(void);
