// Doubles for the object-model suites: a scriptable object of any type, a
// dispatcher at the top of the owner chain, statements that record their
// run and end with a chosen status, and a fixture that starts what the
// script core needs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

inline std::string TextOf(KvValueRef value) {
    if (value == nullptr)
        return "<none>";
    KvAutoString string;
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    if (!context.coerceToString(value, string.OutRef()))
        return "<not text>";
    char *bytes = nullptr;
    if (!KvStringConvertToUTF8String(string, bytes))
        return "<unconvertible>";
    std::string text(bytes);
    KvMemoryDeallocate(bytes);
    return text;
}

inline KvNameRef TestName(const char *text) {
    KvNameRef name = nullptr;
    KvNameCreateWithNativeChars(text, uint32_t(strlen(text)), name);
    return name;
}

inline KvStringRef TestString(const char *text) {
    KvStringRef string = nullptr;
    KvStringCreateWithCString(text, string);
    return string;
}

// The log every double writes to, one entry per event.
inline std::vector<std::string> &TestLog() {
    static std::vector<std::string> log;
    return log;
}

// A statement that logs its label, runs an optional action and leaves the
// chosen status.
class RecordingStatement : public KvStatementNode {
public:
    RecordingStatement(std::string label, uint32_t status, std::function<void(KvExecutionContext &)> action = {})
        : m_label(std::move(label)), m_status(status), m_action(std::move(action)) {}
    void exec(KvExecutionContext &context) override {
        TestLog().push_back(m_label);
        if (m_action)
            m_action(context);
        context.status = m_status;
    }

private:
    std::string m_label;
    uint32_t m_status;
    std::function<void(KvExecutionContext &)> m_action;
};

// Gives the object a handler per message, each logging "<label> <message>"
// and ending with the status (normal unless set).
inline void RecordMessages(KvObject *object, const std::string &label, const std::vector<const char *> &messages,
                           uint32_t status = kKvEngineStatusNormal) {
    std::string script;
    for (const char *message : messages)
        script += std::string("on ") + message + "\nend " + message + "\n";
    KvAutoString text(TestString(script.c_str()));
    object->setScriptText(text);
    object->freeHandlers();
    object->clearHandlerFlags();
    ASSERT_TRUE(object->parseScript(true, false));
    for (const char *message : messages) {
        KvAuto<KvNameRef> name(TestName(message));
        KvScriptHandler *handler = nullptr;
        ASSERT_EQ(KvParsedScriptFindHandler(object->getHandlers(), kKvHandlerKindMessage, name, handler),
                  kKvEngineStatusNormal);
        handler->appendStatement(new RecordingStatement(label + " " + message, status));
    }
}

// A scriptable object of a chosen type; stacks give out ids from 1001.
class ScriptObject : public KvObject {
public:
    explicit ScriptObject(uint32_t type, const char *name = nullptr, KvObject *owner = nullptr) : m_type(type) {
        if (name != nullptr)
            setNameFromCString(name);
        if (owner != nullptr)
            setOwner(owner);
    }

    uint32_t getType() override { return m_type; }
    bool visitSelf(KvObjectVisitor *visitor) override {
        return m_type == kKvObjectTypeStack ? visitor->onStack(this) : visitor->onControl(this);
    }
    bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override {
        for (KvObject *child : children)
            if (!child->visit(options, part, visitor))
                return false;
        return true;
    }
    KvObject *getStack() override { return m_type == kKvObjectTypeStack ? this : KvObject::getStack(); }
    uint32_t takeNextId() override { return m_nextId++; }
    uint32_t getMinimumStackFileVersion() override { return minimumVersion; }
    uint32_t getEffectiveTool() override { return tool; }

    void setScript(const char *text) {
        KvAutoString script(TestString(text));
        setScriptText(script);
        freeHandlers();
        clearHandlerFlags();
    }
    // Appends a recording statement to a handler of the parsed script.
    void addStatement(uint32_t kind, const char *handlerName, KvStatementNode *statement) {
        ASSERT_TRUE(parseScript(true, false));
        KvAuto<KvNameRef> name(TestName(handlerName));
        KvScriptHandler *handler = nullptr;
        ASSERT_EQ(KvParsedScriptFindHandler(getHandlers(), kind, name, handler), kKvEngineStatusNormal);
        handler->appendStatement(statement);
    }
    void setId(uint32_t id) { KvObject::setId(id); }

    std::vector<KvObject *> children;
    uint32_t minimumVersion = 2400;
    uint32_t tool = 1;

private:
    uint32_t m_type;
    uint32_t m_nextId = 1001;
};

// The end of every path: logs what reaches it and answers a chosen status.
class TestDispatcher : public ScriptObject {
public:
    TestDispatcher() : ScriptObject(kKvObjectTypeControl) {}
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *, KvObject *) override {
        TestLog().push_back("dispatcher " + TextOf(name));
        return status;
    }
    using KvObject::handleMessage;
    KvEngineStatus status = kKvEngineStatusNotHandled;
};

// Stack names, file paths and card addressing for the name forms.
class TestStackNaming : public KvStackNaming {
public:
    KvStringRef copyFilePath(KvObject *) override {
        return filePath.empty() ? nullptr : TestString(filePath.c_str());
    }
    bool isMainStack(KvObject *stack) override { return stack != substack; }
    bool usesCardAddressing(KvObject *) override { return cardAddressing; }

    std::string filePath;
    KvObject *substack = nullptr;
    bool cardAddressing = false;
};

// Starts the script core and the deletion pool for each test.
class ObjectModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        ASSERT_TRUE(KvPredefinedNamesInitialize());
        ASSERT_TRUE(KvDeletionPoolInitialize());
        TestLog().clear();
        g_noUi = false;
        g_lockMessages = false;
        g_abortRequested = false;
    }
    void TearDown() override {
        KvObjectHandleClear(g_defaultStack);
        KvObjectHandleClear(g_errorObject);
        KvObjectStateFinalize();
        KvDeletionPoolFinalize();
        KvParentScriptRegistryFree();
        KvEngineResultClear();
        KvPredefinedNamesFinalize();
        KvScriptStateFinalize();
    }

    std::string parseErrors() {
        KvAutoString text;
        g_parseErrors->copyText(text.OutRef());
        return TextOf(text);
    }
    std::string executionErrors() {
        KvAutoString text;
        g_executionErrors->copyText(text.OutRef());
        return TextOf(text);
    }
};
