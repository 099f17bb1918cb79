// halvex-win's display device over the stand-in's windows and message
// queue: the seven window classes and the hidden window, displays and
// their scale, system settings read at open, the pump and the polls over
// the saved messages, and the thread-safe addMessage.
#pragma once

#include <cstdint>
#include <deque>
#include <thread>

#include "engine/core/screen.h"
#include "platform/windows/standin/win_color_management.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_user.h"

// A message the window procedure set aside while the wait did not
// dispatch; replayed in arrival order with the modifiers it had.
struct KvWinSavedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint16_t modifiers;
    DWORD time;
    uint32_t keyCode;
};

// The pump step's record; outside a step it points at a zeroed default.
struct KvWinEventRecord {
    bool dispatch;
    bool abort;
    bool inputHandled;
    bool handled;
    bool live;
    int32_t keyPhase; // 0 key down, 1 key up, 2 otherwise
    int32_t keyCode;
};
extern KvWinEventRecord *g_winCurrentEvent;

// The procedure's input state between messages.
struct KvWinInputState {
    HWND captureWindow = nullptr;
    uint32_t captureButton = 0;
    uint32_t buttons = 0; // bit 0 button 1, bit 1 button 2, bit 2 button 3
    bool doubleClickPending = false;
    DWORD doubleClickReleaseTime = 0;
    bool doubleClickReleased = false;
    bool isDoubleClick = false;
    bool dragStarted = false;
    uint32_t lastKeyCode = 0;
    uint32_t lastCharacter = 0;
    bool deadKeyPending = false;
    bool altOnlyChord = false;
    bool applicationActive = true;
    uint32_t altGrState = 0;
    uint16_t modifiers = 0; // 1 Shift, 2 Control, 4 Alt, 128 Caps Lock
    bool trayDoubleClicked = false;
};

class KvWinScreen : public KvScreen {
public:
    KvWinScreen();
    ~KvWinScreen() override;

