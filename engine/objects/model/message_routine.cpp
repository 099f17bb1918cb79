/*
 * Delivers a message to an object: the front scripts get it first, then the object with its
 * behaviours, then its owners one after another. KvObject::message and dispatch put the default
 * stack, the message target and the dynamic path in place, run the front scripts and call
 * handleMessage, which runs one object's scripts through executeHandler and climbs through
 * travelOn. Each step gives a status; only pass and not handled let the message travel further.
 * The routines share engine globals, so what a call changes is saved before and put back after it.
 * An uncaught error leaves its object in g_errorObject, from where sendErrorDialog turns it into a
 * queued message.
 */
#include "engine/objects/model/message_routine.h"

#include <cstdio>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/object_services.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/handler_run.h"
#include "engine/objects/model/message_route.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/objects/model/script_settings.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorObjectLine = 1,
    kErrorHandlerFailed = 353,
};

constexpr double kAbortCheckSeconds = 0.5;

// The two outcomes that send a message on to the next stage; any other status, normal and error
// among them, ends its travel.
bool TravelsOn(KvEngineStatus status) { return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled; }

// Once a stage passed, a later "not handled" still reports the pass.
KvEngineStatus Combine(KvEngineStatus earlier, KvEngineStatus later) {
    // Pass then not handled gives pass, pass then normal gives normal, and not handled then pass
    // gives pass: apart from the first case the later status wins.
    return earlier == kKvEngineStatusPass && later == kKvEngineStatusNotHandled ? kKvEngineStatusPass : later;
}

std::string Utf8(KvStringRef string) {
    char *bytes = nullptr;
    // A null string and a failed conversion both give an empty text, so callers can append the
    // result without a test.
    if (string == nullptr || !KvStringConvertToUTF8String(string, bytes))
        return std::string();
    std::string text(bytes);
    KvMemoryDeallocate(bytes);
    return text;
}

// Holds a retained handle and releases it with the scope.
struct SavedHandle {
    // The handle is retained because the global it came from is reassigned while this copy waits.
    // A null handle is kept as null, and get gives none once the saved object was deleted.
    explicit SavedHandle(KvObjectHandle *handle) : handle(handle != nullptr ? handle->retain() : nullptr) {}
    ~SavedHandle() { KvObjectHandleClear(handle); }
    SavedHandle(const SavedHandle &) = delete;
    SavedHandle &operator=(const SavedHandle &) = delete;
    KvObject *get() const { return KvObjectHandleGet(handle); }
    KvObjectHandle *handle;
};

// The parameter list lives only for this call: message does not free it, so it is freed here
// whatever the status.
KvEngineStatus SendValues(KvObject *object, KvNameRef name, const KvValueRef *values, uint32_t count) {
    KvMessageParameter *parameters = KvMessageParameterListMake(values, count);
    // A null list is also the normal result for no values, so it means failure only when there
    // were values to hold.
    if (parameters == nullptr && count > 0)
        return kKvEngineStatusError;
    // The flags change the default stack and target, leave error reporting to message itself, and
    // do not lift the check for disabled objects.
    KvEngineStatus status = KvObject::message(object, name, parameters, true, false, false);
    KvMessageParameterListFree(parameters);
    return status;
}

KvEngineStatus SendIntegers(KvObject *object, KvNameRef name, const int32_t *integers, uint32_t count) {
    // Room for four numbers, so count must not exceed 4. The array owns the numbers until the send
    // has ended; values only points at them.
    KvAuto<KvNumberRef> numbers[4];
    KvValueRef values[4];
    for (uint32_t i = 0; i < count; i++) {
        // A number that cannot be made ends the call with an error before any script runs.
        if (!KvNumberCreateWithInteger(integers[i], numbers[i].OutRef()))
            return kKvEngineStatusError;
        values[i] = numbers[i].Get();
    }
    return SendValues(object, name, values, count);
}

