// The display device: the one object (g_screen) through which the engine
// reaches windows, the mouse, cursors, displays, beeps, input methods and
// the platform's event loop. This base class is the headless device used
// without a user interface: it keeps the pending messages, moves, run-loop
// actions, the display cache and the mouse and click bookkeeping, and every
// platform operation does nothing. Platform devices derive from it.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/move_animation.h"
#include "engine/core/pending_messages.h"
#include "foundation/kv_base.h"

class KvObject;
class KvExecutionContext;
class KvPrintController;
struct KvCursor;
struct KvColorTransform;

// What a decoder knows of a picture's colours, for a colour transform.
enum : int32_t {
    kKvColorSpaceCalibrated = 1,
    kKvColorSpaceSrgb = 2,
    kKvColorSpaceIcc = 3,
};
struct KvColorSpaceInfo {
    int32_t kind;
    // Calibrated: white point, red, green, blue chromaticities and gamma.
    double white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y, gamma;
    // sRGB.
    int32_t intent;
    // ICC.
    const void *profile;
    uint32_t profile_size;
};
struct KvImageBitmap;
struct KvRunloopAction;

// A script environment of another language (JavaScript for proxy
// auto-configuration): native callbacks defined as global functions, a
// script run, a global function called with string arguments. Reference
// counted: it starts with one reference.
struct KvScriptEnvironment {
    // Arguments as UTF-8 C strings; the answer is a malloc'd UTF-8 string,
    // which the environment frees, or null for none.
    typedef char *(*Callback)(const char *const *arguments, uint32_t count);

    virtual void retain() = 0;
    virtual void release() = 0;
    // Definitions take effect at the next run.
    virtual bool define(const char *name, Callback callback) = 0;
    // The script's result text; false when it could not run.
    virtual bool run(KvStringRef script, KvStringRef &r_result) = 0;
    // The function's answer as a malloc'd UTF-8 string, or null.
    virtual char *call(const char *name, const char *const *arguments, uint32_t count) = 0;

protected:
    virtual ~KvScriptEnvironment() = default;
};

// A platform window; 0 is none.
typedef uintptr_t KvWindowId;

// Where "now" comes from; the system interface's clock unless a test
// supplies its own.
typedef double (*KvScreenClock)(void);

struct KvDisplayInfo {
    uint32_t index;
    KvRectangle viewport;
    KvRectangle workarea;
    float pixelScale;
};

// Called to end a modal loop before the debugger stops in a script.
typedef void (*KvModalBreakCallback)(void *context);
struct KvModalBreak {
    KvModalBreakCallback callback;
    void *context;
    KvModalBreak *next;
    bool broken;
};

class KvScreen {
public:
    explicit KvScreen(KvScreenClock clock = nullptr);
    KvScreen(const KvScreen &) = delete;
    KvScreen &operator=(const KvScreen &) = delete;
    virtual ~KvScreen();

