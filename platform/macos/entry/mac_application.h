// halvex-mac's process entry and its application delegate, which runs the
// engine's start-up once launching finishes, schedules the main loop one
// pass at a time and turns quit requests into engine events.
#pragma once

#include <cstdint>

#include <vector>

#include "foundation/kv_base.h"
#include "platform/macos/standin/ae_standin.h"
#include "platform/macos/standin/standin_application.h"

class com_tessmark_ombrelix_KvApplicationDelegate : public KvStandinApplicationDelegate {
public:
    // The arrays stay owned by the caller.
    com_tessmark_ombrelix_KvApplicationDelegate(int32_t argc, KvStringRef *argv, KvStringRef *envp);

    void initializeModules();
    void finalizeModules();
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    int32_t applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    void runMainLoop();
    // Every Apple event first: held until start-up has finished, then
    // handed to the engine's handlers.
    OSErr preDispatchAppleEvent(const AppleEvent *event, AppleEvent *reply);

private:
    // An event suspended while starting, and its reply; both stay the
    // Apple Event Manager's.
    struct PendingAppleEvent {
        const AppleEvent *event;
        AppleEvent *reply;
    };

    int32_t m_argc;
    KvStringRef *m_argv;
    KvStringRef *m_envp;
    bool m_explicit_quit = false;
    bool m_running = false;
    std::vector<PendingAppleEvent> m_pending_apple_events;
};

// The process: returns 0 after the application has run (it normally leaves
// earlier through exit).
int KvPlatformMain(int argc, char **argv, char **envp);