// The message and its parameters as a command line: "name p1,p2".
bool CommandText(KvNameRef name, KvMessageParameter *parameters, KvStringRef &r_text) {
    // The text is the bare name when there are no parameters. Otherwise the values are joined by
    // commas behind a space: name "foo" with 1 and 2 gives "foo 1,2", and a null value leaves its
    // place empty, as in "foo 1,,3".
    if (parameters == nullptr)
        return KvStringCopy(KvNameGetString(name), r_text);
    KvAutoString joined;
    if (!KvStringCreateMutable(0, joined.OutRef()))
        return false;
    for (KvMessageParameter *p = parameters; p != nullptr; p = p->next)
        if (!KvStringAppendFormat(joined, p == parameters ? "%@" : ",%@",
                                  p->value != nullptr ? p->value : kKvEmptyString))
            return false;
    return KvStringFormat(r_text, "%@ %@", name, joined.Get());
}

} // namespace

KvMessageParameter *KvMessageParameterListMake(const KvValueRef *values, uint32_t count) {
    KvMessageParameter *first = nullptr;
    // Points at the pointer the next parameter is to be stored in, first the head and then each
    // next field, which keeps the values in order without a special case for the first.
    KvMessageParameter **link = &first;
    for (uint32_t i = 0; i < count; i++) {
        KvMessageParameter *parameter = KvMessageParameterCreate(values[i]);
        if (parameter == nullptr) {
            KvMessageParameterListFree(first);
            return nullptr;
        }
        *link = parameter;
        link = &parameter->next;
    }
    return first;
}

static std::string ErrorLine(const char *what, KvObject *object, uint16_t line, uint16_t column) {
    KvAutoString name;
    object->formatNameProperty(kKvNameCodeName, name.OutRef());
    // Large enough for the fixed part: with the word "execution" and two five-digit numbers it
    // comes to 56 characters. The path and the name can have any length, so they are joined
    // outside the buffer.
    char position[96];
    snprintf(position, sizeof position, ": Script %s error at line %d, column %d in ", what, int(line), int(column));
    return Utf8(g_enginePath) + position + Utf8(name);
}

std::string KvMessageUncaughtErrorLine(KvObject *object) {
    // Both stay 0 when there is no list of execution errors to ask.
    uint16_t line = 0;
    uint16_t column = 0;
    if (g_executionErrors != nullptr)
        g_executionErrors->getPosition(line, column);
    return ErrorLine("execution", object, line, column);
}

std::string KvMessageScriptParseErrorLine(KvObject *object, uint16_t line, uint16_t column) {
    return ErrorLine("parsing", object, line, column);
}

