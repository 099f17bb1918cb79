// The dispatcher's stack files: finding the reader for a file, adding the
// loaded stack to the open stacks, and saving.
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/hc_import_entry.h"
#include "engine/core/object_services.h"
#include "engine/core/script_only_stack.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/stack_search.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"

// Picks the owner for a stack being loaded: the one given, else the first open stack, else the
// dispatcher itself when nothing is open. The answer therefore changes once a first stack has been
// added.
KvObject *KvDispatcher::ownerFor(KvObject *owner) {
    if (owner != nullptr)
        return owner;
    return m_stacks != nullptr ? m_stacks : this;
}

// Finds and opens the file through the stack search, then loads it under the path the search
// reports in opened, which is what the stack's file name is based on. The handle is opened here,
// so it is closed here whether or not the load succeeds.
KvIoStatus KvDispatcher::loadStackFile(KvStringRef path, KvObject *&r_stack) {
    r_stack = nullptr;
    KvIoHandle *handle = nullptr;
    KvAutoString opened;
    if (!KvStackSearchOpenFile(path, handle, opened.OutRef()))
        return kKvIoStatusError;
    KvIoStatus status = loadStackFromHandle(opened, nullptr, handle, r_stack);
    KvIoHandleClose(handle);
    return status;
}

// Loads from a handle the caller has opened and still has to close. Null texts become empty ones
// before they are passed on.
KvIoStatus KvDispatcher::loadStack(KvStringRef name, KvStringRef path, KvIoHandle *handle, KvObject *&r_stack) {
    return loadStackFromHandle(path != nullptr ? path : kKvEmptyString, name != nullptr ? name : kKvEmptyString,
                               handle, r_stack);
}

// The bytes from the handle's position as a script-only stack; none when
// they are no script-only text.
static KvObject *CreateScriptOnlyFromBytes(const uint8_t *bytes, uint32_t count) {
    uint32_t markLength;
    // The mark both selects the encoding and is cut from the text: with a 3-byte UTF-8 mark, 100
    // bytes leave 97 for the script.
    KvFileEncoding encoding = KvTextDetectByteOrderMark(bytes, count, markLength);
    return KvStackCreateFromScriptText(bytes + markLength, count - markLength,
                                       KvFileEncodingToStringEncoding(encoding));
}

// Reads a stack and adds it to the open stacks. Bytes that are neither a binary nor a script-only
// stack go to the HyperCard importer if a stack is open, or else are run as a script; that last
// path lists its stack itself and so returns without reaching addLoadedStack.
KvIoStatus KvDispatcher::loadStackFromHandle(KvStringRef filePath, KvStringRef, KvIoHandle *handle,
                                             KvObject *&r_stack) {
    r_stack = nullptr;
    KvObject *stack = nullptr;
    bool notAStack = false;
    KvIoStatus status = readStackFromHandle(filePath, handle, stack, notAStack);
    // Tested before status, because the reader returns an error status for this case too and the
    // fallbacks would otherwise be skipped.
    if (notAStack) {
        // The attempts to read a stack have moved the position, and both fallbacks need the file
        // from its start.
        KvIoHandleSeekSet(handle, 0);
        // With a stack open, the file may be a HyperCard stack; without
        // one it is run as a plain script file.
        if (m_stacks == nullptr)
            return runAsScriptFile(handle, r_stack);
        if (KvHyperCardImport(filePath, handle, stack) != kKvIoStatusNormal) {
            KvEngineResultSetCString(kKvStackErrorNotAStack);
            return kKvIoStatusError;
        }
        // The importer is given no owner, so it is set here, as the reader does for the other
        // formats.
        stack->setOwner(ownerFor(nullptr));
        // Replaces the error left by the first reader; without this the check below would drop the
        // imported stack.
        status = kKvIoStatusNormal;
    }
    if (status != kKvIoStatusNormal)
        return status;
    // The result may be a different object: when a stack of that name is open already, the new one
    // is destroyed and the open one returned. Use r_stack, not stack, from here on.
    r_stack = addLoadedStack(filePath, stack);
    return kKvIoStatusNormal;
}

