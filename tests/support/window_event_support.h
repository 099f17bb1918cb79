// A fixture that runs the whole engine, with windows, on a script-only
// stack, and posts window events to the stand-in's windows as the window
// server would: each wait of the display device takes one. Scripts log
// what they see into the global gLog; log() reads it back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/macos/standin/window_standin.h"
#include "tests/support/engine_script_start.h"
#include "tests/support/script_global_support.h"

// Platform modifier bits of window events.
constexpr uint16_t kStandinShift = 0x1;
constexpr uint16_t kStandinCommand = 0x2;
constexpr uint16_t kStandinOption = 0x4;
constexpr uint16_t kStandinControl = 0x8;
constexpr uint16_t kStandinCapsLock = 0x10;

// Mac virtual key codes of key events.
constexpr uint32_t kMacKeyA = 0;
constexpr uint32_t kMacKeyX = 7;
constexpr uint32_t kMacKeyK = 40;
constexpr uint32_t kMacKeyReturn = 36;
constexpr uint32_t kMacKeyEscape = 53;

class EngineWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_started)
            KvEngineClose();
        KvStandinWindowDiscardEvents();
        if (!m_path.empty())
            unlink(m_path.c_str());
    }

    // Writes the script as a stack file and starts the engine on it, with
    // windows; false when start-up failed.
    bool start(const std::string &script) {
        m_started = KvTestStartEngineOnScript(script, "halvex-window-events", "/opt/halvex/bin/halvex-mac", m_path);
        return m_started;
    }

    // The first open stack (the one started on), or none.
    static KvStack *mainStack() {
        KvObject *stack = g_dispatcher != nullptr ? g_dispatcher->getStacks() : nullptr;
        return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
    }
    static uint32_t windowOf(KvStack *stack) { return stack != nullptr ? uint32_t(stack->getWindow()) : 0; }

    static KvStandinWindowEvent event(KvStandinWindowEventKind kind, uint32_t window, uint16_t modifiers = 0) {
        KvStandinWindowEvent record;
        record.kind = kind;
        record.window = window;
        record.modifiers = modifiers;
        return record;
    }
    static void post(const KvStandinWindowEvent &record) { KvStandinWindowPostEvent(record); }
    static void postAt(KvStandinWindowEventKind kind, uint32_t window, int16_t x, int16_t y, uint16_t modifiers = 0) {
        KvStandinWindowEvent record = event(kind, window, modifiers);
        record.point = {x, y};
        post(record);
    }
    // At the window server's time in milliseconds; without one, a second
    // after the last, so that presses never make a double click by chance.
    static void postButton(KvStandinWindowEventKind kind, uint32_t window, uint32_t button, double time = -1,
                           uint16_t modifiers = 0) {
        KvStandinWindowEvent record = event(kind, window, modifiers);
        record.button = button;
        s_clock = time >= 0 ? time : s_clock + 1000;
        record.time = s_clock;
        post(record);
    }
    static void postKey(KvStandinWindowEventKind kind, uint32_t window, const std::string &text, uint32_t keyCode,
                        uint16_t modifiers = 0) {
        KvStandinWindowEvent record = event(kind, window, modifiers);
        record.text = text;
        record.keyCode = keyCode;
        post(record);
    }
    // The mouse enters the window, moves to the point, and the button is
    // pressed and released there.
    static void postClick(uint32_t window, int16_t x, int16_t y, uint32_t button = 0, uint16_t modifiers = 0) {
        postAt(kKvStandinWindowMouseEnter, window, x, y, modifiers);
        postAt(kKvStandinWindowMouseMove, window, x, y, modifiers);
        postButton(kKvStandinWindowMousePress, window, button, -1, modifiers);
        postButton(kKvStandinWindowMouseRelease, window, button, -1, modifiers);
    }
    static void postKeyPress(uint32_t window, const std::string &text, uint32_t keyCode, uint16_t modifiers = 0) {
        postKey(kKvStandinWindowKeyDown, window, text, keyCode, modifiers);
        postKey(kKvStandinWindowKeyUp, window, text, keyCode, modifiers);
    }

    // Waits until every posted event is delivered (and what they queued ran).
    static void pump() {
        for (uint32_t guard = 0; KvStandinWindowPendingEventCount() != 0 && guard < 10000; guard++)
            g_screen->wait(0, true, true);
        g_screen->wait(0, true, false);
    }

    // The script global's text, "<none>" when it does not exist.
    static std::string global(const char *name) { return ScriptGlobalText(name); }
    // gLog, then emptied.
    static std::string log() {
        std::string text = global("gLog");
        KvScriptVariable *variable = KvScriptVariableFindGlobalByCString("gLog");
        if (variable != nullptr)
            variable->setValue(kKvEmptyString);
        return text;
    }

private:
    static inline double s_clock = 1000000;
    std::string m_path;
    bool m_started = false;
};

// Handlers that log the message with its parameters (as "the params" gives
// them) into gLog, one a line, and pass it on.
inline std::string LoggingHandlers(std::initializer_list<const char *> names) {
    std::string script;
    for (const char *name : names)
        script += std::string("on ") + name + "\n  global gLog\n  put the params & return after gLog\n  pass " +
                  name + "\nend " + name + "\n";
    return script;
}