    // "internal" or "system", without regard to case; anything else fails.
    virtual bool setBeepSound(KvStringRef sound);
    // A new reference to the sound name.
    virtual bool getBeepSound(KvStringRef &r_sound);
    virtual bool hasFeature(uint32_t feature);
    virtual bool open();
    virtual bool close(bool force);
    // Borrowed.
    virtual KvNameRef getDisplayName();
    virtual void resetCursors();
    virtual void setCursor(KvWindowId window, KvCursor *cursor);
    virtual void grabPointer(KvWindowId window);
    virtual void ungrabPointer();
    virtual uint16_t getWidthMM();
    virtual uint16_t getHeightMM();
    virtual uint16_t getMaxPoints();
    virtual uint16_t getVisualClass();
    virtual uint16_t getDepth();
    virtual KvPoint logicalToScreenPoint(const KvPoint &point);
    virtual KvPoint screenToLogicalPoint(const KvPoint &point);
    virtual KvRectangle logicalToScreenRect(const KvRectangle &rect);
    virtual KvRectangle screenToLogicalRect(const KvRectangle &rect);
    virtual bool isDisplayCacheValid();
    virtual uint16_t getWidth();
    virtual uint16_t getHeight();
    // A new array (freed with KvMemoryDeallocate) of the displays.
    virtual bool fetchDisplays(bool effective, KvDisplayInfo *&r_displays, uint32_t &r_count);
    virtual bool getWindowGeometry(KvWindowId window, KvRectangle &r_rect);
    // Keeps a window of the mode on the screen; a window with a title bar
    // leaves room for it, and a resizable one may be made smaller.
    virtual void constrainWindowRect(KvRectangle &x_rect, bool titleBar, uint32_t mode, bool resizable);
    virtual void queryMouse(int16_t &r_x, int16_t &r_y);
    virtual void setMouse(int16_t x, int16_t y);
    // The stack whose window is at the point, or none.
    virtual KvObject *getStackAtPoint(int32_t x, int32_t y);
    virtual bool getNativeDisplayHandle(void *&r_handle);
    virtual KvRectangle getDisplayRect(const KvDisplayInfo &display);
    virtual void openWindow(KvWindowId window, bool override);
    virtual void closeWindow(KvWindowId window);
    virtual void destroyWindow(KvWindowId &x_window);
    virtual void raiseWindow(KvWindowId window);
    // Runs after a menu panel's window is raised; nothing here.
    virtual void menuWindowHook() {}
    virtual void iconifyWindow(KvWindowId window);
    virtual void uniconifyWindow(KvWindowId window);
    virtual void setWindowTitle(KvWindowId window, KvStringRef title);
    virtual void flush(KvWindowId window);
    virtual void beep();
    virtual void setInputFocus(KvWindowId window);
    virtual void setScrollInvalidates(bool invalidates);
    virtual void scrollStackArea(KvWindowId window, const KvRectangle &area, int32_t dx, int32_t dy);
    virtual KvColorTransform *createColorTransform(const KvColorSpaceInfo &info);
    virtual void destroyColorTransform(KvColorTransform *transform);
    virtual bool transformImageColors(KvColorTransform *transform, KvImageBitmap *image);
    virtual KvCursor *createCursor(KvImageBitmap *image, int32_t hotspotX, int32_t hotspotY);
    virtual void freeCursor(KvCursor *cursor);
    virtual uintptr_t getWindowNativeId(KvWindowId window);
    virtual bool createWindowForNativeId(uintptr_t id, KvWindowId &r_window);
    virtual void *getWindowNativeView(KvWindowId window);
    virtual int32_t getBeepProperty(int32_t property);
    virtual void setBeepProperty(int32_t property, int32_t value);
    // Borrowed.
    virtual KvNameRef getPlatformName();
    virtual uint16_t getRealDepth();
    virtual KvWindowId getRootWindow();
    // The pixels of a screen area (window 0) or of a window's content or an
    // area inside it (a window number), scaled to the size when one is
    // given; none when nothing could be captured.
    virtual KvImageBitmap *snapshot(const KvRectangle &area, KvWindowId window, const KvPoint *size);
    // The colour of the screen pixel at (x, y), in the stack's window when a
    // stack is given; black when no snapshot can be taken. Without an out
    // colour it becomes the brush colour (Control held) or the pen colour.
    void pickColorAt(KvObject *stack, int32_t x, int32_t y, KvColor *r_colour);
    // A window shape of the bitmap's opaque pixels, in the display's own
    // form; none when the display has no such form.
    virtual void *createWindowRegion(const KvImageBitmap *) { return nullptr; }
    virtual void releaseWindowRegion(void *) {}
    virtual void showBackdrop();
    virtual void hideBackdrop();
    virtual void configureBackdrop(const KvColor &color, KvImageBitmap *pattern);
    virtual void hideMenuBar();
    virtual void hideTaskBar();
    virtual void showMenuBar();
    virtual void showTaskBar();
    virtual void updateWindows();
    virtual bool getAbortKey();
    // What handler calls test before they start: a screen whose getAbortKey
    // is the one here (no UI) never has the abort key pressed, and says so
    // the first time it is asked.
    bool abortKeyPressed() { return !m_abortKeyUnwatched && getAbortKey(); }
    virtual uint16_t queryModifiers();
    virtual bool getMouseButtonState(uint16_t button);
    virtual bool getMouseClick(uint16_t button, KvPoint &r_point);

    // Script messages: each takes the next id. The parameters pass to the list.
    virtual void addMessage(KvObject *object, KvNameRef message, double time, KvMessageParameter *parameters);
    // Due now, with up to two string parameters (the second only with a first).
    virtual void addMessageWithArgs(KvObject *object, KvNameRef message, KvStringRef first, KvStringRef second);

    // The wait loop: answers true when the application is quitting.
    virtual bool wait(double duration, bool dispatching, bool anyEvent);
    // Wakes a sleeping wait; callable from any thread.
    virtual void pingWait();

    virtual void flushEvents(uint16_t mask);
    // Resolves the menus of the active menu bar's buttons.
    virtual void updateMenuBar(bool force);
    virtual bool isTripleClick();
    virtual bool getKeysDown(KvListRef &r_keys);
    virtual uint8_t fontNameToCharset(KvStringRef font);
    virtual void clearIME(KvWindowId window);
    virtual void activateIME(bool activate);
    virtual void setIconMenu(KvStringRef menu);
    virtual void setStatusIcon(uint32_t icon, KvStringRef menu, KvStringRef tooltip);
    // The platform's printer, owned by the caller; the base device's does
    // nothing.
    virtual KvPrintController *createPrinter();
    virtual bool listPrinters(KvStringRef &r_printers);
    // The drag action taken; 0 when nothing was dropped.
    virtual uint32_t dragAndDrop(KvWindowId window, uint32_t allowedActions, KvImageBitmap *image,
                                 const KvPoint *offset);
    // One reference to a new environment for the language; none when the
    // display has none.
    virtual KvScriptEnvironment *createScriptEnvironment(KvStringRef language);
    // Font files, for this process or (globally) for the user; the handle
    // from loadFont comes back to unloadFont. The base device refuses both.
    virtual bool loadFont(KvStringRef path, bool globally, void *&r_handle);
    virtual bool unloadFont(KvStringRef path, bool globally, void *handle);
    virtual void focusNextNativeView(bool forward);
    virtual void hideCursorUntilMouseMoves();
    virtual uint32_t getSystemAppearance();