    bool hasFeature(uint32_t feature) override;
    bool open() override;
    bool close(bool force) override;
    KvNameRef getDisplayName() override;
    KvNameRef getPlatformName() override;
    void grabPointer(KvWindowId window) override;
    void ungrabPointer() override;
    uint16_t getWidthMM() override;
    uint16_t getHeightMM() override;
    uint16_t getMaxPoints() override { return 3500; }
    uint16_t getVisualClass() override { return 5; }
    uint16_t getDepth() override { return 32; }
    uint16_t getRealDepth() override { return 32; }
    KvPoint logicalToScreenPoint(const KvPoint &point) override;
    KvPoint screenToLogicalPoint(const KvPoint &point) override;
    KvRectangle logicalToScreenRect(const KvRectangle &rect) override;
    KvRectangle screenToLogicalRect(const KvRectangle &rect) override;
    bool isDisplayCacheValid() override { return true; }
    uint16_t getWidth() override;
    uint16_t getHeight() override;
    bool fetchDisplays(bool effective, KvDisplayInfo *&r_displays, uint32_t &r_count) override;
    bool getWindowGeometry(KvWindowId window, KvRectangle &r_rect) override;
    void constrainWindowRect(KvRectangle &x_rect, bool titleBar, uint32_t mode, bool resizable) override;
    void queryMouse(int16_t &r_x, int16_t &r_y) override;
    void setMouse(int16_t x, int16_t y) override;
    KvObject *getStackAtPoint(int32_t x, int32_t y) override;
    void openWindow(KvWindowId window, bool override) override;
    void closeWindow(KvWindowId window) override;
    void destroyWindow(KvWindowId &x_window) override;
    void raiseWindow(KvWindowId window) override;
    void iconifyWindow(KvWindowId window) override;
    void uniconifyWindow(KvWindowId window) override;
    void setWindowTitle(KvWindowId window, KvStringRef title) override;
    void flush(KvWindowId window) override;
    void beep() override;
    void setInputFocus(KvWindowId window) override;
    void setScrollInvalidates(bool invalidates) override { m_scrollInvalidates = invalidates; }
    // The area of the window moves to (x, y) of it (win_copy_area.cpp).
    void scrollStackArea(KvWindowId window, const KvRectangle &area, int32_t x, int32_t y) override;
    uintptr_t getWindowNativeId(KvWindowId window) override { return uintptr_t(window); }
    bool createWindowForNativeId(uintptr_t id, KvWindowId &r_window) override;
    void *getWindowNativeView(KvWindowId window) override { return reinterpret_cast<void *>(window); }
    int32_t getBeepProperty(int32_t property) override;
    void setBeepProperty(int32_t property, int32_t value) override;
    KvWindowId getRootWindow() override;
    void hideTaskBar() override;
    void showTaskBar() override;
    void updateWindows() override;
    bool getAbortKey() override;
    uint16_t queryModifiers() override;
    bool getMouseButtonState(uint16_t button) override;
    // A modal OLE drag of the drag board's item (win_drag_source.cpp).
    uint32_t dragAndDrop(KvWindowId window, uint32_t allowedActions, KvImageBitmap *image,
                         const KvPoint *imageOffset) override;
    // Font files (win_screen_fonts.cpp): private ones go to the graphics
    // library's collection too; global ones are announced to every window.
    bool loadFont(KvStringRef path, bool globally, void *&r_handle) override;
    bool unloadFont(KvStringRef path, bool globally, void *handle) override;
    // The engine script code of the character set GDI gives the face.
    uint8_t fontNameToCharset(KvStringRef font) override;
    bool getMouseClick(uint16_t button, KvPoint &r_point) override;
    // Cursors (win_cursors.cpp): the 29 standard slots, each an image of
    // that id in an open stack or a system cursor, and icon cursors made
    // from pictures.
    void resetCursors() override;
    void setCursor(KvWindowId window, KvCursor *cursor) override;
    KvCursor *createCursor(KvImageBitmap *image, int32_t hotspotX, int32_t hotspotY) override;
    void freeCursor(KvCursor *cursor) override;
    // The standard slots' cursors freed (close).
    void freeStandardCursors();
    // The notification-area icon of the image of the id with its tool tip
    // (win_status_icon.cpp); no such image removes it.
    void setStatusIcon(uint32_t icon, KvStringRef menu, KvStringRef tooltip) override;
    // The backdrop window (win_backdrop.cpp), painted on WM_ERASEBKGND.
    void showBackdrop() override;
    void hideBackdrop() override;
    void configureBackdrop(const KvColor &color, KvImageBitmap *pattern) override;
    void paintBackdrop(HDC dc);
    void destroyBackdrop();
    HWND backdropWindow() const { return m_backdropWindow; }
    // Any thread: from another one the message is added on the engine
    // thread through the notification queue (the object and the name must
    // last until then, as predefined names do); the hidden window is woken.
    void addMessage(KvObject *object, KvNameRef message, double time, KvMessageParameter *parameters) override;
    bool wait(double duration, bool dispatching, bool anyEvent) override;
    void flushEvents(uint16_t kind) override;
    bool getKeysDown(KvListRef &r_keys) override;
    void clearIME(KvWindowId window) override;
    KvPrintController *createPrinter() override;
    bool listPrinters(KvStringRef &r_printers) override;
    // Colour management against the display's profile
    // (win_color_management.cpp).
    KvColorTransform *createColorTransform(const KvColorSpaceInfo &info) override;
    void destroyColorTransform(KvColorTransform *transform) override;
    bool transformImageColors(KvColorTransform *transform, KvImageBitmap *image) override;
    // An Active Scripting engine of the language (win_script_environment.cpp).
    KvScriptEnvironment *createScriptEnvironment(KvStringRef language) override;
    KvImageBitmap *snapshot(const KvRectangle &area, KvWindowId window, const KvPoint *size) override;
    // An HRGN of the bitmap's pixels whose alpha is not 0.
    void *createWindowRegion(const KvImageBitmap *bitmap) override;
    void releaseWindowRegion(void *region) override;
    // The two memory DCs blits go through.
    HDC blitDc1() const { return m_blitDc1; }
    HDC blitDc2() const { return m_blitDc2; }

    // One pump step: true when the engine consumed the message.
    bool pumpOneEvent(double timeout, bool dispatching, bool anyEvent, bool &r_abort, bool &r_inputHandled);
    // The double-click flag of the last press.
    bool isDoubleClick() const { return m_input.isDoubleClick; }

