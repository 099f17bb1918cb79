// Feeds arbitrary bytes to the stack-file frame: the binary reader (header,
// version, the bytes around the records, substacks and the final byte) over
// stacks whose record is a name and a typed value, and the script-only
// header reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/object_services.h"
#include "engine/core/script_only_stack.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/stack_file_values.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/script_state.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/platform_record.h"

namespace {

// Connects the stack-file reader to a tiny object model, whose stacks hold little more than a name
// and a script. Start-up installs a single FuzzStacks object behind both global service pointers,
// through which engine code can create stacks and load their records. An input goes to the binary
// reader first, and to the script-only path only when that reader answers that the bytes are not
// binary. The stack and a pending error are released before the run returns, so neither reaches
// the next input.
class FuzzStack : public KvObject {
public:
    bool visitSelf(KvObjectVisitor *) override { return true; }
};

class FuzzStacks : public KvObjectServices, public KvStackFileStacks {
public:
    void pushDeletionFrame(bool) override {}
    void popDeletionFrame(bool) override {}
    // The caller owns the new stack and gives it back through destroyStack, which deletes it.
    bool createStack(KvObject *&r_stack) override {
        r_stack = new FuzzStack();
        return true;
    }
    bool createStackCopy(KvObject *, KvObject *&) override { return false; }
    KvObject *getMainStack() override { return nullptr; }
    KvObject *getMouseGrab() override { return nullptr; }
    KvWindowId getStackWindow(KvObject *) override { return 0; }
    bool composeInputMethodText(bool, int32_t, const KvUnichar *, uint32_t, KvObject *&, KvRectangle &) override {
        return false;
    }
    void recordExecutionError(uint16_t) override {}

    // Reads the name and then the value, in that order, and stops at the first failure. loadStack
    // and loadSubstacks share it, so a main stack and a substack have the same layout. The value
    // is read only to move the handle past it and is dropped on return.
    static KvIoStatus ReadRecord(KvObject *stack, KvIoHandle *handle, uint32_t version,
                                 KvStackFileContext &context) {
        KvAutoName name;
        KvAutoValue value;
        KvIoStatus status = KvIoReadName(name.OutRef(), handle, version >= 7000, 2, context.read);
        if (status == kKvIoStatusNormal)
            status = KvIoReadValue(value.OutRef(), handle, context.read);
        // A stack is named only once its whole record has been read. Substacks pass null here:
        // their bytes are consumed but no object is made.
        if (status == kKvIoStatusNormal && stack != nullptr)
            stack->setName(name);
        return status;
    }
    KvIoStatus loadStack(KvObject *stack, KvIoHandle *handle, uint32_t version, uint8_t,
                         KvStackFileContext &context) override {
        return ReadRecord(stack, handle, version, context);
    }
    void bindCardObjects(KvObject *) override {}
    // Reads tag and record pairs until another tag turns up. Each pass consumes at least the tag
    // byte and a failed read returns at once, so finite input ends the loop.
    KvIoStatus loadSubstacks(KvObject *, KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override {
        for (;;) {
            uint8_t tag;
            KvIoStatus status = KvIoReadUInt8(tag, handle);
            if (status != kKvIoStatusNormal)
                return status;
            // The byte that ends the list belongs to the caller, so it is put back. With two
            // substacks and then a 0, the third pass reads the 0 and steps back one byte, leaving
            // it as the next byte to read.
            if (tag != kKvObjectTagStack)
                return KvIoHandleSeekCur(handle, -1);
            status = ReadRecord(nullptr, handle, version, context);
            if (status != kKvIoStatusNormal)
                return status;
        }
    }
    KvIoStatus saveStack(KvObject *, KvIoHandle *, uint32_t, KvStackFileContext &) override {
        return kKvIoStatusError;
    }
    uint32_t getMinimumVersion(KvObject *) override { return kKvStackFileVersion2400; }
    void destroyStack(KvObject *stack) override { delete stack; }
    KvStringRef getFileName(KvObject *) override { return nullptr; }
    void setFileName(KvObject *, KvStringRef) override {}
    bool isScriptOnly(KvObject *) override { return false; }
    void setScriptOnlyContent(KvObject *stack, KvStringRef script) override { stack->setScriptText(script); }
    KvLineEndingStyle getLineEndingStyle(KvObject *) override { return kKvLineEndingLF; }
    void setLineEndingStyle(KvObject *, KvLineEndingStyle) override {}
    KvNameRef getBehaviourStackName(KvObject *) override { return nullptr; }
    bool setBehaviourStackName(KvObject *, KvNameRef) override { return true; }
    bool resolveParentScripts(KvObject *) override { return true; }
    KvObject *findRelatedStackByName(KvObject *, KvNameRef) override { return nullptr; }
    bool lookupStackFile(KvObject *, KvNameRef, KvStringRef &) override { return false; }
    bool compileScript(KvObject *, KvStringRef) override { return true; }
};

// The same object as the two engine globals, kept under its concrete type and reused for every
// input.
FuzzStacks *g_fuzzStacks = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    // As engine open does before any stack is read: the script error lists.
    if (!KvInitialize() || !KvScriptStateInitialize())
        abort();
    g_fuzzStacks = new FuzzStacks();
    g_objectServices = g_fuzzStacks;
    g_stackFileStacks = g_fuzzStacks;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvIoHandle *input = KvIoHandleCreateForReading(data, size);
    KvObject *stack = nullptr;
    const char *error = nullptr;
    if (KvStackFileReadBinary(input, nullptr, nullptr, stack, error) == kKvStackFileReadNotBinary) {
        KvStringRef text = nullptr;
        // Decodes from data itself, not from the handle, whose position the binary attempt may
        // have moved.
        if (KvScriptOnlyDecodeFileBytes(data, uint32_t(size), text)) {
            KvScriptOnlyText parsed;
            KvScriptOnlyTextParse(text, parsed);
            KvValueRelease(text);
        }
    }
    // Tested apart from the read's result, so a stack handed back along with a failure is deleted
    // too.
    if (stack != nullptr)
        g_fuzzStacks->destroyStack(stack);
    KvIoHandleClose(input);
    KvErrorRef pending = nullptr;
    if (KvErrorCatch(pending))
        KvValueRelease(pending);
    return 0;
}
