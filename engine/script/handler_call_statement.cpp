/*
 * Parses and runs a statement that calls a handler by name. Parsing fills a call record with the
 * name, the argument nodes and the number of arguments that refer to variables. Each run then
 * evaluates the arguments into their nodes, copies them into a parameter list and sends that to a
 * private handler, or else to the front scripts and the current object. Function calls share the
 * run-time path through a flag that changes error codes and the meaning of a pass. The containers
 * behind variable arguments must outlive the call, so they are built first and the nodes are
 * cleared last.
 */
#include "engine/script/handler_call_statement.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/behaviour_registry.h"
#include "engine/objects/object.h"
#include "engine/objects/object_handle.h"
#include "engine/objects/object_interface.h"
#include "engine/script/execution_context.h"
#include "engine/script/execution_context_stack.h"
#include "engine/script/keyword_tables.h"
#include "engine/script/lexer.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_handler.h"
#include "engine/script/script_state.h"
#include "engine/script/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// 394 is reported when nothing follows a comma, 396 when something other than a comma follows an
// argument, and 399 when the lexer itself fails. The statement's parse adds 395 on top of
// whichever of these came first.
enum : uint16_t {
    kErrorParameterListEnd = 394,
    kErrorParameterList = 395,
    kErrorParameterSeparator = 396,
    kErrorLexer = 399,
};

// Looks up the current token without consuming it. The row is read only after a successful lookup,
// since it is still null otherwise.
bool IsElse(KvScriptLexer &lexer) {
    const KvKeywordRow *row = nullptr;
    return lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken && row->kind == kKvKeywordKindElse;
}

// Ends means the list is complete, Failed that the error is already recorded, and Continues that
// the token just read is still consumed, so the caller must use it or put it back.
enum class ListStop { Ends, Failed, Continues };

// After a token of a parameter list is read: the list ends at the line's
// end or before an "else" (left for a one-line if); a lexer error fails it.
ListStop StopAt(KvScriptLexer &lexer, KvLexerResult result) {
    if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
        return ListStop::Ends;
    if (result == kKvLexerError) {
        g_parseErrors->addAtToken(kErrorLexer, lexer);
        return ListStop::Failed;
    }
    if (IsElse(lexer)) {
        lexer.ungetToken();
        return ListStop::Ends;
    }
    return ListStop::Continues;
}

// The rest of the line: expressions separated by "," up to the line end or
// an "else".
bool ParseParameters(KvScriptLexer &lexer, KvArgumentNode *&r_first) {
    // tail points at the link to fill next, so arguments are appended in source order without
    // walking the list.
    KvArgumentNode **tail = &r_first;
    uint32_t type;
    // A call without arguments stops here: it succeeds and r_first is left as it was.
    ListStop stop = StopAt(lexer, lexer.nextToken(type));
    if (stop != ListStop::Continues)
        return stop == ListStop::Ends;
    // This token is the start of the first expression, so it goes back for the argument's own
    // parse to read.
    lexer.ungetToken();
    for (;;) {
        KvArgumentNode *argument = new (std::nothrow) KvArgumentNode();
        if (argument == nullptr)
            return false;
        *tail = argument;
        // The node is linked before it is parsed, so after a failure it can still be reached
        // through r_first along with the earlier ones.
        tail = &argument->next;
        if (!argument->parse(lexer))
            return false;
        stop = StopAt(lexer, lexer.nextToken(type));
        if (stop != ListStop::Continues)
            return stop == ListStop::Ends;
        if (type != kKvCharClassComma) {
            g_parseErrors->addAtToken(kErrorParameterSeparator, lexer);
            return false;
        }
        // A comma promises another argument. For "1, 2," the second comma meets the line end here
        // and the list is refused with 394. Otherwise the token is put back for the next round.
        if (lexer.nextToken(type) != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorParameterListEnd, lexer);
            return false;
        }
        lexer.ungetToken();
    }
}

