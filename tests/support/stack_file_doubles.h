// Doubles for the stack-file, dispatcher and pickle suites: a stack object
// whose record is its name and one payload byte, the stack services that
// make and read such stacks, and a scratch folder that is the current folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/object_services.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "tests/support/engine_system_support.h"

// Record: tag 3, the name (UTF-8 from 7000, else a C string), a payload
// byte (0xEE reads as damage), then substacks as tag 3 and a name each.
class FakeStack : public KvObject {
public:
    // Returns true without calling back the visitor, so a visit passes over this stack and no
    // callback receives it.
    bool visitSelf(KvObjectVisitor *) override { return true; }
    uint32_t getTypeCode() override { return kKvObjectTypeStack; }
    bool getShortName(KvStringRef &r_name) override { return KvStringCopy(KvNameGetString(getName()), r_name); }
    using KvObject::handleMessage;
    // Logs first and runs onHandle second, so messages that the hook sends to stacks sharing this
    // log appear after the one that caused them. With label "a", a message named "open" is logged
    // as "a:open". The status is read last, so the hook can still change what this very call
    // returns.
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *, KvObject *) override {
        log->push_back(label + ":" + Utf8(KvNameGetString(name)));
        if (onHandle)
            onHandle();
        return handleStatus;
    }

    // Points at the stack's own log until a test redirects it. Several stacks can share one vector
    // to record the order of messages between them; that vector must outlive their last message.
    std::vector<std::string> *log = &m_ownLog;
    std::string label;
    KvEngineStatus handleStatus = kKvEngineStatusNotHandled;
    std::function<void()> onHandle;
    KvAutoString fileName;
    bool scriptOnly = false;
    KvLineEndingStyle lineEnding = kKvLineEndingLF;
    KvAutoName behaviour;
    uint32_t minimumVersion = kKvStackFileVersion2400;
    std::vector<std::string> substacks;
    // Makes saveStack fail after the tag and name are written, which leaves a partial record in
    // the handle.
    bool failSave = false;
    // Set only by a loadStack that succeeds; it stays 0 for a stack that was built directly or
    // whose record failed to load.
    uint32_t loadedVersion = 0;

private:
    std::vector<std::string> m_ownLog;
};

class FakeStackServices : public KvObjectServices, public KvStackFileStacks {
public:
    uint32_t created = 0;
    uint32_t destroyed = 0;
    uint32_t resolved = 0;
    // Stack name to the file its stackfiles entry names.
    std::vector<std::pair<std::string, std::string>> stackFiles;

    // Installs this object as both global services. The destructor sets them to null rather than
    // back to earlier values, so keep only one instance alive at a time.
    FakeStackServices() {
        g_objectServices = this;
        g_stackFileStacks = this;
    }
    ~FakeStackServices() override {
        g_objectServices = nullptr;
        g_stackFileStacks = nullptr;
    }

    // The cast is unchecked: each stack handed to these services must be a FakeStack.
    static FakeStack *Fake(KvObject *stack) { return static_cast<FakeStack *>(stack); }

    // KvObjectServices
    void pushDeletionFrame(bool) override {}
    void popDeletionFrame(bool) override {}
    // The caller gets a heap object and gives it back through destroyStack, which deletes it.
    bool createStack(KvObject *&r_stack) override {
        created++;
        r_stack = new FakeStack();
        return true;
    }
    bool createStackCopy(KvObject *, KvObject *&) override { return false; }
    KvObject *getMainStack() override { return mainStack; }
    KvObject *getMouseGrab() override { return nullptr; }
    KvWindowId getStackWindow(KvObject *) override { return 0; }
    bool composeInputMethodText(bool, int32_t, const KvUnichar *, uint32_t, KvObject *&, KvRectangle &) override {
        return false;
    }
    void recordExecutionError(uint16_t) override {}