// Reads a stack without adding it to the open stacks or trying the HyperCard and script fallbacks.
// The caller receives a stack that is in no list, and an unrecognised file is an error.
KvIoStatus KvDispatcher::readStackFile(KvStringRef path, KvObject *&r_stack) {
    r_stack = nullptr;
    KvIoHandle *handle = nullptr;
    KvAutoString opened;
    if (!KvStackSearchOpenFile(path, handle, opened.OutRef()))
        return kKvIoStatusError;
    bool notAStack = false;
    KvIoStatus status = readStackFromHandle(opened, handle, r_stack, notAStack);
    KvIoHandleClose(handle);
    if (notAStack) {
        KvEngineResultSetCString(kKvStackErrorNotAStack);
        return kKvIoStatusError;
    }
    return status;
}

// Tries the binary format first and the script-only text second. r_notAStack is set only when the
// content is neither, which lets a caller tell that case from a failed read; both return an error
// status.
KvIoStatus KvDispatcher::readStackFromHandle(KvStringRef filePath, KvIoHandle *handle, KvObject *&r_stack,
                                             bool &r_notAStack) {
    r_stack = nullptr;
    r_notAStack = false;
    // Cleared first so that a message found afterwards belongs to this read.
    KvEngineResultClear();
    KvObject *stack = nullptr;
    const char *error = nullptr;
    switch (KvStackFileReadBinary(handle, filePath, ownerFor(nullptr), stack, error)) {
    case kKvStackFileReadFailed:
        KvEngineResultSetCString(error);
        return kKvIoStatusError;
    case kKvStackFileReadStack:
        break;
    case kKvStackFileReadNotBinary: {
        KvAutoData data;
        // The binary reader has already consumed bytes to reach its verdict, so the text is read
        // again from the start.
        if (KvIoHandleSeekSet(handle, 0) != kKvIoStatusNormal ||
            KvIoReadRemainingData(data.OutRef(), handle) != kKvIoStatusNormal) {
            KvEngineResultSetCString(kKvStackErrorScriptOnlyLoad);
            return kKvIoStatusError;
        }
        stack = CreateScriptOnlyFromBytes(KvDataGetBytePtr(data), KvDataGetLength(data));
        if (stack == nullptr) {
            // No message is set here, because the caller may still succeed with the file in
            // another way; a caller that gives up sets it.
            r_notAStack = true;
            return kKvIoStatusError;
        }
        // The binary reader receives the owner and path as arguments, whereas a stack made from
        // text needs them set here. Its visible flag is cleared, so it does not show on loading.
        stack->setOwner(ownerFor(nullptr));
        g_stackFileStacks->setFileName(stack, filePath);
        stack->setFlags(0, kKvObjectFlagVisible);
        break;
    }
    }
    r_stack = stack;
    return kKvIoStatusNormal;
}

// Reads exactly count bytes from the handle's current position, without rewinding, so the script
// may sit inside a larger file. The stack is given an owner but is not added to the open stacks;
// that is left to the caller.
KvIoStatus KvDispatcher::loadScriptOnlyStack(KvStringRef filePath, KvIoHandle *handle, uint32_t count,
                                             KvObject *owner, KvObject *&r_stack) {
    r_stack = nullptr;
    // An empty script still gets a one-byte buffer, while the read and the parse below go on using
    // a count of 0.
    uint8_t *bytes = new (std::nothrow) uint8_t[count == 0 ? 1 : count];
    if (bytes == nullptr || KvIoReadBytes(bytes, count, handle) != kKvIoStatusNormal) {
        delete[] bytes;
        KvEngineResultSetCString(kKvStackErrorScriptOnlyLoad);
        return kKvIoStatusError;
    }
    KvObject *stack = CreateScriptOnlyFromBytes(bytes, count);
    delete[] bytes;
    if (stack == nullptr) {
        KvEngineResultSetCString(kKvStackErrorScriptOnlyLoad);
        return kKvIoStatusError;
    }
    stack->setOwner(ownerFor(owner));
    g_stackFileStacks->setFileName(stack, filePath);
    stack->setFlags(0, kKvObjectFlagVisible);
    r_stack = stack;
    return kKvIoStatusNormal;
}