// The message parameters of a call: each argument's value, and its bound
// container for handlers that take it by reference. The list lives only as
// long as the call, so the first few entries sit in the caller's frame.
class CallParameters {
public:
    CallParameters() : m_first(nullptr), m_inlineCount(0) {}
    ~CallParameters() {
        // The inline entries own their values but not their memory, so just the values are
        // released.
        for (uint32_t i = 0; i < m_inlineCount; i++)
            KvValueRelease(m_inline[i].value);
        // Only a full inline array can have heap entries behind it. With eight arguments, entries
        // 0 to 5 are inline and m_inline[5].next leads to the other two. With fewer than six, the
        // last entry was never filled in and its link must not be read.
        if (m_inlineCount == kInlineCount)
            KvMessageParameterListFree(m_inline[kInlineCount - 1].next);
    }
    // m_first and the next links point into this object's own array, so a copy would refer to the
    // original's frame.
    CallParameters(const CallParameters &) = delete;
    CallParameters &operator=(const CallParameters &) = delete;

    // Expects an empty list and is called once. Each entry is linked only when complete, so after
    // a failure halfway the destructor still finds a consistent list.
    bool make(KvExecutionContext &context, KvArgumentNode *arguments) {
        KvMessageParameter **tail = &m_first;
        for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next) {
            KvAutoValue value;
            if (!argument->evalValue(context, value.OutRef()))
                return false;
            KvMessageParameter *parameter;
            if (m_inlineCount < kInlineCount) {
                parameter = &m_inline[m_inlineCount++];
                // Ownership moves from the local holder to the entry, and the destructor gives it
                // back.
                parameter->value = value.Take();
                parameter->next = nullptr;
            } else if ((parameter = KvMessageParameterCreate(value)) == nullptr) {
                return false;
            }
            // Carries over the container that KvEngineEvaluateHandlerParameters bound to the node,
            // which is why that step must run first.
            parameter->reference = argument->getTarget();
            *tail = parameter;
            tail = &parameter->next;
        }
        return true;
    }
    KvMessageParameter *first() const { return m_first; }

private:
    static constexpr uint32_t kInlineCount = 6;
    KvMessageParameter *m_first;
    uint32_t m_inlineCount;
    KvMessageParameter m_inline[kInlineCount];
};

// The containers a call binds its variable arguments to: as many as it has
// such arguments, in the caller's frame when they are few.
class ContainerSlots {
public:
    ContainerSlots() : m_slots(nullptr), m_count(0), m_heap(false) {}
    ~ContainerSlots() {
        // delete[] runs the destructors of heap slots, while inline slots were built by placement
        // new in raw storage and need explicit destructor calls.
        if (m_heap) {
            delete[] m_slots;
            return;
        }
        for (uint32_t i = 0; i < m_count; i++)
            m_slots[i].~KvVariableTarget();
    }
    ContainerSlots(const ContainerSlots &) = delete;
    ContainerSlots &operator=(const ContainerSlots &) = delete;

    // Four slots still fit in the frame, a fifth moves all of them to the heap. m_count stays 0 in
    // the heap case, because delete[] needs no count from here.
    bool make(uint32_t count) {
        if (count > kInlineCount) {
            m_slots = new (std::nothrow) KvVariableTarget[count];
            m_heap = true;
            return m_slots != nullptr;
        }
        m_slots = reinterpret_cast<KvVariableTarget *>(m_storage);
        // m_count advances with each slot built, so the destructor destroys exactly those that
        // exist.
        for (; m_count < count; m_count++)
            new (&m_slots[m_count]) KvVariableTarget();
        return true;
    }
    KvVariableTarget *get() const { return m_slots; }

private:
    static constexpr uint32_t kInlineCount = 4;
    KvVariableTarget *m_slots;
    uint32_t m_count;
    bool m_heap;
    alignas(KvVariableTarget) unsigned char m_storage[kInlineCount * sizeof(KvVariableTarget)];
};

// A context that runs a parent script has to run the handler through that use of the script.
// Otherwise the object runs it directly.
KvEngineStatus RunPrivateHandler(KvExecutionContext &context, KvScriptHandler *handler,
                                 KvMessageParameter *parameters) {
    if (context.object == nullptr)
        return kKvEngineStatusNoSuchHandler;
    KvParentScriptUse *use = static_cast<KvParentScriptUse *>(context.parentScript);
    if (use != nullptr)
        return context.object->runParentScriptHandler(handler, parameters, use);
    return context.object->runHandler(handler, parameters);
}

// A pass counts as handled here. KvEngineExecCallHandler narrows this for commands, where a pass
// that reaches the end is an error.
bool Handled(KvEngineStatus status) {
    return status == kKvEngineStatusNormal || status == kKvEngineStatusExitHandler ||
           status == kKvEngineStatusPass;
}

} // namespace