// With changeDefault the object's stack becomes the default stack and the object the target. With
// send the caller takes care of errors and the engine result is left in place. Either send or
// force gets the message to a disabled object.
KvEngineStatus KvObject::message(KvObject *object, KvNameRef name, KvMessageParameter *parameters,
                                 bool changeDefault, bool send, bool force) {
    KvObject *stack = object->getStack();
    // These returns come before any global is changed, so there is nothing to put back. An object
    // without an owner gets no messages at all.
    if (g_lockMessages || g_abortRequested || object->getStateFlag(kKvObjectStateMessagesBlocked) ||
        object->getOwner() == nullptr)
        return kKvEngineStatusNotHandled;
    // A disabled object is deaf only under the browse tool; with another tool it still gets its
    // messages.
    if (object->isDisabled() && object->getEffectiveTool() == kKvToolBrowse && !send && !force)
        return kKvEngineStatusNotHandled;

    // An error reported by an earlier message is over: a new outermost
    // message starts with an empty list, so neither its catch variables nor
    // its error line show the old one.
    static uint32_t s_messageDepth = 0;
    if (s_messageDepth == 0 && g_executionErrors != nullptr)
        g_executionErrors->clear();
    // Lowers the depth on each way out, the early error return included; a depth left too high
    // would keep old errors from being cleared.
    struct DepthScope {
        DepthScope() { s_messageDepth++; }
        ~DepthScope() { s_messageDepth--; }
    } depthScope;

    // Null when nothing was lent, as in a message to this object nested in another one that
    // already lent the frame; restoreDeletionFrame then does nothing and the outer call keeps its
    // loan.
    KvDeletionFrame *lentFrame = object->lendDeletionFrame();
    SavedHandle savedDefault(g_defaultStack);
    KvMessageTargetState savedTarget = {nullptr, 0};
    if (changeDefault) {
        KvObjectHandleAssign(g_defaultStack, stack);
        savedTarget = KvMessageTargetSet(object, 0);
    } else {
        // The target is not changed here, but it is retained in the same form, so that the one
        // restore further down serves both branches.
        savedTarget = {g_messageTarget != nullptr ? g_messageTarget->retain() : nullptr, g_messageTargetPart};
    }
    bool savedDynamicPath = g_dynamicPath;
    // A message takes the static path even when it is sent from a dispatch that had the dynamic
    // path on; the caller's setting comes back at the end.
    KvDynamicPathSet(false);

    KvEngineStatus status;
    // While the abort key is down no script runs. The call counts as an error of this object and
    // goes through the same restores and reporting as a script error.
    if (g_screen != nullptr && g_screen->getAbortKey()) {
        KvObjectHandleAssign(g_errorObject, object);
        status = kKvEngineStatusError;
    } else {
        // The front scripts may delete the object, so it is watched by handle before it is used
        // again.
        KvAutoObjectHandle alive(object);
        if (g_systemInterface != nullptr)
            g_systemInterface->setAlarm(kAbortCheckSeconds);
        g_debugContextIndex = kKvNoDebugContext;
        status = KvFrontScriptsHandle(kKvHandlerKindMessage, name, parameters);
        // The window a debugger holds gets nothing but the front scripts.
        bool suspended = g_debugWindow != 0 && stack != nullptr && g_objectServices != nullptr &&
                         g_objectServices->getStackWindow(stack) == g_debugWindow;
        // A front script that handled the message ends it here; the object sees it only after a
        // pass or when no front script took it.
        if (TravelsOn(status) && !suspended) {
            if (!alive.isValid())
                status = kKvEngineStatusNormal;
            else
                status = Combine(status, object->handleMessage(kKvHandlerKindMessage, name, parameters, object));
        }
    }

    // Read after the scripts ran, since they may have set another default stack.
    KvObject *current = KvObjectHandleGet(g_defaultStack);
    KvObject *previous = savedDefault.get();
    // With default stack A and an object in stack B, B is the default during the message. If a
    // script then sets C, a send leaves C in place, while other messages go back to A. A stack A
    // deleted meanwhile is not put back.
    bool keepChange = send && changeDefault && current != stack;
    if (previous != nullptr && previous != current && !keepChange)
        KvObjectHandleAssign(g_defaultStack, previous);
    // These restores must stand before the error branch, which returns early.
    KvMessageTargetRestore(savedTarget);
    KvDynamicPathSet(savedDynamicPath);
    object->restoreDeletionFrame(lentFrame);

    // An error is reported here only when no try block and no suppression is active. Without a
    // user interface it is printed; otherwise the dialog is sent, except for a send, whose caller
    // does that itself, as deliverTimerMessage does. The returned status is an error in each case.
    if (status == kKvEngineStatusError && g_errorSuppressCount == 0 && g_tryDepth == 0) {
        if (g_noUi)
            fprintf(stderr, "%s\n", KvMessageUncaughtErrorLine(object).c_str());
        else if (!send)
            object->sendErrorDialog();
        return kKvEngineStatusError;
    }
    // A send keeps the engine result so that its caller can read it.
    if (!send)
        KvEngineResultClear();
    return status;
}

// This form and the ones for more values put their arguments in a local array, which only has to
// last until SendValues returns.
KvEngineStatus KvObject::messageWithValue(KvObject *object, KvNameRef name, KvValueRef value) {
    return SendValues(object, name, &value, 1);
}

KvEngineStatus KvObject::messageWithValues2(KvObject *object, KvNameRef name, KvValueRef first, KvValueRef second) {
    KvValueRef values[] = {first, second};
    return SendValues(object, name, values, 2);
}

KvEngineStatus KvObject::messageWithValues3(KvObject *object, KvNameRef name, KvValueRef first, KvValueRef second,
                                            KvValueRef third) {
    KvValueRef values[] = {first, second, third};
    return SendValues(object, name, values, 3);
}

KvEngineStatus KvObject::messageWithValues4(KvObject *object, KvNameRef name, KvValueRef first, KvValueRef second,
                                            KvValueRef third, KvValueRef fourth) {
    KvValueRef values[] = {first, second, third, fourth};
    return SendValues(object, name, values, 4);
}

// The integer forms turn their arguments into number values first, so they can also fail before
// anything is sent.
KvEngineStatus KvObject::messageWithInteger(KvObject *object, KvNameRef name, int32_t first) {
    return SendIntegers(object, name, &first, 1);
}

