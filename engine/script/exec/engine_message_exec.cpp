/*
 * Carries out the statements of a running script that send, wait, quit and manage shared scripts.
 * Message text is split into a name and evaluated parameters, then delivered at once, run as a
 * statement when nobody handles it, or queued on the screen with a due time. Deliveries that
 * scripts ask for push the context on the context stack and lift the global message lock, both
 * through scoped objects that undo themselves on return. Front, back and library scripts sit in
 * global lists changed here. The void operations can report a failure only through the context, so
 * its status must be looked at afterwards.
 */
#include "engine/script/exec/engine_message_exec.h"

#include <cstring>
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/main_loop.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/audio_clip.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/message_route.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/script_handler.h"
#include "engine/objects/model/script_settings.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Upper limit on one sleep between two tests, for conditions whose change brings no event, such as
// a comparison with the time.
constexpr double kConditionPollSeconds = 0.25;

bool IsMessageSpace(KvUnichar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Messages sent by a script always get through, whatever the lock says;
// the lock is back as it was afterwards.
class MessagesUnlocked {
public:
    // The old value is kept per object, so nested sends restore it in reverse order and the
    // outermost one brings back the script's own setting.
    MessagesUnlocked() : m_saved(g_lockMessages) { g_lockMessages = false; }
    ~MessagesUnlocked() { g_lockMessages = m_saved; }
    MessagesUnlocked(const MessagesUnlocked &) = delete;
    MessagesUnlocked &operator=(const MessagesUnlocked &) = delete;

private:
    bool m_saved;
};

// Owns a list while it is built or delivered, so early returns release it. To hand the list on,
// copy the pointer and set list to null; otherwise the destructor frees what the receiver still
// uses.
class ParameterList {
public:
    ParameterList() = default;
    ~ParameterList() { KvMessageParameterListFree(list); }
    ParameterList(const ParameterList &) = delete;
    ParameterList &operator=(const ParameterList &) = delete;
    KvMessageParameter *list = nullptr;
};

// x_tail points at the link where the next node goes, at first the list head itself, so an empty
// list needs no special case. On failure neither the list nor x_tail has changed.
bool AppendParameter(KvMessageParameter **&x_tail, KvValueRef value) {
    KvMessageParameter *parameter = KvMessageParameterCreate(value);
    if (parameter == nullptr)
        return false;
    *x_tail = parameter;
    x_tail = &parameter->next;
    return true;
}

// One piece of the parameter text: its value when it evaluates, else the
// text itself.
bool EvaluatePiece(KvExecutionContext &context, KvStringRef text, KvIndexRange range, KvValueRef &r_value) {
    KvAutoString piece;
    if (!KvStringCopySubstring(text, range, piece.OutRef()))
        return false;
    g_errorSuppressCount += 1;
    KvAutoValue value;
    bool evaluated = context.evaluateText(piece, value.OutRef());
    g_errorSuppressCount -= 1;
    // A failed evaluation may leave an error status, which would fail the statement although the
    // piece is still usable as text.
    context.status = kKvEngineStatusNormal;
    r_value = evaluated ? value.Take() : KvValueRetain(piece.Get());
    return true;
}

// "name p1,p2" for running an unhandled message as a statement.
bool CommandLine(KvExecutionContext &context, KvNameRef name, KvMessageParameter *parameters, KvStringRef &r_text) {
    KvAutoString line;
    if (!KvStringCreateMutable(0, line.OutRef()) || !KvStringAppend(line, KvNameGetString(name)))
        return false;
    // Uses the evaluated values, not the words of the message: "foo 1+2,4" has become 3 and 4 and
    // gives "foo 3,4". A parameter without a value adds only its separator.
    for (KvMessageParameter *p = parameters; p != nullptr; p = p->next) {
        KvAutoString text;
        if (p->value == nullptr)
            text.Retain(kKvEmptyString);
        else if (!context.coerceToString(p->value, text.OutRef()))
            return false;
        if (!KvStringAppendChar(line, p == parameters ? KvUnichar(' ') : KvUnichar(',')) ||
            !KvStringAppend(line, text))
            return false;
    }
    r_text = line.Take();
    return true;
}

// Tells a private handler from a missing one, since a delivery can come back as not handled in
// both cases.
bool HasPrivateCommandHandler(KvObject *object, KvNameRef name) {
    KvScriptHandler *handler = object->findHandler(kKvHandlerKindMessage, name);
    return handler != nullptr && handler->isPrivate();
}

KvObject *TargetOrSelf(KvExecutionContext &context, KvObject *target) {
    return target != nullptr ? target : context.object;
}

// True means the wait ended as an abort. Without a screen there is nothing to wait on, so that
// counts as aborted at once.
bool WaitAborted(double seconds, bool dispatching, bool anyEvent) {
    return g_screen == nullptr || g_screen->wait(seconds, dispatching, anyEvent);
}

// Shared loop of wait until (endWhen true) and wait while (endWhen false). The condition is tested
// before the first sleep, so one that already has the value endWhen returns without waiting, even
// with no screen.
void WaitOnCondition(KvExecutionContext &context, KvExpressionNode *condition, bool withMessages, bool endWhen) {
    for (;;) {
        KvAudioCheckCurrentClip();
        bool value = false;
        if (!context.evaluateNodeAsBool(condition, kKvExecErrorWaitCondition, value))
            return;
        if (value == endWhen)
            return;
        if (WaitAborted(kConditionPollSeconds, withMessages, true)) {
            context.throwError(kKvExecErrorWaitAborted);
            return;
        }
    }
}

KvScriptListEntry *&ScriptList(bool front) {
    return front ? g_frontScripts : g_backScripts;
}

// A null object marks the whole list. The list is a ring, so the walk ends on coming back to its
// first entry; the test sits at the bottom because at the top it would stop before the first step.
void MarkEntries(KvScriptListEntry *list, KvObject *object) {
    if (list == nullptr)
        return;
    KvScriptListEntry *entry = list;
    do {
        if (object == nullptr || KvObjectHandleGet(entry->m_object) == object)
            entry->m_removed = true;
        entry = entry->next();
    } while (entry != list);
}

// Unlike the sends a script asks for, this does not lift the message lock. A name that cannot be
// made comes back as an error status.
KvEngineStatus SendNamed(KvObject *object, const char *message) {
    KvAutoName name;
    if (!KvNameCreateWithNativeChars(message, uint32_t(strlen(message)), name.OutRef()))
        return kKvEngineStatusError;
    return KvObject::message(object, name, nullptr, true, true, false);
}

// The default stack is asked first, so its match wins over another stack of that name known to the
// dispatcher. Null means not found, but also a name that could not be made.
KvObject *FindStackByName(KvStringRef text) {
    KvAutoName name;
    if (!KvNameCreate(text, name.OutRef()))
        return nullptr;
    KvObject *from = KvObjectHandleGet(g_defaultStack);
    if (from != nullptr && from->getType() == kKvObjectTypeStack)
        if (KvStack *found = static_cast<KvStack *>(from)->findStackByName(name))
            return found;
    return g_dispatcher != nullptr ? g_dispatcher->findStackByName(name) : nullptr;
}

} // namespace

