// Doubles for the wait loop and event queue suites: a system interface whose
// poll sleeps on the notification queue's wake pipe, and a stack object that
// records the input and messages it receives.
#pragma once

#include <sys/select.h>

#include <chrono>
#include <string>
#include <vector>

#include <cstdio>

#include "engine/core/io_handle.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_number.h"
#include "tests/support/system_test_support.h"

// Every operation does nothing except the clock, the poll and the process
// check, which the wait loop and the process list use.
class PollingSystem : public KvSystemInterface {
public:
    // Counted on entry to poll, so calls that return at once are included.
    uint32_t polls = 0;
    uint32_t processChecks = 0;

    void *queryInterface(int32_t) override { return nullptr; }
    bool initialize() override { return true; }
    void finalize() override {}
    void debugLog(KvStringRef) override {}
    // Seconds on a clock that does not go backwards when the system time is changed. Its starting
    // point is arbitrary, so only differences between two readings mean anything.
    double getCurrentTime() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    bool getOSVersion(KvStringRef &) override { return false; }
    bool getMachine(KvStringRef &) override { return false; }
    bool getAddress(KvStringRef &) override { return false; }
    uint32_t getProcessId() override { return 1; }
    void setAlarm(double) override {}
    void sleep(double) override {}
    void setEnv(KvStringRef, KvStringRef) override {}
    // Returns false without writing the result, as the other queries here that give back a string
    // do; a caller has to go by the return value.
    bool getEnv(KvStringRef, KvStringRef &) override { return false; }
    bool createFolder(KvStringRef) override { return false; }
    bool deleteFolder(KvStringRef) override { return false; }
    bool deleteFile(KvStringRef) override { return false; }
    bool renameFile(KvStringRef, KvStringRef) override { return false; }
    bool backupFile(KvStringRef, KvStringRef) override { return false; }
    bool unbackupFile(KvStringRef, KvStringRef) override { return false; }
    bool createAlias(KvStringRef, KvStringRef) override { return false; }
    bool resolveAlias(KvStringRef, KvStringRef &) override { return false; }
    bool getCurrentFolder(KvStringRef &) override { return false; }
    bool setCurrentFolder(KvStringRef) override { return false; }
    bool getSpecialFolder(KvNameRef, KvStringRef &) override { return false; }
    double getFreeDiskSpace() override { return 0; }
    bool listSerialDevices(KvListRef &) override { return false; }
    bool listVolumes(KvListRef &) override { return false; }
    bool fileExists(KvStringRef) override { return false; }
    bool folderExists(KvStringRef) override { return false; }
    bool isFileReadOnly(KvStringRef) override { return false; }
    bool setFilePermissions(KvStringRef, uint16_t) override { return false; }
    int32_t setUmask(int32_t) override { return 0; }
    // Null stands for a failed open, and the other open calls answer the same way, so no handle
    // ever has to be closed.
    KvIoHandle *openFile(KvStringRef, uint32_t) override { return nullptr; }
    KvIoHandle *openFileEx(KvStringRef, uint32_t, bool) override { return nullptr; }
    KvIoHandle *openStdFile(int32_t, uint32_t) override { return nullptr; }
    KvIoHandle *openDevice(KvStringRef, uint32_t) override { return nullptr; }
    bool getTemporaryFileName(KvStringRef &) override { return false; }
    bool listFolderEntries(KvStringRef, KvSystemListFolderEntriesCallback, void *) override { return false; }
    bool pathToNative(KvStringRef, KvStringRef &) override { return false; }
    bool pathFromNative(KvStringRef, KvStringRef &) override { return false; }
    bool resolvePath(KvStringRef, KvStringRef &) override { return false; }
    bool longFilePath(KvStringRef, KvStringRef &) override { return false; }
    bool shortFilePath(KvStringRef, KvStringRef &) override { return false; }
    bool shell(KvStringRef, KvDataRef &, int32_t &) override { return false; }
    uint32_t textConvert(const void *, uint32_t, void *, uint32_t, uint32_t, uint32_t) override { return 0; }
    bool textConvertToUnicode(uint32_t, const void *, uint32_t, void *, uint32_t &, uint32_t &) override {
        return false;
    }
    // Only counts the call, so a test can tell whether the check was reached; no process state
    // changes.
    void checkProcesses() override { processChecks++; }
    uint32_t getSystemError() override { return 0; }
    bool startProcess(KvNameRef, KvStringRef, uint32_t, bool) override { return false; }
    void closeProcess(uint16_t) override {}
    void killProcess(int32_t, int32_t) override {}
    void killAllProcesses() override {}
    // Sleeps until the timeout or until the descriptor becomes readable.
    bool poll(double timeout, int32_t descriptor) override {
        polls++;
        // select rejects a negative time with an error, so a negative timeout becomes a poll that
        // does not wait.
        if (timeout < 0)
            timeout = 0;
        timeval wait;
        wait.tv_sec = time_t(timeout);
        // The part left after the whole seconds, in microseconds: 1.25 gives 1 second and 250000
        // microseconds.
        wait.tv_usec = suseconds_t((timeout - double(wait.tv_sec)) * 1e6);
        fd_set readable;
        FD_ZERO(&readable);
        int count = 0;
        // Zero or a negative number means there is nothing to watch, and select then serves as a
        // plain sleep for the timeout.
        if (descriptor > 0) {
            FD_SET(descriptor, &readable);
            // select wants the highest descriptor plus one, so watching descriptor 5 passes 6.
            count = descriptor + 1;
        }
        // True only when the descriptor became readable; a timeout (0) and an error (-1) both give
        // false. Nothing is read here, so the descriptor stays readable until its data is drained
        // elsewhere.
        return select(count, &readable, nullptr, nullptr, &wait) > 0;
    }
    bool isInteractiveConsole(int32_t) override { return false; }
    int32_t getErrno() override { return 0; }
    void setErrno(int32_t) override {}
    void launchDocument(KvStringRef) override {}
    void launchUrl(KvStringRef) override {}
    void doAlternateLanguage(KvStringRef, KvStringRef) override {}
    bool listAlternateLanguages(KvListRef &) override { return false; }
    bool getDnsServers(KvListRef &) override { return false; }
    void showAlert(KvStringRef, KvStringRef) override {}
    bool resolveNativePath(KvStringRef, KvStringRef &) override { return false; }
};