KvEngineStatus KvObject::messageWithIntegers2(KvObject *object, KvNameRef name, int32_t first, int32_t second) {
    int32_t integers[] = {first, second};
    return SendIntegers(object, name, integers, 2);
}

KvEngineStatus KvObject::messageWithIntegers3(KvObject *object, KvNameRef name, int32_t first, int32_t second,
                                              int32_t third) {
    int32_t integers[] = {first, second, third};
    return SendIntegers(object, name, integers, 3);
}

KvEngineStatus KvObject::messageWithIntegers4(KvObject *object, KvNameRef name, int32_t first, int32_t second,
                                              int32_t third, int32_t fourth) {
    int32_t integers[] = {first, second, third, fourth};
    return SendIntegers(object, name, integers, 4);
}

// Spares the cost of a message when neither the object nor its behaviours have a handler in the
// mask. Front scripts and owners are not asked, so a handler found only there does not cause a
// send; the result is then normal, not "not handled".
KvEngineStatus KvObject::conditionalMessage(KvObject *object, uint8_t mask, KvNameRef name) {
    // The script is parsed before its handler flags are read, because the flags describe the
    // parsed handlers.
    bool handles = object->parseScript(true, false) && (object->getHandlerFlags() & mask) != 0;
    for (KvParentScriptUse *use = object->getParentScriptUse(); !handles && use != nullptr;
         use = use->getSuperUse()) {
        KvObject *behaviour = use->getParent()->getObject();
        if (behaviour == nullptr)
            break;
        handles = behaviour->parseScript(true, false) && (behaviour->getHandlerFlags() & mask) != 0;
    }
    if (!handles)
        return kKvEngineStatusNormal;
    return KvObject::message(object, name, nullptr, true, false, false);
}

// Unlike message, this has no checks for locked messages, disabled objects or the abort key, and
// it reports no error; the caller gets the bare status.
KvEngineStatus KvObject::dispatch(KvObject *object, uint32_t kind, KvNameRef name, KvMessageParameter *parameters) {
    SavedHandle savedDefault(g_defaultStack);
    KvObject *stack = object->getStack();
    KvObjectHandleAssign(g_defaultStack, stack);
    KvMessageTargetState savedTarget = KvMessageTargetSet(object, 0);
    KvEngineStatus status = KvFrontScriptsHandle(kind, name, parameters);
    bool savedDynamicPath = g_dynamicPath;
    // Set after the front scripts, which still run with the caller's path. The dynamic path is on
    // for the object only while a dynamic card exists.
    KvDynamicPathSet(KvObjectHandleGet(g_dynamicCard) != nullptr);
    if (TravelsOn(status)) {
        // The target was set to the object above, so a target that now reads as none means a front
        // script deleted it and the object must not be called.
        if (KvObjectHandleGet(g_messageTarget) == nullptr)
            status = kKvEngineStatusNormal;
        else
            status = Combine(status, object->handleMessage(kind, name, parameters, object));
    }
    // The former default stack returns only if the scripts left the object's stack in place; a
    // default stack set by a script stays.
    if (KvObjectHandleGet(g_defaultStack) == stack && savedDefault.get() != nullptr)
        KvObjectHandleAssign(g_defaultStack, savedDefault.get());
    KvMessageTargetRestore(savedTarget);
    KvDynamicPathSet(savedDynamicPath);
    return status;
}

// With a null passing object only this object and its behaviours are tried. Otherwise an
// unfinished message climbs: for a button on a card, the button passes, the card is called with
// the button as passing, and the results are combined on the way back.
KvEngineStatus KvObject::handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                       KvObject *passing) {
    KvEngineStatus status = executeHandler(kind, name, parameters);
    if (passing != nullptr && TravelsOn(status))
        status = travelOn(kind, name, parameters, passing, status);
    if (status != kKvEngineStatusError)
        return status;
    // The object where the error arose records itself first; the owners it climbed through find
    // the field taken and leave it.
    if (KvObjectHandleGet(g_errorObject) == nullptr)
        KvObjectHandleAssign(g_errorObject, this);
    return kKvEngineStatusError;
}

bool KvObject::takesMessagesOwnScriptFirst() {
    return true;
}

// Without an owner the status comes back unchanged. This object goes along as the passing one,
// which makes the owner send the message on in turn.
KvEngineStatus KvObject::travelOn(uint32_t kind, KvNameRef name, KvMessageParameter *parameters, KvObject *,
                                  KvEngineStatus status) {
    KvObject *owner = getOwner();
    return owner != nullptr ? Combine(status, owner->handleMessage(kind, name, parameters, this)) : status;
}

