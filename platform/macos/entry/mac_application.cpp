/*
 * Brings the process up, runs the application and takes it down again. KvPlatformMain turns the
 * arguments and environment into engine strings and runs the application with a delegate that
 * borrows them. The delegate starts the modules and the engine once launching finishes, then has
 * the application call runMainLoop. Apple events reach it through PreDispatch and wait in
 * m_pending_apple_events until m_running is set. m_explicit_quit tells a quit that the loop has
 * already decided from one the engine must still be asked about.
 */
#include "platform/macos/entry/mac_application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "modules/kv_script.h"
#include "platform/macos/engine/mac_menus.h"
#include "platform/macos/engine/mac_player.h"
#include "platform/macos/engine/mac_sound_recorder.h"
#include "platform/macos/entry/mac_application_events.h"
#include "platform/macos/entry/mac_browser_factories.h"
#include "platform/macos/entry/mac_event_wait.h"
#include "platform/macos/engine/mac_abort_key.h"
#include "platform/macos/engine/mac_apple_events.h"

com_tessmark_ombrelix_KvApplicationDelegate::com_tessmark_ombrelix_KvApplicationDelegate(int32_t argc,
                                                                                         KvStringRef *argv,
                                                                                         KvStringRef *envp)
    : m_argc(argc), m_argv(argv), m_envp(envp) {}

void com_tessmark_ombrelix_KvApplicationDelegate::initializeModules() {
    KvPlatformInitializePlayer();
    KvPlatformInitializeSoundRecorder();
    KvAbortKeyInitialize();
    KvPlatformInitializeMenu();
}

// Undoes initializeModules in reverse order. It runs on two paths, a failed start-up and
// applicationWillTerminate, and both exit the process right after.
void com_tessmark_ombrelix_KvApplicationDelegate::finalizeModules() {
    KvPlatformFinalizeMenu();
    KvAbortKeyFinalize();
    KvPlatformFinalizeSoundRecorder();
    KvPlatformFinalizePlayer();
}

namespace {

// The pre-dispatch hook: every Apple event passes the delegate first.
OSErr PreDispatch(const AppleEvent *event, AppleEvent *reply) {
    auto *delegate = static_cast<com_tessmark_ombrelix_KvApplicationDelegate *>(
        KvStandinApplication::sharedApplication()->delegate());
    return delegate->preDispatchAppleEvent(event, reply);
}

// Joins the four bytes high byte first, the order AECreateAppleEvent writes them in, so 61 65 76
// 74 gives 0x61657674. A missing attribute or another size gives 0, which matches none of the
// codes compared below.
uint32_t EventCode(const AppleEvent *event, const char (&key)[5]) {
    AEDesc desc;
    if (AEGetAttributeDesc(event, KvFourCC(key), KvFourCC("type"), &desc) != kAENoErr || desc.data.size() != 4)
        return 0;
    return uint32_t(desc.data[0]) << 24 | uint32_t(desc.data[1]) << 16 | uint32_t(desc.data[2]) << 8 | desc.data[3];
}

} // namespace

void com_tessmark_ombrelix_KvApplicationDelegate::applicationWillFinishLaunching() {
    KvMacAppleEventsListen(PreDispatch);
}

OSErr com_tessmark_ombrelix_KvApplicationDelegate::preDispatchAppleEvent(const AppleEvent *event,
                                                                         AppleEvent *reply) {
    // The engine's handlers cannot run yet, so only the pointers are stored. Suspending stops
    // RunIncoming from freeing the event and its reply when this returns, which keeps the stored
    // pointers valid.
    if (!m_running) {
        m_pending_apple_events.push_back({event, reply});
        AESuspendTheCurrentEvent(event);
        return kAENoErr;
    }
    uint32_t eventClass = EventCode(event, "evcl"), id = EventCode(event, "evid");
    // The event counts as handled even when the engine then refuses to quit, because the result of
    // the request is not passed back here.
    if (eventClass == KvFourCC("aevt") && id == KvFourCC("quit")) {
        KvStandinApplication::sharedApplication()->terminate();
        return kAENoErr;
    }
    if (eventClass == KvFourCC("aevt") && id == KvFourCC("ansr"))
        return KvMacReplyHandler(event, reply);
    OSErr handled = KvMacAppleEventHandler(event, reply);
    if (handled == errAEEventNotHandled) {
        // Only aevt/odoc gets a second handler. Any other event nobody took goes back as
        // errAEEventNotHandled, which RunIncoming turns into the reply's error number.
        if (eventClass != KvFourCC("aevt") || id != KvFourCC("odoc"))
            return errAEEventNotHandled;
        handled = KvMacOpenDocumentsHandler(event, reply);
        if (handled == errAEEventNotHandled)
            return errAEEventNotHandled;
    }
    // Reached when a handler took the event, even if it returned an error. Ending the platform
    // wait lets the engine loop go on at once instead of sitting out its timeout.
    KvPlatformBreakWait();
    return handled;
}

