/*
 * Turns an object's script text into parsed handlers on demand, runs one-off pieces of text as
 * temporary scripts, and ties objects to their behaviours. Handler lookups go through parseScript,
 * which reuses m_handlers or has parseHandlers build them, and m_handlerFlags keeps the outcome,
 * including a failure that stops further attempts. Temporary scripts are wrapped in a handler, run
 * with the object as message target and deleted afterwards. A behaviour is first recorded by
 * object id and stack name, and resolveParentScript binds it to a real object later.
 */
#include "engine/objects/model/object_script.h"

#include <cstdio>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/message_routine.h"
#include "engine/objects/model/message_route.h"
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
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Passed with the object's long id when parseHandlers adds that id to the parse errors.
constexpr uint16_t kErrorObjectLine = 1;

// Points at the global name instead of copying it, so the name is read when a script is parsed and
// not when the table is built.
struct HandlerFlagName {
    KvNameRef *name;
    uint8_t flag;
};

// In the order the flags are computed.
const HandlerFlagName kHandlerFlagNames[] = {
    {&g_mouseWithinName, kKvHandlerFlagMouseWithin},     {&g_mouseStillDownName, kKvHandlerFlagMouseStillDown},
    {&g_preOpenControlName, kKvHandlerFlagPreOpenControl}, {&g_openControlName, kKvHandlerFlagOpenControl},
    {&g_closeControlName, kKvHandlerFlagCloseControl},   {&g_resizeControlName, kKvHandlerFlagResizeControl},
};

// The script text of a one-off run: parsed with errors suppressed when
// asked, null when it does not parse.
KvParsedScript *ParseWrapped(KvObject *object, const char *format, KvStringRef text, bool suppressErrors) {
    // The text takes the place of %@ in the format: "beep" given by domess becomes "on message",
    // "beep" and "end message" on lines of their own. The caller owns the returned script and must
    // delete it.
    KvAutoString wrapped;
    if (!KvStringFormat(wrapped.OutRef(), format, text))
        return nullptr;
    KvParsedScript *script = new (std::nothrow) KvParsedScript();
    if (script == nullptr)
        return nullptr;
    // A counter and not a switch, so suppression by an outer caller survives. It is lowered before
    // the result is looked at, which covers the failure path too.
    if (suppressErrors)
        g_errorSuppressCount += 1;
    bool parsed = script->parseText(object, wrapped);
    if (suppressErrors)
        g_errorSuppressCount -= 1;
    if (!parsed) {
        delete script;
        return nullptr;
    }
    return script;
}

} // namespace

uint32_t g_scriptHandlersGeneration = 1;

// Replaces just the text; the handlers and flags of the old script stay until the caller drops
// them, as KvObjectSetScript does beforehand. A null text is stored as the empty string.
void KvObject::setScriptText(KvStringRef text) {
    KvMessageRoutesChanged();
    // The new text is retained before the old one is released, so passing the object's present
    // script is fine.
    KvStringRef script = static_cast<KvStringRef>(KvValueRetain(text != nullptr ? text : kKvEmptyString));
    KvValueRelease(m_script);
    m_script = script;
}

// Leaves the flags alone, which lets parseHandlers set the failure bit and then free the handlers.
// With m_handlers null, the next parseScript parses again unless that bit is set.
void KvObject::freeHandlers() {
    KvMessageRoutesChanged();
    delete m_handlers;
    m_handlers = nullptr;
}

// This also drops the failure bit, so a script that failed before gets another attempt.
void KvObject::clearHandlerFlags() { m_handlerFlags = 0; }

void KvObject::cancelIdle() {
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, g_idleName, nullptr);
}

// A true result means that nothing failed, not that handlers exist: an empty script or an object
// without an owner also gives true. This is why findHandler tests m_handlers as well.
bool KvObject::parseScript(bool reportErrors, bool force) {
    // Without this a broken script would be parsed, and its errors reported, again at each lookup.
    // Passing force skips the test.
    if (!force && (m_handlerFlags & kKvHandlerFlagParseFailed) != 0)
        return false;
    if (KvStringIsEmpty(m_script) || getOwner() == nullptr) {
        m_handlerFlags = 0;
        return true;
    }
    if (!force && m_handlers != nullptr)
        return true;
    return parseHandlers(reportErrors);
}