// The error has no position, so line and column are 0. The object replaces an error object
// recorded earlier.
KvEngineStatus KvHandlerRunRefused(KvObject *object) {
    g_executionErrors->add(kKvScriptErrorRecursionLimit, 0, 0);
    KvObjectHandleAssign(g_errorObject, object);
    return kKvEngineStatusError;
}

KvEngineStatus KvHandlerRunTraced(KvExecutionContext &context, KvScriptHandler *handler,
                                  KvMessageParameter *parameters) {
    g_traceEnabled = true;
    KvEngineStatus status = handler->run(context, parameters);
    // Sent before tracing goes off, while the context of the finished run still exists.
    KvDebuggerSendTraceDone(context);
    g_traceEnabled = false;
    return status;
}

KvEngineStatus KvHandlerRunHooked(KvObject *object, KvObject *holder, KvScriptHandler *handler,
                                  KvMessageParameter *parameters, KvParentScriptUse *use) {
    return KvHandlerRun(object, holder, handler, parameters, use);
}

void KvHandlerRunFailed(KvObject *holder) {
    // Adds the holder's long id to the error list, so that the report can tell whose script
    // failed. Nothing is added if the name cannot be formed.
    KvAutoString longId;
    if (holder->formatNameProperty(kKvNameCodeLongId, longId.OutRef()))
        g_executionErrors->addValue(kErrorHandlerFailed, 0, 0, longId);
}

// What handleMessage and executeHandler do for a handler of the object's own
// script when there are no behaviours, without finding it twice.
bool KvObject::handleInOwnScript(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                 KvEngineStatus &r_status) {
    // A false result leaves r_status untouched and means that no handler was run.
    if (!routesOwnScriptFirst())
        return false;
    KvScriptHandler *handler = findOwnPublicHandler(kind, name);
    if (handler == nullptr)
        return false;
    r_status = runOwnScriptHandler(handler, kind, name, parameters);
    return true;
}

KvEngineStatus KvObject::endOwnScriptRun(KvEngineStatus status, bool targetExisted, uint32_t kind, KvNameRef name,
                                         KvMessageParameter *parameters) {
    // A target deleted during the run turns a pass into normal, so the owners are not visited for
    // an object that is gone. targetExisted tells this from a run that began without a target.
    if (status != kKvEngineStatusError && targetExisted && KvObjectHandleGet(g_messageTarget) == nullptr)
        status = kKvEngineStatusNormal;
    if (status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled)
        status = travelOn(kind, name, parameters, this, status);
    if (status == kKvEngineStatusError && KvObjectHandleGet(g_errorObject) == nullptr)
        KvObjectHandleAssign(g_errorObject, this);
    return status;
}

// The handler found belongs to the parsed script and is valid only as long as that is kept. A
// private handler counts as not found.
KvScriptHandler *KvObject::findOwnPublicHandler(uint32_t kind, KvNameRef name) {
    // A parsed script leaves parseScript nothing to do.
    if (m_handlers == nullptr || (m_handlerFlags & kKvHandlerFlagParseFailed) != 0 || getOwner() == nullptr ||
        KvStringIsEmpty(m_script))
        parseScript(true, false);
    KvScriptHandler *handler = nullptr;
    if (m_handlers == nullptr || KvParsedScriptFindHandler(m_handlers, kind, name, handler) != kKvEngineStatusNormal ||
        handler->isPrivate())
        return nullptr;
    return handler;
}