// A file that is no stack, given while none is open: its text becomes the
// script of the hidden stack "zorScript" and the engine runs without a user
// interface.
KvIoStatus KvDispatcher::runAsScriptFile(KvIoHandle *handle, KvObject *&r_stack) {
    KvAutoData data;
    KvAutoString text, script;
    KvObject *stack = nullptr;
    // The steps run in this order and stop at the first failure. Creating the stack comes last, so
    // no earlier failure leaves a stack behind to destroy.
    if (KvIoReadRemainingData(data.OutRef(), handle) != kKvIoStatusNormal ||
        !KvStringDecode(data, KvTextEncodingGetNative(), false, text.OutRef()) ||
        !KvStringFormat(script.OutRef(), "%@\n", text.Get()) || g_objectServices == nullptr ||
        g_stackFileStacks == nullptr || !g_objectServices->createStack(stack)) {
        KvEngineResultSetCString(kKvStackErrorNotAStack);
        return kKvIoStatusError;
    }
    // Set only once the text is decoded and the stack exists, so a file that fails above leaves
    // the user interface setting alone.
    g_noUi = true;
    stack->setNameFromCString("zorScript");
    stack->setOwner(this);
    appendStack(stack);
    KvObjectHandleAssign(g_lastTopLevelStack, stack);
    // KvSendStartup takes its target from the default stack, so this is what directs the start-up
    // message to the script.
    KvObjectHandleAssign(g_defaultStack, stack);

    if (!g_stackFileStacks->compileScript(stack, script))
        return kKvIoStatusError;
    // The hidden stack is the loaded stack: start-up runs its script.
    r_stack = stack;
    return kKvIoStatusNormal;
}

// Walks the circular list once from its head, comparing names without regard to case. The stack
// passed as except is skipped, and a null name matches nothing, so unnamed stacks do not count as
// duplicates of each other.
static KvObject *FindOpenStackNamed(KvObject *head, KvNameRef name, KvObject *except) {
    if (head == nullptr)
        return nullptr;
    KvObject *node = head;
    do {
        KvNameRef nodeName = node->getName();
        if (node != except && name != nullptr && nodeName != nullptr && KvNameIsEqualToCaseless(nodeName, name))
            return node;
        node = static_cast<KvObject *>(node->Next());
    } while (node != head);
    return nullptr;
}

// Adds a stack unless one of the same name is open, in which case the open one wins and the new
// one is destroyed. The caller gives up its pointer and must continue with the result, which can
// be null.
KvObject *KvDispatcher::addLoadedStack(KvStringRef filePath, KvObject *stack) {
    KvAutoName name;
    // Held separately because the stack that owns the name may be destroyed below, while the name
    // is still needed for the message and the second search.
    if (stack->getName() != nullptr)
        name.Retain(stack->getName());
    KvObject *open = FindOpenStackNamed(m_stacks, name, stack);
    if (open != nullptr) {
        g_stackFileStacks->destroyStack(stack);
        KvStringRef openPath = g_stackFileStacks->getFileName(open);
        KvStringRef newPath = filePath != nullptr ? filePath : kKvEmptyString;
        // Loading the same file again, even with its path in another case, quietly returns the
        // open stack. Only a different path sends reloadStack, with the name and the new path, to
        // the current card of the default stack.
        if (!KvStringIsEqualTo(openPath != nullptr ? openPath : kKvEmptyString, newPath, kKvCompareCaseless)) {
            KvObject *defaultStack = KvObjectHandleGet(g_defaultStack);
            KvObject *card = defaultStack != nullptr ? defaultStack->getCurrentCard() : nullptr;
            if (card != nullptr)
                KvObject::messageWithValues2(card, KvNAME("reloadStack"), KvNameGetString(name), newPath);
        }
        // Searched again rather than returning open, since the message's handler may have closed
        // that stack. Null means that no stack of the name is left.
        return FindOpenStackNamed(m_stacks, name, nullptr);
    }

    appendStack(stack);
    // Parent scripts are resolved now for what is already loaded, and the stack is also noted for
    // a second pass in resolveDeferredBehaviours, when stacks loaded later can be found too.
    if (g_behavioursNeedResolving) {
        g_stackFileStacks->resolveParentScripts(stack);
        KvObjectHandle **grown = new (std::nothrow) KvObjectHandle *[m_deferredBehaviourCount + 1];
        // If the larger array cannot be allocated, the old one stays valid and the stack is still
        // open; it just misses the second pass.
        if (grown != nullptr) {
            for (uint32_t i = 0; i < m_deferredBehaviourCount; i++)
                grown[i] = m_deferredBehaviours[i];
            // The new slot holds no defined value until this line, and the assignment below must
            // start from a null handle.
            grown[m_deferredBehaviourCount] = nullptr;
            KvObjectHandleAssign(grown[m_deferredBehaviourCount], stack);
            // The handles themselves have moved to the new array, so only the old array is freed
            // and none of them is released.
            delete[] m_deferredBehaviours;
            m_deferredBehaviours = grown;
            m_deferredBehaviourCount++;
        }
    }
    return stack;
}