    // KvStackFileStacks
    KvIoStatus loadStack(KvObject *stack, KvIoHandle *handle, uint32_t version, uint8_t,
                         KvStackFileContext &context) override {
        // Reading starts at the name, so the caller must have consumed the tag byte that saveStack
        // writes first.
        KvAutoName name;
        uint8_t payload;
        KvIoStatus status = KvIoReadName(name.OutRef(), handle, version >= 7000, 2, context.read);
        if (status == kKvIoStatusNormal)
            status = KvIoReadUInt8(payload, handle);
        // The status is tested first because payload has no value when its read failed.
        if (status == kKvIoStatusNormal && payload == 0xEE)
            status = kKvIoStatusError;
        // The stack is changed only once name and payload are both good, so a failed load leaves
        // its name and loadedVersion as they were.
        if (status == kKvIoStatusNormal) {
            stack->setName(name);
            Fake(stack)->loadedVersion = version;
        }
        return status;
    }
    void bindCardObjects(KvObject *) override {}
    KvIoStatus loadSubstacks(KvObject *stack, KvIoHandle *handle, uint32_t version,
                             KvStackFileContext &context) override {
        // The list carries no count, so it ends at the first byte that is not a stack tag. For tag
        // 3, "A", tag 3, "B", then 0, two names are added and the 0 is left for the caller.
        // Running out of bytes instead returns the failed read's status.
        for (;;) {
            uint8_t tag;
            KvIoStatus status = KvIoReadUInt8(tag, handle);
            if (status != kKvIoStatusNormal)
                return status;
            // Steps back over the byte just read, since it belongs to whatever follows the
            // substacks.
            if (tag != kKvObjectTagStack)
                return KvIoHandleSeekCur(handle, -1);
            KvAutoName name;
            status = KvIoReadName(name.OutRef(), handle, version >= 7000, 2, context.read);
            if (status != kKvIoStatusNormal)
                return status;
            Fake(stack)->substacks.push_back(Utf8(KvNameGetString(name)));
        }
    }
    KvIoStatus saveStack(KvObject *stack, KvIoHandle *handle, uint32_t version, KvStackFileContext &) override {
        // Must match the test in loadStack and loadSubstacks: 7000 writes UTF-8 names, 6999 C
        // strings.
        bool utf8 = version >= 7000;
        KvIoStatus status = KvIoWriteUInt8(kKvObjectTagStack, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteName(stack->getName(), handle, utf8, 2);
        if (status == kKvIoStatusNormal && Fake(stack)->failSave)
            return kKvIoStatusError;
        // The payload is always 1, so a saved stack never reads back as damaged.
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt8(1, handle);
        // Once a write fails, the remaining passes write nothing and the first failure is what
        // gets returned.
        for (const std::string &substack : Fake(stack)->substacks) {
            KvAutoString text(MakeString(substack));
            KvAutoName name;
            KvNameCreate(text, name.OutRef());
            if (status == kKvIoStatusNormal)
                status = KvIoWriteUInt8(kKvObjectTagStack, handle);
            if (status == kKvIoStatusNormal)
                status = KvIoWriteName(name, handle, utf8, 2);
        }
        return status;
    }
    uint32_t getMinimumVersion(KvObject *stack) override { return Fake(stack)->minimumVersion; }
    void destroyStack(KvObject *stack) override {
        destroyed++;
        delete stack;
    }
    KvStringRef getFileName(KvObject *stack) override { return Fake(stack)->fileName; }
    void setFileName(KvObject *stack, KvStringRef path) override {
        // A null path clears the stored name.
        if (path != nullptr)
            Fake(stack)->fileName.Retain(path);
        else
            Fake(stack)->fileName.Reset();
    }
    bool isScriptOnly(KvObject *stack) override { return Fake(stack)->scriptOnly; }
    void setScriptOnlyContent(KvObject *stack, KvStringRef script) override {
        Fake(stack)->scriptOnly = true;
        stack->setScriptText(script);
    }
    KvLineEndingStyle getLineEndingStyle(KvObject *stack) override { return Fake(stack)->lineEnding; }
    void setLineEndingStyle(KvObject *stack, KvLineEndingStyle style) override { Fake(stack)->lineEnding = style; }
    KvNameRef getBehaviourStackName(KvObject *stack) override { return Fake(stack)->behaviour; }
    bool setBehaviourStackName(KvObject *stack, KvNameRef name) override {
        Fake(stack)->behaviour.Retain(name);
        return true;
    }
    bool resolveParentScripts(KvObject *) override {
        resolved++;
        return true;
    }
    // Only the stack itself can match, ignoring case; its substacks are plain strings here, with
    // no object to return.
    KvObject *findRelatedStackByName(KvObject *stack, KvNameRef name) override {
        return KvNameIsEqualToCaseless(stack->getName(), name) ? stack : nullptr;
    }
    bool lookupStackFile(KvObject *stack, KvNameRef name, KvStringRef &r_path) override {
        (void)stack;
        // The first matching entry wins and case counts, unlike in findRelatedStackByName. Without
        // a match r_path is left untouched.
        for (const auto &entry : stackFiles)
            if (entry.first == Utf8(KvNameGetString(name))) {
                r_path = MakeString(entry.second);
                return true;
            }
        return false;
    }
    // "error" anywhere fails to compile; a script needs an "on " handler.
    bool compileScript(KvObject *stack, KvStringRef text) override {
        // The text is stored before it is judged, so the stack keeps a script that fails to
        // compile.
        stack->setScriptText(text);
        std::string script = Utf8(text);
        return script.find("error") == std::string::npos && script.find("on ") != std::string::npos;
    }

    // Set by the test and not owned: the destructor does not delete it.
    KvObject *mainStack = nullptr;
};

inline KvNameRef TestName(const char *text) {
    return KvNAME(text);
}

inline std::string StackName(KvObject *stack) {
    // Lets a test compare a lookup that found nothing as text instead of dereferencing null.
    return stack == nullptr ? "<none>" : Utf8(KvNameGetString(stack->getName()));
}

// A scratch folder made the current folder for the test.
class ScratchCurrentFolderTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        char saved[4096];
        ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
        // Kept before the chdir, because TearDown needs it to return.
        m_saved = saved;
        ASSERT_EQ(chdir(Folder().c_str()), 0);
    }
    void TearDown() override {
        // Leaves the scratch folder before the base fixture tears down, the reverse of SetUp.
        ASSERT_EQ(chdir(m_saved.c_str()), 0);
        ScratchFolderTest::TearDown();
    }

private:
    std::string m_saved;
};

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string &folder) {
    KvAutoString list;
    std::vector<std::string> names;
    KvAutoString path(MakeString(folder));
    // A folder that cannot be listed gives the same empty result as one with no entries.
    if (!KvSysListFolder(path, true, false, true, list.OutRef()))
        return names;
    std::string text = Utf8(list);
    size_t start = 0;
    // Splits the listing at newlines and skips empty lines. For "b\na" it takes "b" from 0 to 1,
    // then "a" from 2 to 3; start becomes 4, past the size of 3, and the loop ends.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Sorting by byte value makes the result independent of the listing's order; capitals come
    // before small letters.
    std::sort(names.begin(), names.end());
    return names;
}
