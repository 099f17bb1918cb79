// The dispatcher object: its stack lists, the search for stacks by name and
// the end of every message path.
#include "engine/core/dispatcher.h"

#include "engine/core/engine_globals.h"
#include "engine/core/main_loop.h"
#include "engine/core/system_globals.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_search.h"
#include "engine/core/tool_state.h"
#include "engine/core/url_path.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

KvMessageHandlerSource *g_externalHandlers = nullptr;
KvMessageHandlerSource *g_libraryHandlers = nullptr;
KvObject **g_stacksInUse = nullptr;
uint16_t g_stacksInUseCount = 0;

bool KvStacksInUseRemove(KvObject *stack) {
    // The search runs from the end, so if a stack is listed twice the later entry goes. i is one
    // past the match: removing B from A, B, C finds i = 2 and moves C into slot 1. The array
    // itself is not reallocated.
    for (uint32_t i = g_stacksInUseCount; i > 0; i--) {
        if (g_stacksInUse[i - 1] != stack)
            continue;
        for (uint32_t j = i; j < g_stacksInUseCount; j++)
            g_stacksInUse[j - 1] = g_stacksInUse[j];
        g_stacksInUseCount -= 1;
        return true;
    }
    return false;
}
KvObjectHandle *g_lastTopLevelStack = nullptr;
bool g_deletingStacks = false;

// Execution error recorded when a message nests past the recursion limit.
static const uint16_t kRecursionLimitError = 2;

KvDispatcher::KvDispatcher() {
    setNameFromCString("dispatch");
    // These global hooks are installed for the dispatcher's lifetime, and the destructor clears
    // them so that neither is called once it is gone.
    g_shutdownRequestHandler = KvEngineRequestShutdown;
    g_defaultStackFilename = KvDispatcherDefaultStackFilename;
}

// Each pass of the loop destroys the head of the ring. It ends because destroyStack unlinks that
// stack and m_stacks moves on, becoming null after the last.
KvDispatcher::~KvDispatcher() {
    // The open main stacks go with the dispatcher that owns them.
    while (m_stacks != nullptr)
        destroyStack(m_stacks, true);
    freeUrlImages();
    g_shutdownRequestHandler = nullptr;
    g_defaultStackFilename = nullptr;
    for (uint32_t i = 0; i < m_deferredBehaviourCount; i++)
        m_deferredBehaviours[i]->release();
    delete[] m_deferredBehaviours;
    // The project's library mappings are the dispatcher's.
    KvValueRelease(g_libraryMappings);
    // The global outlives the dispatcher, so it must not keep pointing at the released value.
    g_libraryMappings = nullptr;
    KvValueRelease(m_engineFolder);
    KvValueRelease(m_startFolder);
    flushFonts();
}

bool KvDispatcher::setStartFolders(KvStringRef engineFolder, KvStringRef startFolder) {
    // Both copies are made before either old folder is released, so a failure leaves the previous
    // pair in place, and a caller may pass in the folder currently held.
    KvStringRef engine = nullptr, start = nullptr;
    if ((engineFolder != nullptr && !KvStringCopy(engineFolder, engine)) ||
        (startFolder != nullptr && !KvStringCopy(startFolder, start))) {
        KvValueRelease(engine);
        return false;
    }
    KvValueRelease(m_engineFolder);
    KvValueRelease(m_startFolder);
    m_engineFolder = engine;
    m_startFolder = start;
    return true;
}

bool KvDispatcher::visitSelf(KvObjectVisitor *visitor) {
    return visitor->onObject(this);
}

void KvDispatcher::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    // The name "internal", in any case, is kept for the mode's own timer and does not go on to the
    // object's timer handling.
    if (KvNameIsEqualToCaseless(name, KvNAME("internal"))) {
        KvModeNotify(kKvModeNotifyInternalTimer);
        return;
    }
    KvObject::deliverTimerMessage(name, parameters);
}

bool KvDispatcher::isPermitted(bool force) {
    return force || g_noUi || getFlag(kKvDispatcherFlagPermitted);
}

// --- stack lists ------------------------------------------------------------------