    // --- displays ---
    uint32_t getDisplays(bool effective, const KvDisplayInfo *&r_displays);
    uint32_t refreshDisplays(bool &r_changed);
    void clearDisplays();
    float getMaxPixelScale();
    // The display with the largest overlap, else the nearest centre; none
    // without displays.
    const KvDisplayInfo *getNearestDisplay(const KvRectangle &rect);

    // --- mouse and click bookkeeping (positions in window coordinates) ---
    void setMouseStack(KvObject *stack, const KvPoint &windowPosition);
    KvObject *queryMouseStack(KvPoint &r_windowPosition);
    void setClickStack(KvObject *stack, const KvPoint &windowPosition);
    KvObject *queryClickStack(KvPoint &r_windowPosition);

    // --- modal loops ---
    bool pushModalBreak(KvModalBreakCallback callback, void *context);
    void popModalBreak();
    void breakModalLoops();
    // The front record, or none.
    const KvModalBreak *getModalBreaks() const { return m_modalBreaks; }

    // --- pending messages and timers ---
    // An engine timer: drops the object's entries (of that name when given)
    // and those of dead objects first.
    void addTimer(KvObject *object, KvNameRef message, uint32_t delayMs);
    void addTimerWithParameter(KvObject *object, KvNameRef message, KvValueRef parameter, uint32_t delayMs);
    // The object's entries (with the name, and first parameter, when given)
    // and every entry of a dead object.
    void cancelMessage(KvObject *object, KvNameRef message, KvValueRef parameter);
    void cancelMessageById(uint32_t id);
    // False when 65535 or more are pending; else the result gets the new id.
    bool sendInTime(KvObject *object, KvNameRef message, double time, KvMessageParameter *parameters);
    // "id,time,message,long id" lines of the live script messages.
    bool listMessages(KvExecutionContext &ctxt, KvStringRef &r_list);
    // Delivers at most one due message; lowers x_wake to the next deadline.
    bool handlePendingMessages(double &x_now, double &x_wake, bool dispatching);
    KvPendingMessageList &getPendingMessages() { return m_messages; }

    // --- moves ---
    // The points pass to the move; a zero duration becomes the one
    // "movespeed" gives.
    void addMove(KvObject *object, KvPoint *points, uint16_t count, double &x_duration, bool waited);
    void stopMove(KvObject *object, bool jumpToEnd);
    void stepMoves(double now, double &r_wake);
    void setMovesLocked(bool locked);
    bool getMovesLocked() const { return m_movesLocked; }
    bool hasMoves() const { return m_moves != nullptr; }
    bool listMovingObjects(KvStringRef &r_list);

    // --- colours ---
    bool parseColorAndName(KvStringRef text, KvColor &r_color, KvStringRef *r_name);
    bool parseColor(KvStringRef text, KvColor &r_color);
    bool lookupColorName(KvStringRef text, KvColor &r_color);
    bool listColorNames(KvStringRef &r_list);
    void getPaletteColor(uint32_t index, KvColor &r_color);
    const KvColor &getWhite() const { return m_white; }
    const KvColor &getBlack() const { return m_black; }
    const KvColor &getGray() const { return m_gray; }
    const KvColor &getLightGray() const { return m_lightGray; }

    // --- run-loop actions and signals (the wait loop) ---
    bool addRunloopAction(void (*callback)(void *), void *context, KvRunloopAction *&r_action);
    void removeRunloopAction(KvRunloopAction *action);
    bool findRunloopAction(void (*callback)(void *), void *context, KvRunloopAction *&r_action);
    bool hasRunloopActions() const { return m_runloopActions != nullptr; }
    void runRunloopActions();
    void deliverSignals();

    double currentTime() const;

protected:
    KvScreenClock m_clock;
    KvStringRef m_beepSound;
    KvPendingMessageList m_messages;
    KvMove *m_moves;
    bool m_movesLocked;
    double m_lockTime;
    KvRunloopAction *m_runloopActions;
    KvModalBreak *m_modalBreaks;
    KvColor m_white;
    KvColor m_black;
    KvColor m_gray;
    KvColor m_lightGray;
    // Bits 16-23 red, 8-15 green, 0-7 blue.
    uint32_t m_redShift;
    uint32_t m_greenShift;
    uint32_t m_blueShift;
    bool m_abortKeyUnwatched;
};

// The display device; none until engine open creates it.
extern KvScreen *g_screen;