// Searches the parent script's object when the context runs one, otherwise the context's object. A
// handler that is found but not private gives null, so the call takes the ordinary message path.
KvScriptHandler *KvEngineResolvePrivateHandler(KvExecutionContext &context, KvNameRef name, bool isFunction) {
    KvObject *object = context.object;
    KvParentScriptUse *use = static_cast<KvParentScriptUse *>(context.parentScript);
    if (use != nullptr && use->getParent() != nullptr && use->getParent()->getObject() != nullptr)
        object = use->getParent()->getObject();
    if (object == nullptr)
        return nullptr;
    KvScriptHandler *handler = object->findHandler(isFunction ? kKvHandlerKindFunction : kKvHandlerKindMessage, name);
    return handler != nullptr && handler->isPrivate() ? handler : nullptr;
}

// slots must have room for each argument that has a variable reference. The call record's
// referenceCount supplies that number.
bool KvEngineEvaluateHandlerParameters(KvExecutionContext &context, KvArgumentNode *arguments,
                                       KvVariableTarget *slots, uint16_t line, uint16_t column, bool isFunction) {
    uint16_t code = isFunction ? kKvScriptErrorFunctionArgument : kKvScriptErrorCommandArgument;
    uint32_t nextSlot = 0;
    for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next) {
        // The nodes belong to the statement and are used again on each run, so what an earlier run
        // left is dropped first.
        argument->clearValue();
        // A chunk of a variable has the variable behind it but is no
        // container: it goes by value like any other expression.
        if (argument->expression != nullptr && argument->expression->getVariableReference() != nullptr) {
            KvVariableTarget &slot = slots[nextSlot];
            // The slot counter moves on only after a successful binding, so a slot that could not
            // be bound is offered to the next variable. A refusal without an error falls through
            // to evaluation by value.
            if (argument->evalContainer(context, slot)) {
                nextSlot++;
                argument->setTarget(&slot);
                continue;
            }
            if (context.isFailed()) {
                context.line = line;
                context.column = column;
                context.throwError(code);
                return false;
            }
        }
        // An argument with no expression is passed as the empty string.
        if (argument->expression == nullptr) {
            argument->setValue(kKvEmptyString);
            continue;
        }
        KvTaggedValue value = KvTaggedValueNone();
        if (!context.evaluateNode(argument->expression, code, value))
            return false;
        argument->setTaggedValue(value);
        KvTaggedValueRelease(value);
    }
    return true;
}

// Keeps argument values and slot pointers from staying in the parse tree after the call, when the
// slots themselves are gone.
void KvEngineClearHandlerParameters(KvArgumentNode *arguments) {
    for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next)
        argument->clearValue();
}