// 500 milliseconds, 0.5 seconds and 30 ticks all give 0.5. A code other than the first two divides
// by 60.
double KvEngineTimeToSeconds(double time, uint32_t unit) {
    switch (unit) {
    case kKvTimeUnitMilliseconds:
        return time / 1000.0;
    case kKvTimeUnitSeconds:
        return time;
    default:
        return time / 60.0;
    }
}

// The outputs are written only at the very end, so after a failure the caller has no list to free.
// Example: in foo 1,"a,b" the name ends at 3, the first piece is the one character at 4, and the
// second covers 6 to 10, its inner comma hidden by the quotes.
bool KvEngineSplitMessage(KvExecutionContext &context, KvStringRef text, KvNameRef &r_name,
                          KvMessageParameter *&r_parameters) {
    uint32_t length = KvStringGetLength(text);
    uint32_t nameEnd = 0;
    while (nameEnd < length && !IsMessageSpace(KvStringGetCharAtIndex(text, nameEnd)))
        nameEnd += 1;
    KvAutoString nameText;
    KvAutoName name;
    if (!KvStringCopySubstring(text, KvIndexRange{0, nameEnd}, nameText.OutRef()) ||
        !KvNameCreate(nameText, name.OutRef()))
        return false;

    ParameterList parameters;
    KvMessageParameter **tail = &parameters.list;
    // A name with nothing after it has no parameters. After a trailing space the loop still runs
    // once and adds a parameter from an empty piece; a trailing comma adds one in the same way.
    if (nameEnd < length) {
        uint32_t start = nameEnd + 1;
        uint32_t position = start;
        for (;;) {
            while (position < length && KvStringGetCharAtIndex(text, position) != ',') {
                if (KvStringGetCharAtIndex(text, position) == '"') {
                    // An unclosed quote runs to the end of the text, so commas after it do not
                    // split. The test after the inner loop then keeps position from passing the
                    // length.
                    position += 1;
                    while (position < length && KvStringGetCharAtIndex(text, position) != '"')
                        position += 1;
                }
                if (position < length)
                    position += 1;
            }
            KvAutoValue value;
            if (!EvaluatePiece(context, text, KvIndexRange{start, position - start}, value.OutRef()) ||
                !AppendParameter(tail, value))
                return false;
            if (position >= length)
                break;
            position += 1;
            start = position;
        }
    }
    r_name = name.Take();
    r_parameters = parameters.list;
    // Ownership has passed to the caller; without this the local object would free the list on
    // return.
    parameters.list = nullptr;
    return true;
}