void com_tessmark_ombrelix_KvApplicationDelegate::applicationDidFinishLaunching() {
    initializeModules();
    int32_t status = 0;
    KvStringRef error = nullptr;
    KvEngineOnApplicationStartup(m_argc, m_argv, m_envp, status, error);
    // The engine did not come up, so its shut-down handler is not called: only the modules are
    // finalized. The text is printed with an empty string in its place when there is no error or
    // the conversion fails. A status of -1 shows as 255 to a shell.
    if (status != 0) {
        char *text = nullptr;
        if (error == nullptr || !KvStringConvertToUTF8String(error, text))
            text = nullptr;
        fprintf(stderr, "Startup error - %s\n", text != nullptr ? text : "");
        KvMemoryDeallocate(text);
        KvValueRelease(error);
        finalizeModules();
        exit(status);
    }
    // Must be set before the queue is emptied, or preDispatchAppleEvent would put each event
    // straight back on it.
    m_running = true;
    // The events that came while starting, in the order they came.
    while (!m_pending_apple_events.empty()) {
        PendingAppleEvent pending = m_pending_apple_events.front();
        m_pending_apple_events.erase(m_pending_apple_events.begin());
        // The handler fills the reply first. Resuming then sends it and frees both event and
        // reply, so neither pointer may be used after that.
        preDispatchAppleEvent(pending.event, pending.reply);
        AEResumeTheCurrentEvent(pending.event, pending.reply);
    }
    // Handed to the application rather than called here, because runMainLoop does not return until
    // the engine stops, and this callback should finish first.
    KvStandinApplication::sharedApplication()->performAfterDelay(
        [](void *self) { static_cast<com_tessmark_ombrelix_KvApplicationDelegate *>(self)->runMainLoop(); }, this);
}

void com_tessmark_ombrelix_KvApplicationDelegate::runMainLoop() {
    bool keepGoing = true;
    while (keepGoing)
        KvEngineOnApplicationRun(keepGoing);
    // Set before terminate, so that applicationShouldTerminate agrees at once and does not ask the
    // engine a second time.
    m_explicit_quit = true;
    KvStandinApplication::sharedApplication()->terminate();
}

int32_t com_tessmark_ombrelix_KvApplicationDelegate::applicationShouldTerminate() {
    if (m_explicit_quit)
        return kKvStandinTerminateNow;
    bool terminate = false;
    KvEngineOnApplicationShutdownRequest(terminate);
    return terminate ? kKvStandinTerminateNow : kKvStandinTerminateCancel;
}

void com_tessmark_ombrelix_KvApplicationDelegate::applicationWillTerminate() {
    int32_t exitCode = 0;
    // The engine closes while the modules are still up, and its result becomes the exit code.
    KvEngineOnApplicationShutdown(exitCode);
    finalizeModules();
    fflush(stdout);
    exit(exitCode);
}

namespace {

bool CreateEngineString(const char *text, KvStringRef &r_string) {
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text), uint32_t(strlen(text)),
                                   kKvTextEncodingUTF8, false, r_string);
}

void ReleaseStrings(std::vector<KvStringRef> &x_strings) {
    for (KvStringRef string : x_strings)
        KvValueRelease(string);
    x_strings.clear();
}

} // namespace

int KvPlatformMain(int argc, char **argv, char **envp) {
    // Made before anything else, since KvPlatformBreakWait and the queue of calls use the lock
    // without checking it for null.
    g_platformLock = new KvStandinLock();
    KvStandinApplication *application = KvStandinApplication::sharedApplication();

    KvPlatformRecordInstall(kKvPlatformRecordMac);
    KvMacBrowserFactoriesInstall();
    if (!KvInitialize() || !KvSInitialize() || !KvScriptInitialize())
        exit(-1);

    std::vector<KvStringRef> arguments(size_t(argc), nullptr);
    for (int index = 0; index < argc; ++index) {
        if (!CreateEngineString(argv[index], arguments[size_t(index)]))
            exit(-1);
    }
    std::vector<KvStringRef> environment;
    for (char **entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        KvStringRef string = nullptr;
        if (!CreateEngineString(*entry, string))
            exit(-1);
        environment.push_back(string);
    }
    // Ends the array the way envp itself ends. It is popped again after the run, so that
    // ReleaseStrings meets only real strings.
    environment.push_back(nullptr);

    // The delegate lives in this frame and points into both vectors, so they must not grow or be
    // released before run returns.
    com_tessmark_ombrelix_KvApplicationDelegate delegate(argc, arguments.data(), environment.data());
    application->setDelegate(&delegate);
    application->run();

    ReleaseStrings(arguments);
    environment.pop_back();
    ReleaseStrings(environment);
    KvScriptFinalize();
    KvSFinalize();
    KvFinalize();
    return 0;
}