static bool RingContains(KvObject *head, KvObject *object) {
    // The lists are rings without an end marker: a null head is the empty list, and a walk is over
    // when it is back at the head.
    if (head == nullptr || object == nullptr)
        return false;
    KvObject *node = head;
    do {
        if (node == object)
            return true;
        node = static_cast<KvObject *>(node->Next());
    } while (node != head);
    return false;
}

void KvDispatcher::appendStack(KvObject *stack) {
    KvDLListAppend(stack, m_stacks);
    m_stackListChanged = true;
}

void KvDispatcher::removeStack(KvObject *stack) {
    // Membership is tested first because destroyStack also calls this for stacks that may not be
    // in the main list; for those neither the list nor the changed flag is touched.
    if (!RingContains(m_stacks, stack))
        return;
    KvDLListRemove(stack, m_stacks);
    m_stackListChanged = true;
}

bool KvDispatcher::hasStack(KvObject *stack) const {
    return RingContains(m_stacks, stack);
}

void KvDispatcher::appendMenuStack(KvObject *stack) {
    // Changes to the menu and internal lists do not raise m_stackListChanged, which is about the
    // main stacks alone.
    KvDLListAppend(stack, m_menuStacks);
}

void KvDispatcher::removeMenuStack(KvObject *stack) {
    if (RingContains(m_menuStacks, stack))
        KvDLListRemove(stack, m_menuStacks);
}

void KvDispatcher::appendInternalStack(KvObject *stack) {
    KvDLListAppend(stack, m_internalStacks);
}

void KvDispatcher::removeInternalStack(KvObject *stack) {
    if (RingContains(m_internalStacks, stack))
        KvDLListRemove(stack, m_internalStacks);
}

bool KvDispatcher::hasInternalStack(KvObject *stack) const {
    return RingContains(m_internalStacks, stack);
}

void KvDispatcher::destroyStack(KvObject *stack, bool withSubstacks) {
    // The old value is restored at the end, so a nested call does not lower the flag while an
    // outer deletion is still running.
    bool wasDeleting = g_deletingStacks;
    g_deletingStacks = true;
    if (withSubstacks && stack->getType() == kKvObjectTypeStack) {
        KvStack *main = static_cast<KvStack *>(stack);
        // The first substack is asked for afresh each time, so the loop relies on removeSubstack
        // detaching it from the main stack.
        while (KvStack *substack = main->getSubstacks()) {
            main->removeSubstack(substack);
            if (g_stackFileStacks != nullptr)
                g_stackFileStacks->destroyStack(substack);
        }
    }
    // The order of these steps matters. Unlinking first means m_stacks can no longer be this stack
    // when the last top-level handle takes it, and the default handle then copies the handle
    // already moved. With A and B open and A in both roles, destroying A leaves B in both.
    // Deletion comes last, while the comparisons still have a live stack.
    removeStack(stack);
    if (KvObjectHandleGet(g_lastTopLevelStack) == stack)
        KvObjectHandleAssign(g_lastTopLevelStack, m_stacks);
    if (KvObjectHandleGet(g_defaultStack) == stack)
        KvObjectHandleAssign(g_defaultStack, KvObjectHandleGet(g_lastTopLevelStack));
    if (g_stackFileStacks != nullptr)
        g_stackFileStacks->destroyStack(stack);
    g_deletingStacks = wasDeleting;
}

// False means that the function stopped the walk; an empty list counts as completed.
bool KvDispatcher::forEachStack(bool (*function)(KvObject *stack, void *context), void *context) {
    if (m_stacks == nullptr)
        return true;
    KvObject *node = m_stacks;
    do {
        KvObject *next = static_cast<KvObject *>(node->Next());
        if (!function(node, context))
            return false;
        node = next;
    } while (node != m_stacks && m_stacks != nullptr);
    return true;
}

bool KvDispatcher::getMainStackNames(KvStringRef &r_names) {
    KvAutoString names;
    if (!KvStringCreateMutable(0, names.OutRef()))
        return false;
    // The lambda captures nothing, so that it converts to a plain function pointer; the list being
    // built travels as the context. A name that cannot be fetched or appended ends the walk and
    // fails the whole call.
    bool ok = forEachStack(
        [](KvObject *stack, void *context) {
            KvStringRef list = static_cast<KvStringRef>(context);
            KvAutoString name;
            if (!stack->getShortName(name.OutRef()))
                return false;
            return (KvStringIsEmpty(list) || KvStringAppendChar(list, '\n')) && KvStringAppend(list, name);
        },
        names.Get());
    return ok && KvStringCopy(names, r_names);
}