// The order is: before handlers of the behaviours, the object's own handler, the behaviours'
// handlers of the same kind, after handlers. Before and after are tried only for messages, and an
// error at one step skips the rest.
KvEngineStatus KvObject::executeHandler(uint32_t kind, KvNameRef name, KvMessageParameter *parameters) {
    bool targetExisted = KvObjectHandleGet(g_messageTarget) != nullptr;
    KvAutoObjectHandle self(this);
    // While the count is above 0 canDelete refuses the object and close keeps its handlers, so the
    // running script is not freed. The guard lowers it on every return.
    m_busyCount += 1;
    struct BusyRelease {
        KvObject *object;
        ~BusyRelease() { object->addBusy(-1); }
    } busy{this};

    parseScript(true, false);
    // Read once: if a handler takes the behaviour away, the later calls find an empty chain and
    // give not handled.
    bool behaviours = m_parentScript != nullptr;
    if (kind == kKvHandlerKindMessage && behaviours &&
        runParentScripts(kKvHandlerKindBefore, name, parameters) == kKvEngineStatusError)
        return kKvEngineStatusError;

    KvEngineStatus result = kKvEngineStatusNotHandled;
    KvScriptHandler *handler = nullptr;
    if (m_handlers != nullptr &&
        KvParsedScriptFindHandler(m_handlers, kind, name, handler) == kKvEngineStatusNormal && !handler->isPrivate()) {
        result = runHandler(handler, parameters);
        if (result == kKvEngineStatusError)
            return kKvEngineStatusError;
    }
    // A behaviour gets the message only when the object's own handler passed it or there was none.
    // If the object passed and no behaviour has a handler, the result stays pass.
    if (behaviours && TravelsOn(result)) {
        KvEngineStatus inherited = runParentScripts(kind, name, parameters);
        if (inherited == kKvEngineStatusError)
            return kKvEngineStatusError;
        result = Combine(result, inherited);
    }
    // The after handlers run even when the message was handled, and apart from an error their
    // status does not replace the result.
    KvEngineStatus after = kKvEngineStatusNotHandled;
    if (kind == kKvHandlerKindMessage && behaviours) {
        after = runParentScripts(kKvHandlerKindAfter, name, parameters);
        if (after == kKvEngineStatusError)
            return kKvEngineStatusError;
    }
    // Normal keeps handleMessage from climbing to the owners once the target was deleted by one of
    // the handlers.
    if (TravelsOn(after) && targetExisted && KvObjectHandleGet(g_messageTarget) == nullptr)
        result = kKvEngineStatusNormal;
    return result;
}

// Goes along the chain of behaviours, passing over those without a public handler. It stops at the
// first status that is neither pass nor not handled and gives the status of the last handler run.
KvEngineStatus KvObject::runParentScripts(uint32_t kind, KvNameRef name, KvMessageParameter *parameters) {
    KvEngineStatus result = kKvEngineStatusNotHandled;
    for (KvParentScriptUse *use = m_parentScript; use != nullptr; use = use->getSuperUse()) {
        KvObject *behaviour = use->getParent()->getObject();
        // A behaviour that is not resolved ends the chain; those behind it are not tried.
        if (behaviour == nullptr)
            break;
        behaviour->parseScript(true, false);
        KvScriptHandler *handler = nullptr;
        if (behaviour->m_handlers == nullptr ||
            KvParsedScriptFindHandler(behaviour->m_handlers, kind, name, handler) != kKvEngineStatusNormal ||
            handler->isPrivate())
            continue;
        result = runParentScriptHandler(handler, parameters, use);
        if (!TravelsOn(result))
            break;
    }
    return result;
}


KvEngineStatus KvObject::runHandler(KvScriptHandler *handler, KvMessageParameter *parameters) {
    return KvHandlerRun(this, this, handler, parameters, nullptr);
}

KvEngineStatus KvObject::runParentScriptHandler(KvScriptHandler *handler, KvMessageParameter *parameters,
                                                KvParentScriptUse *use) {
    // The behaviour holds the script while this object is the one it runs for. runParentScripts
    // calls this only for a resolved behaviour; the object itself stands in otherwise.
    KvObject *behaviour = use->getParent()->getObject();
    return KvHandlerRun(this, behaviour != nullptr ? behaviour : this, handler, parameters, use);
}