    HWND hiddenWindow() const { return m_hiddenWindow; }
    KvWinInputState &input() { return m_input; }
    std::deque<KvWinSavedMessage> &savedMessages() { return m_saved; }
    bool pointerGrabbed() const { return m_pointerGrabbed; }
    void clearPointerGrab() { m_pointerGrabbed = false; }
    bool taskBarHidden() const { return m_taskBarHidden; }
    // The timer that watches whether the mouse left a stack window.
    void startMousePollTimer();
    void clearMousePollTimer() { m_mousePollTimer = 0; }
    bool mousePollTimerRunning() const { return m_mousePollTimer != 0; }
    // Settings or displays changed: metrics and displays again.
    void displaysChanged(bool notify);
    uint32_t inputCodePage() const { return m_inputCodePage; }
    void setCodePages(uint32_t system, uint32_t input) {
        m_systemCodePage = system;
        m_inputCodePage = input;
    }

    // Logical points to screen pixels.
    float uiScale() const;

private:
    void readMetrics();
    void taskBarRoutine(bool show);
    // Pump steps without dispatching while a message of the range waits;
    // false when one reported an abort.
    bool saveQueued(UINT first, UINT last);

    HDC m_blitDc1 = nullptr;
    HDC m_blitDc2 = nullptr;
    std::deque<KvWinSavedMessage> m_saved;
    int16_t m_beepPitch = 440;
    int16_t m_beepDuration = 100;
    bool m_pointerGrabbed = false;
    bool m_scrollInvalidates = false;
    HWND m_hiddenWindow = nullptr;
    UINT m_mousePollTimer = 0;
    uint32_t m_dpiX = 96;
    uint32_t m_dpiY = 96;
    int16_t m_openCount = 0;
    uint32_t m_systemCodePage = 0;
    uint32_t m_inputCodePage = 0;
    HKL m_keyboardLayout = nullptr;
    bool m_taskBarHidden = false;
    bool m_trayIconPresent = false;
    bool m_backdropShown = false;
    HWND m_backdropWindow = nullptr;
    KvColor m_backdropColor = {0, 0, 0};
    KvImageBitmap *m_backdropPattern = nullptr;
    KvRectangle m_backdropRect = {0, 0, 0, 0};
    float m_backdropScale = 1;
    KvWinInputState m_input;
    HANDLE m_wakeHandle = nullptr;
    std::thread::id m_engineThread;
    double m_lastButtonPoll = 0;
    bool m_wheelRegistered = false;
    // The sRGB profile opened at open; null when it could not be.
    HPROFILE m_colorProfile = nullptr;
};

// The window procedure of the first four classes; the pump calls it
// directly for stack windows while dispatching.
LRESULT KvWinWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The engine key code of a virtual key; updates the modifier state (from
// GetKeyState for live messages) and the AltGr detector.
uint32_t KvWinKeyTranslate(KvWinScreen &screen, WPARAM virtualKey, LPARAM lParam);
// The key table's code of a virtual key, shifted or not; 0 when none.
uint32_t KvWinKeyTableCode(uint32_t virtualKey, bool shifted);
// The relaunch request's arguments: backslashes as slashes, quoted runs
// kept whole, empty ones dropped. An odd byte count drops its last byte.
std::vector<std::u16string> KvWinRelaunchArguments(const void *data, uint32_t byteCount);
// The display device; none without a user interface.
KvWinScreen *KvWinGetScreen(void);
// The display's profile: sRGB by its file name; null when it cannot be
// opened.
HPROFILE KvWinOpenDisplayProfile(void);
// The colour space a calibrated description gives; false for a gamma not
// above 0, primaries or a white point the chromaticity routine refuses, or
// values the fixed-point fields cannot hold.
bool KvWinCalibratedColorSpace(const KvColorSpaceInfo &info, LOGCOLORSPACEA &r_space);
// One reference to an environment of the language's Active Scripting
// engine; none when the language has no registered class. The display
// device's operation and `do ... as` both make theirs here.
KvScriptEnvironment *KvWinCreateScriptEnvironment(KvStringRef language);

// The backdrop class's procedure: paints on WM_ERASEBKGND, reports clicks.
LRESULT KvWinBackdropWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