bool KvObject::parseHandlers(bool reportErrors) {
    KvMessageRoutesChanged();
    // The idle timer belongs to the old handlers. It is set again below if the new script handles
    // idle and the object is open.
    cancelIdle();
    m_handlerFlags = 0;
    if (m_handlers == nullptr) {
        m_handlers = new (std::nothrow) KvParsedScript();
        if (m_handlers == nullptr)
            return false;
    }
    if (!m_handlers->parseText(this, m_script)) {
        // The handlers are freed but the bit stays, and parseScript relies on it to remember the
        // failure.
        m_handlerFlags |= kKvHandlerFlagParseFailed;
        freeHandlers();
        if (reportErrors && getOwner() != nullptr) {
            // Without a window nobody sees the message sent below: say it.
            if (g_noUi && g_parseErrors != nullptr) {
                uint16_t line = 0, column = 0;
                g_parseErrors->getPosition(line, column);
                fprintf(stderr, "%s\n", KvMessageScriptParseErrorLine(this, line, column).c_str());
            }
            KvAutoString longId;
            KvAutoString text;
            if (formatNameProperty(kKvNameCodeLongId, longId.OutRef())) {
                g_parseErrors->addValue(kErrorObjectLine, 0, 0, longId);
                // The errors are copied and cleared before the message goes out, so the script
                // that receives it does not start with this object's errors in the list.
                if (g_parseErrors->copyText(text.OutRef())) {
                    g_parseErrors->clear();
                    KvObject::messageWithValue(this, g_scriptParsingErrorName, text);
                }
            }
        }
        return false;
    }
    if (KvParsedScriptHandlesMessage(m_handlers, g_idleName)) {
        m_handlerFlags |= kKvHandlerFlagIdle;
        if (m_openCount > 0 && g_screen != nullptr)
            g_screen->addTimer(this, g_idleName, g_idleRate);
    }
    for (const HandlerFlagName &row : kHandlerFlagNames)
        if (KvParsedScriptHandlesMessage(m_handlers, *row.name))
            m_handlerFlags |= row.flag;
    return true;
}

// Looks in the object's own script and not in its behaviours. Null covers a failed parse, no
// handlers and no match alike.
KvScriptHandler *KvObject::findHandler(uint32_t kind, KvNameRef name) {
    if (!parseScript(true, false) || m_handlers == nullptr)
        return nullptr;
    KvScriptHandler *handler = nullptr;
    if (KvParsedScriptFindHandler(m_handlers, kind, name, handler) != kKvEngineStatusNormal)
        return nullptr;
    return handler;
}

bool KvObject::hasHandlerOfKind(uint32_t kind, KvNameRef name) { return findHandler(kind, name) != nullptr; }

bool KvObject::hasHandler(KvNameRef name) {
    if (parseScript(true, false) && KvParsedScriptHandlesMessage(m_handlers, name))
        return true;
    // The object's own script comes first, then its behaviours from nearest to farthest. The walk
    // ends at the first one not bound to an object, so those behind it are not asked.
    for (KvParentScriptUse *use = m_parentScript; use != nullptr; use = use->getSuperUse()) {
        KvObject *behaviour = use->getParent()->getObject();
        if (behaviour == nullptr)
            break;
        if (behaviour->parseScript(true, false) && KvParsedScriptHandlesMessage(behaviour->m_handlers, name))
            return true;
    }
    return false;
}

// Runs the text as the body of a message handler in a fresh context. Returns 1 on success and 0
// when the text does not parse, the handler is not found or the run fails.
uint32_t KvObject::domess(KvStringRef text, KvMessageParameter *parameters, bool clearErrorsOnFailure) {
    KvParsedScript *script = ParseWrapped(this, "on message\n%@\nend message\n", text, true);
    if (script == nullptr)
        return 0;
    KvMessageTargetState target = KvMessageTargetSet(this, 0);
    KvScriptHandler *handler = nullptr;
    KvEngineStatus status = kKvEngineStatusError;
    if (KvParsedScriptFindHandler(script, kKvHandlerKindMessage, g_messageName, handler) == kKvEngineStatusNormal) {
        KvExecutionContext context{};
        KvExecutionContextInit(context, this, script, handler);
        // The previous value is put back rather than false, so a run nested in another locked one
        // leaves the lock in place.
        bool lockErrors = g_lockErrors;
        g_lockErrors = true;
        status = handler->run(context, parameters);
        g_lockErrors = lockErrors;
    }
    KvMessageTargetRestore(target);
    // The handler belongs to this script, so the script has to outlive the run.
    delete script;
    if (status != kKvEngineStatusNormal) {
        if (clearErrorsOnFailure)
            g_executionErrors->clear();
        return 0;
    }
    return 1;
}