// Installs the polling system for the scope.
class ScopedPollingSystem {
public:
    // The interface in place is saved before it is replaced, so scopes can nest as long as they
    // end in reverse order.
    ScopedPollingSystem() : m_previous(g_systemInterface) { g_systemInterface = &system; }
    // Runs before the system member is destroyed, so the global does not point at a dead object.
    ~ScopedPollingSystem() { g_systemInterface = m_previous; }
    // Public so that a test can read the counters while the scope is active.
    PollingSystem system;

private:
    KvSystemInterface *m_previous;
};

// A stack (or card) that logs what reaches it, one line per call, such as
// "mouseDown 1" or "message signal 2". Its window coordinates are offset by
// the origin.
class RecordingObject : public KvObject {
public:
    // The handle points back at this object, which keeps one reference to it until destruction.
    RecordingObject() : m_handle(new KvObjectHandle(this)) {}
    ~RecordingObject() override {
        // Detached before the reference is given up, so that a handle still held elsewhere does
        // not lead back to a destroyed object.
        m_handle->detach();
        m_handle->release();
    }

    // Entries stand in order of arrival, so a test can check the sequence of calls as well as
    // their content.
    std::vector<std::string> log;
    // Not owned: the destructor leaves it alone, so whoever sets it must keep the card alive while
    // it is in use.
    RecordingObject *card = nullptr;
    KvPoint origin{0, 0};
    uint32_t tool = 1;
    // Turns on the single handler that hasHandler admits to.
    bool handlesRelaunch = false;
    std::string name = "Main";

    // Each line ends in a semicolon, the last one too: a focus followed by a press gives
    // "focusIn;mouseDown 1;". An empty log gives an empty string.
    std::string joined() const {
        std::string text;
        for (const std::string &line : log)
            text += line + ";";
        return text;
    }