// Takes over the parameters and frees them on both paths. The idle message is treated apart, since
// it has to set its own next timer.
void KvObject::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (KvNameIsEqualToCaseless(name, g_idleName)) {
        // Idle goes only to an open object with an idle handler under the browse tool. When this
        // fails or the handler ends in an error, no new timer is added here and the repetition
        // stops.
        if (m_openCount > 0 && (m_handlerFlags & kKvHandlerFlagIdle) != 0 && getEffectiveTool() == kKvToolBrowse) {
            KvEngineStatus status = KvObject::message(this, name, parameters, true, true, false);
            if (status != kKvEngineStatusError && g_screen != nullptr)
                g_screen->addTimer(this, g_idleName, g_idleRate);
            else if (status == kKvEngineStatusError)
                sendErrorDialog();
        }
        KvMessageParameterListFree(parameters);
        return;
    }
    // What the message runs must not take a handler it interrupted (one
    // waiting with messages) for its caller.
    KvScriptHandler placeholder(kKvHandlerKindMessage, false);
    KvExecutionContext placeholderContext{};
    KvExecutionContextInit(placeholderContext, this, nullptr, &placeholder);
    KvExecutionContextStackEntry placeholderEntry(placeholderContext);
    // Cleared before the send, so that the test afterwards sees only a pass made during this
    // message.
    g_handlerPassed = false;
    KvAutoObjectHandle alive(this);
    KvEngineStatus status = KvObject::message(this, name, parameters, true, true, false);
    // A message nobody took is run as a command line instead, for example "foo 1,2". A private
    // handler of that name in the object prevents this, and a deleted object gets neither this nor
    // the error dialog.
    if (alive.isValid() && status == kKvEngineStatusNotHandled && !g_handlerPassed) {
        KvAutoString text;
        KvScriptHandler *own = findHandler(kKvHandlerKindMessage, name);
        if ((own == nullptr || !own->isPrivate()) && CommandText(name, parameters, text.OutRef()))
            domess(text, nullptr, true);
    } else if (alive.isValid() && status == kKvEngineStatusError && !KvNameIsEqualToCaseless(name, g_errorDialogName)) {
        // The send left the report to this call. An error in the error dialog message itself is
        // not reported, as that would queue the same message again and again.
        sendErrorDialog();
    }
    KvMessageParameterListFree(parameters);
}

void KvObject::sendErrorDialog() {
    KvObject *errorObject = KvObjectHandleGet(g_errorObject);
    KvAutoString parseText;
    // The parse errors are taken first, with the long id of the error object added, or of this
    // object when none is recorded, and the list is emptied for the next error.
    if (!g_parseErrors->isEmpty()) {
        KvAutoString longId;
        KvObject *source = errorObject != nullptr ? errorObject : this;
        if (source->formatNameProperty(kKvNameCodeLongId, longId.OutRef()))
            g_parseErrors->addValue(kErrorObjectLine, 0, 0, longId);
        g_parseErrors->copyText(parseText.OutRef());
        g_parseErrors->clear();
    }
    if (errorObject == nullptr) {
        KvObjectHandleAssign(g_errorObject, this);
        errorObject = this;
    }
    KvAutoString executionText;
    g_executionErrors->copyText(executionText.OutRef());
    // The object that locked the error dialogs takes them while they stay
    // locked; afterwards the error goes back to where it happened.
    KvObject *recipient = g_lockErrorDialogs ? KvObjectHandleGet(g_errorDialogObject) : nullptr;
    // Dialogs that are not locked, and a locking object that was deleted, both lead back to the
    // object of the error.
    if (recipient == nullptr)
        recipient = errorObject;
    // The message is queued, not run at once; execution errors are its first argument and parse
    // errors its second, empty if there were none. Without a screen the errors are dropped, yet
    // the list and the error object are cleared all the same.
    if (g_screen != nullptr)
        g_screen->addMessageWithArgs(recipient, g_errorDialogName, executionText.Get(),
                               parseText ? parseText.Get() : kKvEmptyString);
    g_executionErrors->clear();
    KvObjectHandleClear(g_errorObject);
}

void KvObject::notifyMessageHandled(uint32_t kind, KvNameRef name, bool handled) {
    // Off while the notice is sent, or the notice would itself be reported as handled or not
    // handled, without end. The hooks are updated after each change because they depend on this
    // flag.
    g_messageNotifications = false;
    KvHandlerRunHooksUpdate();
    KvAutoValue savedResult;
    // The notice goes out as an ordinary message, which clears the engine result; it is kept and
    // set again so that the script observed does not lose it.
    if (KvEngineResultGet() != nullptr)
        savedResult.Retain(KvEngineResultGet());
    KvAutoString kindName;
    if (KvStringCreateWithCString(KvHandlerKindGetName(kind), kindName.OutRef()))
        KvObject::messageWithValues2(this, handled ? g_messageHandledName : g_messageNotHandledName, kindName,
                                     name);
    KvEngineResultSet(savedResult);
    g_messageNotifications = true;
    KvHandlerRunHooksUpdate();
}