// Splitting comes before the context switch, so the parameters are evaluated in the sender's
// context and not in the target's.
void KvEngineSendOrCall(KvExecutionContext &context, KvStringRef text, KvObject *target, bool changeContext) {
    KvObject *object = TargetOrSelf(context, target);
    KvAutoName name;
    ParameterList parameters;
    if (!KvEngineSplitMessage(context, text, name.OutRef(), parameters.list)) {
        context.throwError(kKvExecErrorSend);
        return;
    }
    if (object == nullptr) {
        context.throwError(kKvExecErrorSendTarget);
        return;
    }
    KvEngineStatus status;
    {
        MessagesUnlocked unlocked;
        KvExecutionContextStackEntry entry(context);
        // The handler may delete the object, and this handle tells. An unhandled message is then
        // dropped without an error, as no object is left to run it as a statement.
        KvAutoObjectHandle alive(object);
        status = KvObject::message(object, name, parameters.list, changeContext, true, false);
        if (status == kKvEngineStatusNotHandled && alive.isValid()) {
            // A private handler is an error here and not a case for the fallback, which would run
            // the same words as a statement inside the object itself.
            if (HasPrivateCommandHandler(object, name)) {
                context.throwError(kKvExecErrorSend, name);
                return;
            }
            KvAutoString line;
            if (!CommandLine(context, name, parameters.list, line.OutRef()) || object->domess(line, nullptr, false) != 1)
                context.status = kKvEngineStatusError;
            return;
        }
    }
    // Thrown after the block, when the context entry and the lifted lock are already undone.
    if (status == kKvEngineStatusError)
        context.throwError(kKvExecErrorSend, name);
}

void KvEngineExecSend(KvExecutionContext &context, KvStringRef text, KvObject *target) {
    KvEngineSendOrCall(context, text, target, true);
}

void KvEngineExecCall(KvExecutionContext &context, KvStringRef text, KvObject *target) {
    KvEngineSendOrCall(context, text, target, false);
}

void KvEngineExecSendScript(KvExecutionContext &context, KvStringRef text, KvObject *target) {
    KvObject *object = TargetOrSelf(context, target);
    if (object == nullptr) {
        context.throwError(kKvExecErrorSendTarget);
        return;
    }
    MessagesUnlocked unlocked;
    KvExecutionContextStackEntry entry(context);
    if (object->domess(text, nullptr, false) != 1)
        context.status = kKvEngineStatusError;
}

void KvEngineExecSendInTime(KvExecutionContext &context, KvStringRef text, KvObject *target, double time,
                            uint32_t unit) {
    KvObject *object = TargetOrSelf(context, target);
    KvAutoName name;
    // A plain pointer and not a ParameterList, because the queued message outlives this call. The
    // returns before sendInTime therefore free the list themselves; after a failed split there is
    // none.
    KvMessageParameter *parameters = nullptr;
    if (!KvEngineSplitMessage(context, text, name.OutRef(), parameters)) {
        context.throwError(kKvExecErrorSend);
        return;
    }
    if (object == nullptr) {
        KvMessageParameterListFree(parameters);
        context.throwError(kKvExecErrorSendTarget);
        return;
    }
    if (g_screen == nullptr) {
        KvMessageParameterListFree(parameters);
        context.throwError(kKvExecErrorTooManyPending, name);
        return;
    }
    // The delay counts from now on the screen's clock: at a current time of 100, 1500 milliseconds
    // are due at 101.5.
    double due = g_screen->currentTime() + KvEngineTimeToSeconds(time, unit);
    if (!g_screen->sendInTime(object, name, due, parameters))
        context.throwError(kKvExecErrorTooManyPending, name);
}