    KvObjectHandle *getHandle() override { return m_handle; }
    uint32_t getTypeCode() override { return 1; }
    // A fixed text that does not follow the name field; getShortName is the one that does.
    bool getLongId(KvStringRef &r_id) override { return KvStringCreateWithCString("stack", r_id); }
    // The parameters are neither logged nor freed here, unlike in deliverTimerMessage.
    KvEngineStatus message(KvNameRef name, KvMessageParameter *) override {
        log.push_back("message " + Utf8(KvNameGetString(name)));
        return kKvEngineStatusNormal;
    }
    // Strings and numbers are written out after the message name, numbers as integers; a value of
    // another type is logged as "?".
    KvEngineStatus messageWithValue(KvNameRef name, KvValueRef value) override {
        std::string text = "?";
        if (KvValueGetTypeCode(value) == kKvValueTypeCodeString)
            text = Utf8(static_cast<KvStringRef>(value));
        else if (KvValueGetTypeCode(value) == kKvValueTypeCodeNumber)
            text = std::to_string(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value)));
        log.push_back("message " + Utf8(KvNameGetString(name)) + " " + text);
        return kKvEngineStatusNormal;
    }
    // Leaves no log line, so a test sees a message only if it arrives through message,
    // messageWithValue or deliverTimerMessage.
    KvEngineStatus handleMessage(uint32_t, KvNameRef, KvMessageParameter *) override {
        return kKvEngineStatusNotHandled;
    }
    // This call takes over the parameter list and must free it, though only the name is logged.
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override {
        log.push_back("timer " + Utf8(KvNameGetString(name)));
        KvMessageParameterListFree(parameters);
    }
    KvRectangle getRect() override { return KvRectangle{0, 0, 100, 100}; }
    void setWindowRect(const KvRectangle &) override {}
    void setRectWithRedraw(const KvRectangle &) override {}
    void focusOut() override { log.push_back("focusOut"); }
    uint32_t getEffectiveTool() override { return tool; }
    // The object is its own stack, so one double can serve wherever the code under test asks an
    // object for its stack.
    KvObject *getStack() override { return this; }
    KvObject *getCurrentCard() override { return card; }
    void resetCursor(bool) override {}
    void layerToolChanged(uint32_t) override {}
    // With origin (10,20), window point (15,50) becomes (5,30). The casts are needed because the
    // subtraction yields int, which braces do not narrow to int16_t implicitly.
    KvPoint windowToStackLoc(const KvPoint &point) override {
        return KvPoint{int16_t(point.x - origin.x), int16_t(point.y - origin.y)};
    }
    // The inverse of windowToStackLoc: with the same origin, (5,30) goes back to (15,50).
    KvPoint stackToWindowLoc(const KvPoint &point) override {
        return KvPoint{int16_t(point.x + origin.x), int16_t(point.y + origin.y)};
    }
    void resolveButtonMenus() override {}
    void focusIn() override { log.push_back("focusIn"); }
    // Text "A" with key code 65 is logged as "keyDown 0041 65".
    bool keyDown(KvStringRef text, uint32_t keyCode) override {
        log.push_back("keyDown " + Units(text) + " " + std::to_string(keyCode));
        return true;
    }
    bool keyUp(KvStringRef text, uint32_t keyCode) override {
        log.push_back("keyUp " + Units(text) + " " + std::to_string(keyCode));
        return true;
    }
    bool mouseMove(int32_t x, int32_t y) override {
        log.push_back("mouseMove " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    void mouseLeave() override { log.push_back("mouseLeave"); }
    bool mouseDown(uint32_t button) override {
        log.push_back("mouseDown " + std::to_string(button));
        return true;
    }
    // The release flag changes the word in the log, and " locked" is added when messages are
    // locked at the moment of the call. A plain release of button 1 under the lock gives "mouseUp
    // 1 locked".
    bool mouseUp(uint32_t button, bool release) override {
        log.push_back(std::string(release ? "mouseUpOutside " : "mouseUp ") + std::to_string(button) +
                      (g_lockMessages ? " locked" : ""));
        return true;
    }
    bool mouseDoubleDown(uint32_t button) override {
        log.push_back("mouseDoubleDown " + std::to_string(button));
        return true;
    }
    bool mouseDoubleUp(uint32_t button) override {
        log.push_back("mouseDoubleUp " + std::to_string(button));
        return true;
    }
    // Needs both the switch and the exact name "relaunch"; other handlers are denied even with the
    // switch on.
    bool hasHandler(KvNameRef handler) override {
        return handlesRelaunch && Utf8(KvNameGetString(handler)) == "relaunch";
    }
    bool getShortName(KvStringRef &r_name) override { return KvStringCreateWithCString(name.c_str(), r_name); }
    void redrawIfOpenControl() override { log.push_back("redraw"); }
    void mouseEnter() override { log.push_back("mouseEnter"); }
    // Logged in whole tenths with the rest cut off: 1.5 gives "scale 15" and 1.25 gives "scale
    // 12".
    void setScaleFactor(float scale) override { log.push_back("scale " + std::to_string(int(scale * 10))); }
    void viewReconfigure() override { log.push_back("reconfigure"); }

private:
    // The UTF-16 units in hexadecimal, so surrogates show.
    static std::string Units(KvStringRef text) {
        std::string units;
        uint32_t length = KvStringGetLength(text);
        for (uint32_t index = 0; index < length; index++) {
            // Room for the separator, four hexadecimal digits and the terminating zero.
            char buffer[8];
            // A dot goes before each unit but the first, so a surrogate pair such as U+1F600 shows
            // as "D83D.DE00".
            snprintf(buffer, sizeof buffer, "%s%04X", index ? "." : "", unsigned(KvStringGetCharAtIndex(text, index)));
            units += buffer;
        }
        // A dash stands for empty text, so the key code stays the third word of the log line.
        return units.empty() ? "-" : units;
    }

    // Holds the reference that the destructor releases.
    KvObjectHandle *m_handle;
};
