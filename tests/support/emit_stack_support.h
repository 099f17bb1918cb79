// A stack whose script holds one handler a case fills and sends: its body
// reports with "emit", a command no script handles, which the dispatcher
// double records.
#pragma once

#include <sstream>
#include <string>

#include "engine/script/core/script_variables.h"
#include "tests/support/script_object_support.h"

// Records "emit" with its parameters joined by commas, one entry a call.
class EmitDispatcher : public TestDispatcher {
public:
    KvEngineStatus handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                 KvObject *sender) override {
        if (TextOf(name) != "emit")
            return TestDispatcher::handleMessage(kind, name, parameters, sender);
        // As the dispatcher does, a real a handler call passed is boxed.
        KvMessageParameterListBoxReals(parameters);
        std::string entry;
        for (KvMessageParameter *p = parameters; p != nullptr; p = p->next)
            entry += (p == parameters ? "" : ",") + TextOf(p->value != nullptr ? p->value : kKvEmptyString);
        TestLog().push_back(entry);
        return kKvEngineStatusNormal;
    }
    using KvObject::handleMessage;
};

// The first field of every line: the codes of an error list.
inline std::string ErrorCodes(const std::string &errors) {
    std::istringstream lines(errors);
    std::string line, codes;
    while (std::getline(lines, line))
        codes += (codes.empty() ? "" : " ") + line.substr(0, line.find(','));
    return codes;
}

// Stack "S" under an emit dispatcher, with the handler of the given name.
class EmitStackTest : public ObjectModelTest {
protected:
    explicit EmitStackTest(const char *handler) : m_handler(handler) {}

    void SetUp() override {
        ObjectModelTest::SetUp();
        stack = new ScriptObject(kKvObjectTypeStack, "S", &dispatcher);
        go = TestName(m_handler.c_str());
    }
    void TearDown() override {
        delete stack;
        KvValueRelease(go);
        KvScriptVariablesFinalize();
        ObjectModelTest::TearDown();
    }

    // The handler with the body; more handlers may follow it.
    std::string handlerScript(const std::string &body, const std::string &more = "") const {
        return "on " + m_handler + "\n" + body + "\nend " + m_handler + "\n" + more;
    }
    // Makes the handler with the body the stack's parsed script.
    void loadHandler(const std::string &body, const std::string &more) {
        std::string script = handlerScript(body, more);
        stack->setScript(script.c_str());
        EXPECT_TRUE(stack->parseScript(false, true)) << script << "\n" << parseErrors();
    }
    // Sends the handler's message with the log and the execution errors cleared.
    uint32_t sendHandler() {
        TestLog().clear();
        g_executionErrors->clear();
        return KvObject::message(stack, go, nullptr, true, true, false);
    }
    // The log entries joined by spaces.
    static std::string JoinedLog() {
        std::string log;
        for (const std::string &entry : TestLog())
            log += (log.empty() ? "" : " ") + entry;
        return log;
    }

    EmitDispatcher dispatcher;
    ScriptObject *stack = nullptr;
    KvNameRef go = nullptr;

private:
    std::string m_handler;
};
