// A stand-in object for engine-core tests: it records what the engine asks
// of it and can be deleted while handles to it are still held.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

// Provides an object that writes the calls it receives into a text log and answers with values the
// test has set in its public fields. Messages, timer deliveries and cursor or tool calls become
// log lines, while rectangle changes are kept and counted. The text helpers are declared ahead of
// the class because its methods build log lines with them. A system interface held for a scope and
// a clock moved by hand complete the surroundings a test needs.
inline std::string TestNameText(KvNameRef name);
inline std::string TestValueText(KvValueRef value);

class TestObject : public KvObject {
public:
    explicit TestObject(const char *id, uint32_t type = 48) : m_id(id), m_type(type) {}

    bool visitSelf(KvObjectVisitor *) override { return true; }
    uint32_t getTypeCode() override { return m_type; }
    bool getLongId(KvStringRef &r_id) override { return KvStringCreateWithCString(m_id.c_str(), r_id); }

    // Logs the name and then each parameter, as in "message open a b", and answers messageStatus.
    // The parameters stay the caller's, unlike in deliverTimerMessage.
    KvEngineStatus message(KvNameRef name, KvMessageParameter *parameters) override {
        log.push_back("message " + TestNameText(name) + Parameters(parameters));
        return messageStatus;
    }
    KvEngineStatus messageWithValue(KvNameRef name, KvValueRef value) override {
        log.push_back("message " + TestNameText(name) + " " + TestValueText(value));
        return messageStatus;
    }
    using KvObject::handleMessage;
    // Only the name is logged here, and the answer comes from handleStatus, so a test can set it
    // apart from messageStatus.
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *) override {
        log.push_back("handle " + TestNameText(name));
        return handleStatus;
    }
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override {
        // The text has to be made before the list is freed below.
        log.push_back("timer " + TestNameText(name) + Parameters(parameters));
        // Delivery hands the parameters over, as to every object.
        KvMessageParameterListFree(parameters);
        // Runs last, so a callback already finds this delivery in the log.
        if (onDeliver)
            onDeliver();
    }

    KvRectangle getRect() override { return rect; }
    // Window and control moves set the same rect but have their own counters, so a test can tell
    // which way the engine took.
    void setWindowRect(const KvRectangle &r) override {
        rect = r;
        windowMoves += 1;
    }
    void setRectWithRedraw(const KvRectangle &r) override {
        rect = r;
        controlMoves += 1;
    }

    void focusOut() override { log.push_back("focusOut"); }
    uint32_t getEffectiveTool() override { return effectiveTool; }
    // Without a stack set, the object stands as its own stack, so the answer is never null.
    KvObject *getStack() override { return stack != nullptr ? stack : this; }
    KvObject *getCurrentCard() override { return card; }
    void resetCursor(bool) override { log.push_back("resetCursor"); }
    void layerToolChanged(uint32_t tool) override { log.push_back("layerToolChanged " + std::to_string(tool)); }
    // The two conversions shift by 100 in opposite directions, so a missed or doubled one shows:
    // (5, 7) becomes (105, 107) here, and stackToWindowLoc brings it back.
    KvPoint windowToStackLoc(const KvPoint &p) override { return {int16_t(p.x + 100), int16_t(p.y + 100)}; }
    KvPoint stackToWindowLoc(const KvPoint &p) override { return {int16_t(p.x - 100), int16_t(p.y - 100)}; }
    void resolveButtonMenus() override { log.push_back("resolveButtonMenus"); }

    std::vector<std::string> log;
    KvRectangle rect = {0, 0, 20, 10};
    int windowMoves = 0;
    int controlMoves = 0;
    uint32_t effectiveTool = 1;
    KvObject *stack = nullptr;
    KvObject *card = nullptr;
    // Unless a test changes them, both statuses say that nothing handled the message.
    KvEngineStatus messageStatus = kKvEngineStatusNotHandled;
    KvEngineStatus handleStatus = kKvEngineStatusNotHandled;
    std::function<void()> onDeliver;

private:
    static std::string Parameters(KvMessageParameter *parameters) {
        std::string text;
        // Comes before the loop, which reads p->value as a value reference.
        KvMessageParameterListBoxReals(parameters);
        // Follows the list's own order and puts a space before each value; a null list gives empty
        // text.
        for (KvMessageParameter *p = parameters; p != nullptr; p = p->next)
            text += " " + TestValueText(p->value);
        return text;
    }

    std::string m_id;
    uint32_t m_type;
};

inline std::string TestStringText(KvStringRef string) {
    if (string == nullptr)
        return "<none>";
    KvNativeChar *chars;
    uint32_t count;
    // On success the characters are this function's to release, which it does once they are copied
    // into text.
    if (!KvStringConvertToNative(string, chars, count))
        return "<unconvertible>";
    // Built from the count, so the characters need no closing zero.
    std::string text(chars, count);
    KvMemoryDeallocate(chars);
    return text;
}

inline std::string TestNameText(KvNameRef name) {
    return name != nullptr ? TestStringText(KvNameGetString(name)) : "<none>";
}

inline std::string TestValueText(KvValueRef value) {
    // Parameters in these tests are strings.
    if (value == nullptr)
        return "<none>";
    return TestStringText(static_cast<KvStringRef>(value));
}

// The platform's system interface for a test's lifetime: objects reach it
// as they go away.
struct TestSystemInterface {
    // Fills the global g_systemInterface, so declare this before the objects that need it; locals
    // are destroyed in reverse order, and the interface then outlives them.
    TestSystemInterface() { KvSysCreateSystemInterface(); }
    ~TestSystemInterface() {
        delete g_systemInterface;
        // Cleared so that no later code finds the deleted interface.
        g_systemInterface = nullptr;
    }
};

// A clock the test moves by hand.
struct TestClock {
    // Shared by the whole process and kept from one test to the next, so a test that depends on
    // the starting time sets it first.
    static inline double now = 0.0;
    // Static and without arguments, so it can be passed as a plain function pointer.
    static double Read() { return now; }
};