// --- lookup -----------------------------------------------------------------------

static KvObject *FindInStacks(KvObject *head, KvNameRef name) {
    if (head == nullptr || g_stackFileStacks == nullptr)
        return nullptr;
    KvObject *node = head;
    do {
        // The search covers each open stack together with its substacks, in list order, and the
        // first match wins.
        KvObject *found = g_stackFileStacks->findRelatedStackByName(node, name);
        if (found != nullptr)
            return found;
        node = static_cast<KvObject *>(node->Next());
    } while (node != head);
    return nullptr;
}

KvObject *KvDispatcher::findStackByName(KvNameRef name) {
    if (name == nullptr || KvNameIsEmpty(name))
        return nullptr;
    // Open stacks come before anything on disk, so one already in memory wins over a file of the
    // same name.
    KvObject *found = FindInStacks(m_stacks, name);
    if (found != nullptr)
        return found;

    if (m_stacks != nullptr && g_stackFileStacks != nullptr) {
        KvObject *node = m_stacks;
        do {
            KvAutoString path;
            KvObject *loaded = nullptr;
            // The wanted stack may be a substack of the file that was loaded, hence the second
            // search by name inside it. The first listed file that loads settles the result, even
            // when that search finds nothing.
            if (g_stackFileStacks->lookupStackFile(node, name, path.OutRef()) &&
                loadStackFile(path, loaded) == kKvIoStatusNormal && loaded != nullptr)
                return g_stackFileStacks->findRelatedStackByName(loaded, name);
            node = static_cast<KvObject *>(node->Next());
        } while (node != m_stacks);
    }

    KvStringRef text = KvNameGetString(name);
    KvObject *loaded = nullptr;
    // Here the name is taken as a path, and the stack loaded is returned whatever it is called.
    if (loadStackFile(text, loaded) == kKvIoStatusNormal && loaded != nullptr)
        return loaded;

    KvAutoString stem;
    if (!KvStackSearchFileStem(text, stem.OutRef()))
        return nullptr;
    // Extensions are tried in table order and the first file that loads wins: a stem "tools" tries
    // "tools.kv" before "tools.zor".
    for (const char *extension : kKvStackFileExtensions) {
        KvAutoString candidate;
        if (KvStringFormat(candidate.OutRef(), "%@%s", stem.Get(), extension) &&
            loadStackFile(candidate, loaded) == kKvIoStatusNormal && loaded != nullptr)
            return loaded;
    }
    return nullptr;
}

// --- the end of the message path ----------------------------------------------------

static bool RecursionTooDeep() {
    if (!g_checkNativeStack || g_nativeStackBase == 0)
        return false;
    // The address of a local variable stands for the current depth of the native stack. The
    // distance is taken in either direction, so it does not matter which way the stack grows. A
    // base of 0 turns the check off.
    char marker = 0;
    uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
    uintptr_t distance = here > g_nativeStackBase ? here - g_nativeStackBase : g_nativeStackBase - here;
    return distance > g_recursionLimit;
}

static bool IsPassOrUnhandled(KvEngineStatus status) {
    return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled;
}

KvEngineStatus KvDispatcher::offerToSource(KvMessageHandlerSource *source, uint32_t kind, KvNameRef name,
                                           KvMessageParameter *parameters, KvEngineStatus status, bool &x_passed) {
    // Noted before the handlers run, because they may delete the message's target.
    bool targetWasValid = g_messageTarget != nullptr && g_messageTarget->isValid();
    if (!KvMessageParameterListBoxReals(parameters))
        return kKvEngineStatusError;
    KvEngineStatus result = source->handle(kind, name, parameters);
    if (!IsPassOrUnhandled(result))
        return result;
    // A pass from an earlier station is not weakened by a source that has no handler: pass
    // followed by not handled stays pass, while not handled followed by pass becomes pass.
    if (!(status == kKvEngineStatusPass && result == kKvEngineStatusNotHandled))
        status = result;
    // If the target disappeared during the call, the message ends here as done. x_passed must be
    // lowered too, or handleMessage would turn the normal status back into a pass on return.
    if (targetWasValid && !g_messageTarget->isValid()) {
        x_passed = false;
        return kKvEngineStatusNormal;
    }
    return status;
}