// Unlike domess, this runs in the caller's context, with the temporary script swapped in for the
// duration. For "1 + 2" the handler's body is "return 1 + 2", and the value is then read from the
// engine's result. The caller owns what r_value receives; after a failure that is the error text,
// and context.status is set to error.
void KvObject::evalExpression(KvExecutionContext &context, KvStringRef text, KvValueRef &r_value) {
    static const char kParseFailure[] = "Error parsing expression\n";
    KvParsedScript *script = ParseWrapped(this, "on eval\nreturn %@\nend eval\n", text, false);
    KvScriptHandler *handler = nullptr;
    if (script == nullptr ||
        KvParsedScriptFindHandler(script, kKvHandlerKindMessage, g_evalName, handler) != kKvEngineStatusNormal) {
        delete script;
        KvStringRef failure = nullptr;
        KvStringCreateWithCString(kParseFailure, failure);
        r_value = failure;
        context.status = kKvEngineStatusError;
        return;
    }
    KvMessageTargetState target = KvMessageTargetSet(this, 0);
    KvParsedScript *savedScript = context.handlerList;
    KvScriptHandler *savedHandler = context.handler;
    context.handlerList = script;
    context.handler = handler;
    bool lockErrors = g_lockErrors;
    g_lockErrors = true;
    // While this count is above zero KvObjectSetScript refuses to replace the object's script.
    m_busyCount += 1;
    KvEngineStatus status = handler->run(context, nullptr);
    m_busyCount -= 1;
    g_lockErrors = lockErrors;
    // Must be restored before the script is deleted, or the caller's context would be left
    // pointing at freed handlers.
    context.handlerList = savedScript;
    context.handler = savedHandler;
    KvMessageTargetRestore(target);
    delete script;
    if (status == kKvEngineStatusNormal) {
        KvValueRef result = KvEngineResultGet();
        r_value = KvValueRetain(result != nullptr ? result : kKvEmptyString);
        return;
    }
    KvStringRef failure = nullptr;
    KvStringCreateWithCString(kParseFailure, failure);
    r_value = failure;
    context.status = kKvEngineStatusError;
}

// Opens nothing itself: it sends a message to the stack's current card with this object's long id,
// and the position when there is one. Without a current card nothing happens.
void KvObject::editScript(KvStringRef position) {
    KvObject *stack = getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    KvAutoString longId;
    if (card == nullptr || !formatNameProperty(kKvNameCodeLongId, longId.OutRef()))
        return;
    if (position != nullptr)
        KvObject::messageWithValues2(card, g_editScriptName, longId, position);
    else
        KvObject::messageWithValue(card, g_editScriptName, longId);
}

// Takes over the use it is given, and null removes the behaviour. The old use is destroyed last,
// once the object no longer points to it, so the argument must not be the use already held.
void KvObject::setParentScriptUse(KvParentScriptUse *use) {
    KvParentScriptUse *old = m_parentScript;
    m_parentScript = use;
    KvMessageRoutesChanged();
    KvParentScriptUseDestroy(old);
}

bool KvObject::setParentScriptByName(uint32_t objectId, KvNameRef stackName) {
    KvParentScriptUse *use = KvParentScriptAcquireUse(this, objectId, stackName);
    if (use == nullptr)
        return false;
    setParentScriptUse(use);
    // The new use may name an object that is not bound yet; this asks for a later resolving pass.
    g_behavioursNeedResolving = true;
    return true;
}

// Null means either that there is no behaviour or that it is not bound to an object yet.
KvObject *KvObject::getParentScript() {
    return m_parentScript != nullptr ? m_parentScript->getParent()->getObject() : nullptr;
}

// Binds this object's behaviour, then that behaviour's own, and so on down the chain. A behaviour
// that cannot be found is marked and still counts as success; false comes from the depth limit or
// from rebuildChain.
bool KvObject::resolveParentScript() {
    // Links read from a file may form a loop, which would never end.
    static uint32_t s_depth = 0;
    constexpr uint32_t kMaximumDepth = 64;
    if (m_parentScript == nullptr)
        return true;
    // The depth is shared by the nested calls. If A and B are each other's behaviour, the calls
    // alternate until the depth is 64; the false then passes back through all of them and no chain
    // is rebuilt.
    if (s_depth >= kMaximumDepth)
        return false;
    KvParentScript *record = m_parentScript->getParent();
    if (record->isUnresolvable())
        return true;
    if (record->getObject() == nullptr) {
        KvObject *found = nullptr;
        KvObject *stack = g_behaviourLookup != nullptr
                              ? g_behaviourLookup->findStackByName(getStack(), record->getStackName())
                              : nullptr;
        // An object id of 0 means that the stack itself is the behaviour, otherwise it is a button
        // in that stack.
        if (stack != nullptr)
            found = record->getObjectId() != 0 ? g_behaviourLookup->findButtonById(stack, record->getObjectId())
                                               : stack;
        // An object cannot be its own behaviour. The mark keeps later passes from searching again
        // for this record.
        if (found == nullptr || found == this) {
            record->markUnresolvable();
            return true;
        }
        record->setObject(found);
    }
    KvObject *behaviour = record->getObject();
    s_depth += 1;
    // The far end of the chain goes first, so the behaviour's own links are settled before this
    // object's chain is rebuilt from them.
    bool resolved = behaviour->resolveParentScript();
    s_depth -= 1;
    return resolved && m_parentScript->rebuildChain();
}