void KvEngineExecCallHandler(KvExecutionContext &context, KvScriptHandler *privateHandler, KvArgumentNode *arguments,
                             KvNameRef name, uint16_t line, uint16_t column, bool, bool isFunction) {
    // Checked before any handler runs, so a script that keeps calling handlers can be stopped
    // between calls. There may be no screen.
    if (g_screen != nullptr && g_screen->getAbortKey()) {
        context.line = line;
        context.column = column;
        context.throwError(kKvScriptErrorCallAborted);
        return;
    }
    if (isFunction)
        g_abortRequested = false;
    uint16_t callError = isFunction ? kKvScriptErrorFunctionCall : kKvScriptErrorCommandCall;
    context.line = line;
    context.column = column;
    // Declared outside the block below, so the parameters outlive the stack entry and the handler
    // that uses them.
    CallParameters list;
    if (!list.make(context, arguments)) {
        context.throwError(kKvScriptErrorCallSlots);
        return;
    }
    KvMessageParameter *parameters = list.first();
    KvEngineStatus status;
    {
        KvExecutionContextStackEntry entry(context);
        uint32_t kind = isFunction ? kKvHandlerKindFunction : kKvHandlerKindMessage;
        if (privateHandler != nullptr) {
            status = RunPrivateHandler(context, privateHandler, parameters);
            // A private call has no further receiver to try, so a pass counts as a failure. The
            // error object is set only when none is recorded yet, which keeps the one noted
            // deepest in the call chain.
            if (status == kKvEngineStatusError || status == kKvEngineStatusPass ||
                status == kKvEngineStatusPassAll) {
                g_executionErrors->addValue(callError, line, column, privateHandler->getName());
                if (KvObjectHandleGet(g_errorObject) == nullptr)
                    KvObjectHandleAssign(g_errorObject, context.object);
                status = kKvEngineStatusError;
            } else if (status == kKvEngineStatusExitHandler) {
                status = kKvEngineStatusNormal;
            }
        } else {
            status = KvFrontScriptsHandle(kind, name, parameters);
            // Only a pass or no handler in the front scripts lets the message go on to the object.
            // Any other status is the outcome of the call.
            if (status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled) {
                bool frontPassed = status == kKvEngineStatusPass;
                status = context.object != nullptr ? context.object->handleMessage(kind, name, parameters, context.object)
                                                   : kKvEngineStatusNoSuchHandler;
                // A front script did run for this function and passed it on, so finding no further
                // handler does not turn the call into an error.
                if (isFunction && frontPassed &&
                    (status == kKvEngineStatusNotHandled || status == kKvEngineStatusNoSuchHandler))
                    status = kKvEngineStatusPass;
                // For a command, a pass left over at the end means that no receiver finally took
                // the message, so it fails like an unknown handler. For a function it is accepted.
                if (!Handled(status) || (!isFunction && status == kKvEngineStatusPass)) {
                    g_executionErrors->addValue(callError, line, column, name);
                    status = kKvEngineStatusError;
                }
            }
        }
    }
    // Exit and pass concern the called handler, not the caller, so both become normal and the
    // calling script carries on.
    context.status = Handled(status) ? kKvEngineStatusNormal : status;
}

void KvEngineCallHandlerRecord(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line,
                               uint16_t column, bool isFunction) {
    // The search is done once per record. A separate flag is needed because a null handler is a
    // valid answer, meaning that there is no private one.
    if (!call.privateResolved) {
        call.resolvedHandler = KvEngineResolvePrivateHandler(context, call.name, isFunction);
        call.privateResolved = true;
    }
    // Lives to the end of this function, so the targets stored in the nodes stay valid through the
    // call and until they are cleared.
    ContainerSlots slots;
    if (!slots.make(call.referenceCount)) {
        context.line = line;
        context.column = column;
        context.throwError(kKvScriptErrorCallSlots);
        return;
    }
    // If evaluation fails the call is skipped, but the clearing below still runs and drops the
    // arguments already evaluated.
    if (KvEngineEvaluateHandlerParameters(context, call.arguments, slots.get(), line, column, isFunction))
        KvEngineExecCallHandler(context, call.resolvedHandler, call.arguments, call.name, line, column, false,
                                isFunction);
    KvEngineClearHandlerParameters(call.arguments);
}

// Expects the handler's name to be the lexer's current token. Answers 1 on success and 0 on
// failure.
uint32_t KvHandlerCallStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvNameRef name = lexer.getTokenName();
    if (name == nullptr)
        return 0;
    call.name = static_cast<KvNameRef>(KvValueRetain(name));
    if (!ParseParameters(lexer, call.arguments)) {
        g_parseErrors->addAtToken(kErrorParameterList, lexer);
        return 0;
    }
    // Counted once here, so each run can size its slots without walking the arguments.
    call.referenceCount = KvArgumentCountReferences(call.arguments);
    return 1;
}

void KvHandlerCallStatement::exec(KvExecutionContext &context) {
    KvEngineCallHandlerRecord(context, call, line, column, false);
    if (context.isFailed())
        return;
    // Mode 1 moves the result into "it", and mode 2 empties "it" and resets the mode. Other modes
    // leave both alone.
    switch (g_resultMode) {
    case 1: {
        KvValueRef result = KvEngineResultGet();
        KvAutoValue value;
        // A missing result is stored as the empty string. The copy is made before clearResult, so
        // "it" does not depend on the result being cleared.
        if (!KvValueCopy(result != nullptr ? result : kKvEmptyString, value.OutRef())) {
            context.status = kKvEngineStatusError;
            return;
        }
        context.storeInIt(value);
        context.clearResult();
        break;
    }
    case 2:
        context.clearIt();
        g_resultMode = 0;
        break;
    default:
        break;
    }
}