uint32_t KvEngineDispatchMessage(KvExecutionContext &context, uint32_t kind, KvNameRef name, KvObject *target,
                                 KvMessageParameter *parameters) {
    // Looked at before anything is sent, so a script that dispatches in a loop can be stopped.
    if (g_screen != nullptr && g_screen->getAbortKey()) {
        context.throwError(kKvExecErrorAbortKey);
        return kKvEngineStatusError;
    }
    KvObject *object = TargetOrSelf(context, target);
    if (object == nullptr) {
        context.throwError(kKvExecErrorDispatchTarget);
        return kKvEngineStatusError;
    }
    KvEngineStatus status;
    {
        MessagesUnlocked unlocked;
        KvExecutionContextStackEntry entry(context);
        status = KvObject::dispatch(object, kind, name, parameters);
    }
    if (status == kKvEngineStatusError)
        context.throwError(kKvExecErrorDispatchFailed, name);
    return status;
}

void KvEngineExecDispatch(KvExecutionContext &context, uint32_t kind, KvNameRef name, KvObject *target,
                          KvMessageParameter *parameters) {
    uint32_t status = KvEngineDispatchMessage(context, kind, name, target, parameters);
    // Leaves before the store, so "it" keeps its old value after an error.
    if (status == kKvEngineStatusError)
        return;
    const char *outcome = "";
    if (status == kKvEngineStatusNormal || status == kKvEngineStatusExitHandler)
        outcome = "handled";
    else if (status == kKvEngineStatusPass)
        outcome = "passed";
    else if (status == kKvEngineStatusNotHandled || status == kKvEngineStatusNoSuchHandler)
        outcome = "unhandled";
    KvAutoString text;
    if (!KvStringCreateWithCString(outcome, text.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    context.storeInIt(text);
}

void KvEngineExecDo(KvExecutionContext &context, KvStringRef text, uint16_t line, uint16_t column) {
    context.line = line;
    context.column = column;
    KvExecutionContextStackEntry entry(context);
    context.executeText(text, line, column);
}

void KvEngineExecDoInCaller(KvExecutionContext &context, KvStringRef text, uint16_t line, uint16_t column) {
    context.line = line;
    context.column = column;
    KvExecutionContextStackEntry entry(context);
    // With this context on the stack, depth - 1 is its own index and depth - 2 the caller's: at a
    // depth of 5 the caller is entry 3. Below 2 there is no such entry.
    if (g_executionContextStackDepth < 2) {
        context.throwError(kKvExecErrorNoCaller);
        return;
    }
    KvExecutionContext &caller = *g_executionContextStack[g_executionContextStackDepth - 2];
    // The caller is suspended in its own call: a failure belongs to this
    // statement, and the caller's status is left for its call to set.
    uint32_t callerStatus = caller.status;
    // An older error left in place would look like a failure of this text in the test below.
    caller.status = kKvEngineStatusNormal;
    caller.executeText(text, line, column);
    if (caller.status == kKvEngineStatusError)
        context.status = kKvEngineStatusError;
    caller.status = callerStatus;
}

void KvEngineExecInclude(KvExecutionContext &context, KvStringRef, bool isRequire) {
    context.throwError(isRequire ? kKvExecErrorRequire : kKvExecErrorInclude);
}

void KvEngineExecQuit(KvExecutionContext &, int32_t exitCode) {
    if (!KvEngineRequestQuit(exitCode))
        return;
    // A debugger waiting for its traceReturn stops, and nothing is traced
    // while the handlers unwind.
    KvObjectHandleClear(g_traceStack);
    KvHandlerRunHooksUpdate();
    g_traceAbort = true;
    g_traceReturn = true;
}

void KvEngineExecCancelMessage(KvExecutionContext &, uint32_t id) {
    if (id != 0 && g_screen != nullptr)
        g_screen->cancelMessageById(id);
}

void KvEngineExecWaitFor(KvExecutionContext &context, double time, uint32_t unit, bool withMessages) {
    KvAudioCheckCurrentClip();
    // Here time and withMessages are ignored: messages are dispatched and g_waitCap is the limit.
    // With a unit, by contrast, an event does not end the wait early.
    if (unit == 0) {
        if (WaitAborted(g_waitCap, true, true))
            context.throwError(kKvExecErrorWaitAborted);
        return;
    }
    if (WaitAborted(KvEngineTimeToSeconds(time, unit), withMessages, false))
        context.throwError(kKvExecErrorWaitAborted);
}

void KvEngineExecWaitUntil(KvExecutionContext &context, KvExpressionNode *condition, bool withMessages) {
    WaitOnCondition(context, condition, withMessages, true);
}

void KvEngineExecWaitWhile(KvExecutionContext &context, KvExpressionNode *condition, bool withMessages) {
    WaitOnCondition(context, condition, withMessages, false);
}

// A script that does not parse is turned away before the list is touched. Otherwise the object's
// older entries are marked first and a fresh one becomes the head, so inserting again moves the
// object to the front instead of giving it a second live entry.
void KvEngineExecInsertScript(KvExecutionContext &context, KvObject *object, bool front) {
    if (!object->parseScript(false, false)) {
        context.throwError(kKvExecErrorInsertScript);
        return;
    }
    KvScriptListEntry *&list = ScriptList(front);
    MarkEntries(list, object);
    KvScriptListEntry *entry = new (std::nothrow) KvScriptListEntry(object);
    if (entry == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (list != nullptr)
        list->InsertBefore(entry);
    list = entry;
    KvMessageRoutesChanged();
}

void KvEngineExecRemoveScript(KvExecutionContext &, KvObject *object, bool front) {
    MarkEntries(ScriptList(front), object);
}

void KvEngineExecRemoveAllScripts(KvExecutionContext &, bool front) {
    MarkEntries(ScriptList(front), nullptr);
}

void KvEngineExecStartUsingStack(KvExecutionContext &context, KvObject *stack) {
    KvStacksInUseRemove(stack);
    void *grown = nullptr;
    // The count stops at 65535, and the new block goes to a separate pointer so that the old array
    // is not lost when the reallocation fails.
    if (g_stacksInUseCount == UINT16_MAX ||
        !KvMemoryReallocate(g_stacksInUse, (g_stacksInUseCount + 1u) * sizeof(KvObject *), &grown)) {
        context.status = kKvEngineStatusError;
        return;
    }
    g_stacksInUse = static_cast<KvObject **>(grown);
    g_stacksInUse[g_stacksInUseCount++] = stack;
    // Sent once the stack is in the list, so its handler already runs with the stack in use.
    if (SendNamed(stack, "libraryStack") == kKvEngineStatusError)
        context.status = kKvEngineStatusError;
}

void KvEngineExecStartUsingStackByName(KvExecutionContext &context, KvStringRef name) {
    KvObject *stack = FindStackByName(name);
    if (stack == nullptr) {
        context.throwError(kKvExecErrorStartUsing);
        return;
    }
    if (!stack->parseScript(false, false)) {
        context.throwError(kKvExecErrorStackScript);
        return;
    }
    KvEngineExecStartUsingStack(context, stack);
}

// The message goes out after the removal, even when the stack was not in the list, and its status
// is ignored.
void KvEngineExecStopUsingStack(KvExecutionContext &, KvObject *stack) {
    KvStacksInUseRemove(stack);
    SendNamed(stack, "releaseStack");
}

void KvEngineExecStopUsingStackByName(KvExecutionContext &context, KvStringRef name) {
    KvObject *stack = FindStackByName(name);
    if (stack == nullptr) {
        context.throwError(kKvExecErrorStartUsing);
        return;
    }
    KvEngineExecStopUsingStack(context, stack);
}

// Handlers reached by send, call or dispatch start unlocked and the old value returns after them,
// so a lock set inside such a handler ends with that delivery.
void KvEngineExecLockMessages(KvExecutionContext &) {
    g_lockMessages = true;
}

void KvEngineExecUnlockMessages(KvExecutionContext &) {
    g_lockMessages = false;
}

// A second lock replaces the object set by the first.
void KvEngineExecLockErrorDialogs(KvExecutionContext &context) {
    g_lockErrorDialogs = true;
    KvObjectHandleAssign(g_errorDialogObject, context.object);
}

void KvEngineExecUnlockErrorDialogs(KvExecutionContext &) {
    g_lockErrorDialogs = false;
}