// Runs the second pass over the noted stacks. A stack deleted in the meantime yields null from its
// handle and is skipped, but the handle is still released. The list ends empty, so another call
// does nothing.
void KvDispatcher::resolveDeferredBehaviours() {
    for (uint32_t i = 0; i < m_deferredBehaviourCount; i++) {
        KvObject *stack = KvObjectHandleGet(m_deferredBehaviours[i]);
        if (stack != nullptr && g_stackFileStacks != nullptr)
            g_stackFileStacks->resolveParentScripts(stack);
        m_deferredBehaviours[i]->release();
    }
    delete[] m_deferredBehaviours;
    m_deferredBehaviours = nullptr;
    m_deferredBehaviourCount = 0;
}

// Reads a stack from the handle's position, with the engine's own path as its file name and the
// dispatcher as its owner. Unlike a stack file, content that is not binary counts as corruption
// and no other format is tried.
KvIoStatus KvDispatcher::loadCapsuleStack(KvIoHandle *handle) {
    KvObject *stack = nullptr;
    const char *error = nullptr;
    switch (KvStackFileReadBinary(handle, g_enginePath, this, stack, error)) {
    case kKvStackFileReadStack:
        break;
    case kKvStackFileReadFailed:
        KvEngineResultSetCString(error);
        return kKvIoStatusError;
    case kKvStackFileReadNotBinary:
        KvEngineResultSetCString(kKvStackErrorCorrupted);
        return kKvIoStatusError;
    }
    // Goes straight to the front of the list, without the duplicate name check of addLoadedStack.
    // The front stack is also the one ownerFor gives to later loads.
    KvDLListInsertAtFront(stack, m_stacks);
    m_stackListChanged = true;
    return kKvIoStatusNormal;
}

// The script-only counterpart of loadCapsuleStack: count bounds the text inside the handle's data,
// and a failure has already left its message in the result.
KvIoStatus KvDispatcher::loadCapsuleScriptOnlyStack(KvIoHandle *handle, uint32_t count) {
    KvObject *stack = nullptr;
    KvIoStatus status = loadScriptOnlyStack(g_enginePath, handle, count, this, stack);
    if (status != kKvIoStatusNormal)
        return status;
    KvDLListInsertAtFront(stack, m_stacks);
    m_stackListChanged = true;
    return kKvIoStatusNormal;
}

// --- saving ------------------------------------------------------------------------

static KvIoStatus Fail(const char *text) {
    KvEngineResultSetCString(text);
    return kKvIoStatusError;
}

// Chooses the format from the stack, not from the path. A script-only stack is saved as text and
// the version is ignored; for others the version asked for is weighed against the lowest one the
// stack's content allows.
KvIoStatus KvDispatcher::saveStack(KvObject *stack, KvStringRef path, int32_t version) {
    if (g_stackFileStacks == nullptr)
        return Fail(kKvStackErrorOpen);
    if (g_stackFileStacks->isScriptOnly(stack))
        return saveScriptOnlyStack(stack, path);
    uint32_t chosen = KvStackFileChooseSaveVersion(version, g_stackFileStacks->getMinimumVersion(stack));
    return saveBinaryStack(stack, path, chosen);
}

KvIoStatus KvDispatcher::saveBinaryStack(KvObject *stack, KvStringRef path, uint32_t version) {
    // Asked before anything else, so a refused save touches no file.
    if (KvStandaloneCheckSave(stack, path) != kKvIoStatusNormal)
        return kKvIoStatusError;
    KvStringRef target = path;
    // A null or empty path means saving to the file the stack came from; with no such name either,
    // the save fails with a message.
    if (target == nullptr || KvStringIsEmpty(target))
        target = g_stackFileStacks->getFileName(stack);
    if (target == nullptr || KvStringIsEmpty(target))
        return Fail(kKvStackErrorNoFilename);
    // The target may be the very string the stack holds as its file name, so it is kept alive here
    // in case that name is replaced during the save.
    KvAutoString held;
    held.Retain(target);
    return KvStackFileSaveBinary(stack, held, version);
}

KvIoStatus KvDispatcher::saveScriptOnlyStack(KvObject *stack, KvStringRef path) {
    if (KvStandaloneCheckSave(stack, path) != kKvIoStatusNormal)
        return kKvIoStatusError;
    return KvScriptOnlyStackSave(stack, path);
}