KvEngineStatus KvDispatcher::handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                           KvObject *) {
    // Checked before any script runs, since each nested message uses more native stack. The first
    // open stack is recorded as the error object.
    if (RecursionTooDeep()) {
        if (g_executionErrors != nullptr)
            g_executionErrors->add(kRecursionLimitError, 0, 0);
        KvObjectHandleAssign(g_errorObject, m_stacks);
        return kKvEngineStatusError;
    }

    KvEngineStatus status = kKvEngineStatusNotHandled;
    // Each station overwrites status, so a pass is remembered separately. If a stack in use passes
    // and a back script then does not handle the message, status says not handled but the result
    // is still pass.
    bool passed = false;
    for (uint32_t i = g_stacksInUseCount; i > 0; i--) {
        KvObject *stack = g_stacksInUse[i - 1];
        if (stack == nullptr)
            continue;
        status = stack->handleMessage(kind, name, parameters, nullptr);
        if (!IsPassOrUnhandled(status))
            return status;
        passed = passed || status == kKvEngineStatusPass;
    }

    if (g_backScripts != nullptr) {
        KvScriptListEntry *entry = g_backScripts;
        do {
            // An entry marked as removed stays linked and is skipped here, so the walk can go on
            // through it. An object that no longer exists is skipped as well.
            KvObject *object = entry->m_removed ? nullptr : KvObjectHandleGet(entry->m_object);
            if (object != nullptr) {
                status = object->handleMessage(kind, name, parameters, nullptr);
                if (!IsPassOrUnhandled(status))
                    return status;
                passed = passed || status == kKvEngineStatusPass;
            }
            // The link is read after the handler has run, so the entry must still be in the ring
            // by then.
            entry = entry->next();
        } while (entry != g_backScripts);
    }

    // Externals are asked only once loaded; the library handlers below are offered the message
    // without that test.
    if (g_externalHandlers != nullptr && g_externalHandlers->isLoaded()) {
        status = offerToSource(g_externalHandlers, kind, name, parameters, status, passed);
        if (!IsPassOrUnhandled(status))
            return status;
    }
    if (IsPassOrUnhandled(status) && g_libraryHandlers != nullptr)
        status = offerToSource(g_libraryHandlers, kind, name, parameters, status, passed);

    // Only a message nobody took is reported as not handled.
    KvObject *target = KvObjectHandleGet(g_messageTarget);
    // The target is looked up again after all handlers have run, as one of them may have deleted
    // it. A message that was passed counts as taken and is not reported.
    if (g_messageNotifications && status == kKvEngineStatusNotHandled && !passed && target != nullptr)
        target->notifyMessageHandled(kind, name, false);
    return passed ? kKvEngineStatusPass : status;
}

// --- library mappings ----------------------------------------------------------------

bool KvDispatcher::addLibraryMapping(KvStringRef mapping) {
    uint32_t colon;
    // The first colon splits the text, so the value may contain more of them: "db:C:/lib" has its
    // colon at 2 and length 9, giving key "db" and the 6 characters "C:/lib".
    if (!KvStringFirstIndexOfChar(mapping, ':', 0, kKvCompareExact, colon))
        return false;
    uint32_t length = KvStringGetLength(mapping);
    KvAutoString key, value;
    if (!KvStringCopySubstring(mapping, KvIndexRange{0, colon}, key.OutRef()) ||
        !KvStringCopySubstring(mapping, KvIndexRange{colon + 1, length - colon - 1}, value.OutRef()))
        return false;
    return KvLibraryMappingStore(key, value);
}

bool KvDispatcher::getLibraryMapping(KvStringRef name, KvStringRef &r_value) {
    return KvLibraryMappingFetch(name, r_value);
}

bool KvDispatcher::hasLibraryMapping(KvStringRef name) {
    // The fetched string is borrowed, so it needs no release here.
    KvStringRef value;
    return getLibraryMapping(name, value);
}
