#include "engine/script/statements/handler_call_statement.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/handler_run.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_script.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorParameterListEnd = 394,
    kErrorParameterList = 395,
    kErrorParameterSeparator = 396,
    kErrorLexer = 399,
};

bool IsElse(KvScriptLexer &lexer) {
    const KvKeywordRow *row = nullptr;
    return lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken && row->kind == kKvKeywordKindElse;
}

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
    KvArgumentNode **tail = &r_first;
    uint32_t type;
    ListStop stop = StopAt(lexer, lexer.nextToken(type));
    if (stop != ListStop::Continues)
        return stop == ListStop::Ends;
    lexer.ungetToken();
    for (;;) {
        KvArgumentNode *argument = new (std::nothrow) KvArgumentNode();
        if (argument == nullptr)
            return false;
        *tail = argument;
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
        for (uint32_t i = 0; i < m_inlineCount; i++)
            KvValueRelease(m_inline[i].value);
        if (m_inlineCount == kInlineCount)
            KvMessageParameterListFree(m_inline[kInlineCount - 1].next);
    }
    CallParameters(const CallParameters &) = delete;
    CallParameters &operator=(const CallParameters &) = delete;

    bool make(KvExecutionContext &context, KvArgumentNode *arguments) {
        KvMessageParameter **tail = &m_first;
        for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next) {
            KvAutoValue value;
            if (!argument->evalValue(context, value.OutRef()))
                return false;
            KvMessageParameter *parameter;
            if (m_inlineCount < kInlineCount) {
                parameter = &m_inline[m_inlineCount++];
                parameter->value = value.Take();
                parameter->next = nullptr;
                parameter->isReal = false;
            } else if ((parameter = KvMessageParameterCreate(value)) == nullptr) {
                return false;
            }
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

KvEngineStatus RunPrivateHandler(KvExecutionContext &context, KvScriptHandler *handler,
                                 KvMessageParameter *parameters) {
    if (context.object == nullptr)
        return kKvEngineStatusNoSuchHandler;
    KvParentScriptUse *use = static_cast<KvParentScriptUse *>(context.parentScript);
    if (use != nullptr)
        return context.object->runParentScriptHandler(handler, parameters, use);
    return context.object->runHandler(handler, parameters);
}

bool Handled(KvEngineStatus status) {
    return status == kKvEngineStatusNormal || status == kKvEngineStatusExitHandler ||
           status == kKvEngineStatusPass;
}

// The private handler directly: failing or passing, it is the call's error.
[[gnu::noinline]] KvEngineStatus DeliverToPrivateHandler(KvExecutionContext &context, KvScriptHandler *handler,
                                                         KvMessageParameter *parameters, uint16_t line,
                                                         uint16_t column, bool isFunction) {
    KvEngineStatus status = RunPrivateHandler(context, handler, parameters);
    if (status == kKvEngineStatusError || status == kKvEngineStatusPass || status == kKvEngineStatusPassAll) {
        g_executionErrors->addValue(isFunction ? kKvScriptErrorFunctionCall : kKvScriptErrorCommandCall, line, column,
                                    handler->getName());
        if (KvObjectHandleGet(g_errorObject) == nullptr)
            KvObjectHandleAssign(g_errorObject, context.object);
        return kKvEngineStatusError;
    }
    return status == kKvEngineStatusExitHandler ? kKvEngineStatusNormal : status;
}

// The abort key stops a call before it starts; a function call clears a
// pending abort request.
bool CallStarts(KvExecutionContext &context, uint16_t line, uint16_t column, bool isFunction) {
    if (g_screen != nullptr && g_screen->abortKeyPressed()) {
        context.line = line;
        context.column = column;
        context.throwError(kKvScriptErrorCallAborted);
        return false;
    }
    if (isFunction)
        g_abortRequested = false;
    context.line = line;
    context.column = column;
    return true;
}

// The handler of the object's own script that a call without a private
// handler reaches first, when nothing comes before that script; none when
// the call goes the whole path. The call site keeps the answer while the
// route's number stays the same.
KvScriptHandler *RouteHandler(KvObject *object, uint32_t kind, KvNameRef name, KvHandlerCallRecord *record) {
    if (record != nullptr && record->routeGeneration == g_scriptHandlersGeneration && record->routeObject == object)
        return record->routeHandler;
    if (g_frontScripts != nullptr || object == nullptr || !object->routesOwnScriptFirst())
        return nullptr;
    KvScriptHandler *handler = object->findOwnPublicHandler(kind, name);
    if (record != nullptr) {
        // Found or not, the lookup may have parsed a script: read the number
        // after it.
        record->routeObject = object;
        record->routeHandler = handler;
        record->routeGeneration = g_scriptHandlersGeneration;
    }
    return handler;
}

// A public handler's call as it ended: unhandled (or passed, for a
// command) it is the call's error.
KvEngineStatus CallOutcome(KvEngineStatus status, bool frontPassed, KvNameRef name, uint16_t line, uint16_t column,
                           bool isFunction) {
    if (isFunction && frontPassed && (status == kKvEngineStatusNotHandled || status == kKvEngineStatusNoSuchHandler))
        status = kKvEngineStatusPass;
    if (!Handled(status) || (!isFunction && status == kKvEngineStatusPass)) {
        g_executionErrors->addValue(isFunction ? kKvScriptErrorFunctionCall : kKvScriptErrorCommandCall, line, column,
                                    name);
        status = kKvEngineStatusError;
    }
    return status;
}

// The front scripts, then the object's message path.
[[gnu::noinline]] KvEngineStatus DeliverAlongPath(KvObject *object, KvMessageParameter *parameters, KvNameRef name,
                                                  uint16_t line, uint16_t column, bool isFunction) {
    uint32_t kind = isFunction ? kKvHandlerKindFunction : kKvHandlerKindMessage;
    KvEngineStatus status = KvFrontScriptsHandle(kind, name, parameters);
    if (status != kKvEngineStatusPass && status != kKvEngineStatusNotHandled)
        return status;
    bool frontPassed = status == kKvEngineStatusPass;
    status = object != nullptr ? object->handleMessage(kind, name, parameters, object) : kKvEngineStatusNoSuchHandler;
    return CallOutcome(status, frontPassed, name, line, column, isFunction);
}

// A public handler's call: the own script's handler found for the route,
// else the front scripts and the object's message path.
template <typename Arguments>
[[gnu::always_inline]] inline
KvEngineStatus DeliverOnPath(KvExecutionContext &context, KvScriptHandler *own, Arguments &arguments, KvNameRef name,
                             uint16_t line, uint16_t column, bool isFunction) {
    if (own == nullptr)
        return DeliverAlongPath(context.object, arguments.list(), name, line, column, isFunction);
    uint32_t kind = isFunction ? kKvHandlerKindFunction : kKvHandlerKindMessage;
    KvEngineStatus status = KvRunOwnScriptHandler<Arguments, true>(context.object, own, kind, name, arguments);
    return status == kKvEngineStatusNormal ? status : CallOutcome(status, false, name, line, column, isFunction);
}

// The status a call leaves in the context is also its answer, so that the
// call nodes test it in a register.
[[gnu::always_inline]] inline uint32_t CallEnded(KvExecutionContext &context, KvEngineStatus status) {
    uint32_t ended = Handled(status) ? kKvEngineStatusNormal : status;
    context.status = ended;
    return ended;
}

// The call itself: the private handler directly, else the front scripts and
// the message path. Inline in the call nodes' path, which runs it on every
// call.
template <typename Arguments>
[[gnu::always_inline]] inline
uint32_t Deliver(KvExecutionContext &context, KvScriptHandler *privateHandler, Arguments &arguments, KvNameRef name,
                 uint16_t line, uint16_t column, bool isFunction, KvHandlerCallRecord *record) {
    KvEngineStatus status;
    {
        KvExecutionContextStackEntry entry(context);
        if (privateHandler != nullptr) {
            status = DeliverToPrivateHandler(context, privateHandler, arguments.list(), line, column, isFunction);
        } else {
            uint32_t kind = isFunction ? kKvHandlerKindFunction : kKvHandlerKindMessage;
            KvScriptHandler *own = RouteHandler(context.object, kind, name, record);
            status = DeliverOnPath(context, own, arguments, name, line, column, isFunction);
        }
    }
    return CallEnded(context, status);
}

// The call on the route its call site kept.
template <typename Arguments>
[[gnu::always_inline]] inline
uint32_t DeliverOnRoute(KvExecutionContext &context, KvScriptHandler *own, Arguments &arguments, KvNameRef name,
                        uint16_t line, uint16_t column, bool isFunction) {
    KvEngineStatus status;
    {
        KvExecutionContextStackEntry entry(context);
        status = DeliverOnPath(context, own, arguments, name, line, column, isFunction);
    }
    return CallEnded(context, status);
}

// A call whose every argument is arithmetic with its real at hand (n - 1):
// the reals are passed as they are, and bound straight into the handler's
// kept frame when it runs from the caller's own script. The message
// parameters are made of them only for what takes a list (a pass, another
// handler on the path, a traced run).
class RealArguments {
public:
    RealArguments() : m_count(0), m_listed(false) {}
    ~RealArguments() {
        // Those on the path that read values box the reals in place.
        for (uint32_t i = 0; m_listed && i < m_count; i++)
            KvValueRelease(m_list[i].value);
    }
    RealArguments(const RealArguments &) = delete;
    RealArguments &operator=(const RealArguments &) = delete;

    // False, with nothing evaluated, when an argument's real is not at hand
    // (a variable, which may go by reference, never is) or there are too
    // many arguments.
    [[gnu::always_inline]] bool evaluate(KvArgumentNode *arguments) {
        // Counted in a register, kept once all are at hand.
        uint32_t count = 0;
        for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next) {
            KvExpressionNode *expression = argument->expression;
            if (count == kKvRealArgumentLimit || expression == nullptr ||
                expression->shape != KvNodeShape::Arithmetic ||
                !static_cast<KvArithmeticOperator *>(expression)->quickReal(m_reals[count]))
                return false;
            count++;
        }
        m_count = count;
        return true;
    }

    KvMessageParameter *list() {
        if (!m_listed) {
            for (uint32_t i = 0; i < m_count; i++)
                m_list[i] = KvMessageParameter{i + 1 < m_count ? &m_list[i + 1] : nullptr, nullptr, nullptr, true,
                                               m_reals[i]};
            m_listed = true;
        }
        return m_count > 0 ? m_list : nullptr;
    }
    [[gnu::always_inline]] KvEngineStatus run(KvExecutionContext &context, KvScriptHandler *handler) {
        return handler->runReals(context, m_reals, m_count);
    }

private:
    double m_reals[kKvRealArgumentLimit];
    uint32_t m_count;
    bool m_listed;
    KvMessageParameter m_list[kKvRealArgumentLimit];
};

// A call's arguments evaluated straight into its own parameter list: the
// argument nodes keep nothing, so the same call node reached again while a
// later argument is evaluated (recursion) cannot clear the earlier ones.
// The values of variables passed as containers are read once every
// argument has been evaluated.
class DirectParameters {
public:
    DirectParameters() : m_count(0), m_parameters(m_inline), m_targets(nullptr), m_targetCount(0) {}
    ~DirectParameters() {
        // Reals, the usual arguments, hold no value.
        for (uint32_t i = 0; i < m_count; i++)
            if (m_parameters[i].value != nullptr)
                KvValueRelease(m_parameters[i].value);
        if (m_parameters != m_inline)
            delete[] m_parameters;
        if (m_targets != nullptr)
            releaseTargets();
    }
    DirectParameters(const DirectParameters &) = delete;
    DirectParameters &operator=(const DirectParameters &) = delete;

    bool reserve(uint32_t count, uint32_t references) {
        if (count > kInlineCount && (m_parameters = new (std::nothrow) KvMessageParameter[count]) == nullptr) {
            m_parameters = m_inline;
            return false;
        }
        return references == 0 || reserveTargets(references);
    }

    // False at the first failure, with the error thrown (220 for a
    // function, 572 for a command).
    bool evaluate(KvExecutionContext &context, KvArgumentNode *arguments, uint16_t line, uint16_t column,
                  bool isFunction) {
        uint16_t code = isFunction ? kKvScriptErrorFunctionArgument : kKvScriptErrorCommandArgument;
        uint32_t nextTarget = 0;
        for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next) {
            // Linked as it is made: each entry the list holds can be dropped.
            KvMessageParameter &parameter = m_parameters[m_count];
            parameter.next = nullptr;
            parameter.value = nullptr;
            parameter.reference = nullptr;
            parameter.isReal = false;
            if (m_count > 0)
                m_parameters[m_count - 1].next = &parameter;
            m_count++;
            KvExpressionNode *expression = argument->expression;
            if (expression == nullptr) {
                parameter.value = KvRetain(kKvEmptyString);
                continue;
            }
            // Arithmetic whose numbers are at hand (n - 1) is evaluateNode's
            // first case: taken here without its frame.
            double number;
            if (expression->shape == KvNodeShape::Arithmetic &&
                static_cast<KvArithmeticOperator *>(expression)->quickReal(number)) {
                parameter.isReal = true;
                parameter.real = number;
                continue;
            }
            // A chunk of a variable has the variable behind it but is no
            // container: it goes by value like any other expression. The
            // targets reserved say whether any argument is a variable.
            if (m_targets != nullptr && expression->getVariableReference() != nullptr) {
                KvVariableTarget &target = m_targets[nextTarget];
                if (argument->evalContainer(context, target)) {
                    nextTarget++;
                    parameter.reference = &target;
                    continue;
                }
                if (context.isFailed()) {
                    context.line = line;
                    context.column = column;
                    context.throwError(code);
                    return false;
                }
            }
            if (!evaluateValue(context, expression, code, parameter))
                return false;
        }
        return true;
    }

    // The containers' values, read after every argument was evaluated.
    bool readContainers(KvExecutionContext &context) {
        for (uint32_t i = 0; i < m_count; i++) {
            KvMessageParameter &parameter = m_parameters[i];
            if (parameter.reference != nullptr && !parameter.reference->copyValue(context, parameter.value))
                return false;
        }
        return true;
    }

    KvMessageParameter *first() { return m_count > 0 ? m_parameters : nullptr; }

private:
    static constexpr uint32_t kInlineCount = 6;
    static constexpr uint32_t kInlineTargets = 4;

    bool reserveTargets(uint32_t references) {
        if (references > kInlineTargets) {
            m_targets = new (std::nothrow) KvVariableTarget[references];
            return m_targets != nullptr;
        }
        m_targets = reinterpret_cast<KvVariableTarget *>(m_targetStorage);
        for (; m_targetCount < references; m_targetCount++)
            new (&m_targets[m_targetCount]) KvVariableTarget();
        return true;
    }

    void releaseTargets() {
        if (m_targets != reinterpret_cast<KvVariableTarget *>(m_targetStorage)) {
            delete[] m_targets;
            return;
        }
        for (uint32_t i = 0; i < m_targetCount; i++)
            m_targets[i].~KvVariableTarget();
    }

    // Any other expression, by its value.
    static bool evaluateValue(KvExecutionContext &context, KvExpressionNode *expression, uint16_t code,
                              KvMessageParameter &r_parameter) {
        KvTaggedValue value;
        if (!context.evaluateNode(expression, code, value))
            return false;
        if (value.kind == kKvTaggedValueKindNone) {
            r_parameter.value = KvRetain(kKvEmptyString);
        } else if (value.kind == kKvTaggedValueKindDouble) {
            r_parameter.isReal = true;
            r_parameter.real = value.slot.doubleValue;
        } else if (KvTaggedValueHoldsValueRef(value.kind)) {
            // Passed as a value of its own (a mutable text is copied).
            bool copied = value.slot.valueRef == nullptr || KvValueCopy(value.slot.valueRef, r_parameter.value);
            KvTaggedValueRelease(value);
            if (!copied)
                return fail(context);
        } else if (!context.makeValueFromTaggedValue(value.kind, value.slot, r_parameter.value)) {
            return fail(context);
        }
        return true;
    }

    static bool fail(KvExecutionContext &context) {
        context.status = kKvEngineStatusError;
        return false;
    }

    uint32_t m_count;
    // The inline entries, or an array of its own for a longer list.
    KvMessageParameter *m_parameters;
    KvMessageParameter m_inline[kInlineCount];
    // The containers of arguments that are variables: none when no argument
    // is one, else the inline storage or an array of their own.
    KvVariableTarget *m_targets;
    uint32_t m_targetCount;
    alignas(KvVariableTarget) unsigned char m_targetStorage[kInlineTargets * sizeof(KvVariableTarget)];
};

uint32_t CountArguments(KvArgumentNode *arguments) {
    uint32_t count = 0;
    for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next)
        count++;
    return count;
}

} // namespace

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

bool KvEngineEvaluateHandlerParameters(KvExecutionContext &context, KvArgumentNode *arguments,
                                       KvVariableTarget *slots, uint16_t line, uint16_t column, bool isFunction) {
    uint16_t code = isFunction ? kKvScriptErrorFunctionArgument : kKvScriptErrorCommandArgument;
    uint32_t nextSlot = 0;
    for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next) {
        argument->clearValue();
        // A chunk of a variable has the variable behind it but is no
        // container: it goes by value like any other expression.
        if (argument->expression != nullptr && argument->expression->getVariableReference() != nullptr) {
            KvVariableTarget &slot = slots[nextSlot];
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

void KvEngineClearHandlerParameters(KvArgumentNode *arguments) {
    for (KvArgumentNode *argument = arguments; argument != nullptr; argument = argument->next)
        argument->clearValue();
}

void KvEngineExecCallHandler(KvExecutionContext &context, KvScriptHandler *privateHandler, KvArgumentNode *arguments,
                             KvNameRef name, uint16_t line, uint16_t column, bool, bool isFunction) {
    if (!CallStarts(context, line, column, isFunction))
        return;
    CallParameters list;
    if (!list.make(context, arguments)) {
        context.throwError(kKvScriptErrorCallSlots);
        return;
    }
    KvListArguments parameters(list.first());
    Deliver(context, privateHandler, parameters, name, line, column, isFunction, nullptr);
}

namespace {

// The call with its arguments evaluated the general way: the container
// slots, the parameters, the call and the clearing.
[[gnu::noinline]] void CallWithParameters(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line,
                                          uint16_t column, bool isFunction) {
    DirectParameters parameters;
    if (!parameters.reserve(call.argumentCount, call.referenceCount)) {
        context.line = line;
        context.column = column;
        context.throwError(kKvScriptErrorCallSlots);
        return;
    }
    if (!parameters.evaluate(context, call.arguments, line, column, isFunction))
        return;
    if (!CallStarts(context, line, column, isFunction))
        return;
    if (call.referenceCount > 0 && !parameters.readContainers(context)) {
        context.throwError(kKvScriptErrorCallSlots);
        return;
    }
    KvListArguments list(parameters.first());
    Deliver(context, call.resolvedHandler, list, call.name, line, column, isFunction, &call);
}

void ResolveCallRecord(KvExecutionContext &context, KvHandlerCallRecord &call, bool isFunction) {
    call.resolvedHandler = KvEngineResolvePrivateHandler(context, call.name, isFunction);
    call.argumentCount = CountArguments(call.arguments);
    call.privateResolved = true;
}

// The call whose call site has no route kept for the object: the private
// handler looked up once for the record, the route found (and kept when it
// can be).
[[gnu::noinline]] bool CallOnNewRoute(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line,
                                      uint16_t column, bool isFunction) {
    if (!call.privateResolved)
        ResolveCallRecord(context, call, isFunction);
    RealArguments reals;
    if (reals.evaluate(call.arguments)) {
        if (!CallStarts(context, line, column, isFunction))
            return false;
        return Deliver(context, call.resolvedHandler, reals, call.name, line, column, isFunction, &call) ==
               kKvEngineStatusNormal;
    }
    CallWithParameters(context, call, line, column, isFunction);
    return false;
}

// The whole call as the call nodes make it: on the route the call site kept
// while nothing that decides it changed (the record was resolved then, with
// no private handler); arguments that are all reals at hand passed as they
// are, any others the general way. The result mode is left to the caller.
// True when the call ended normally (else the context's status tells).
[[gnu::always_inline]] inline bool CallRecord(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line,
                                              uint16_t column, bool isFunction) {
    if (call.routeGeneration != g_scriptHandlersGeneration || call.routeObject != context.object) [[unlikely]]
        return CallOnNewRoute(context, call, line, column, isFunction);
    RealArguments reals;
    if (reals.evaluate(call.arguments)) {
        if (!CallStarts(context, line, column, isFunction))
            return false;
        return DeliverOnRoute(context, call.routeHandler, reals, call.name, line, column, isFunction) ==
               kKvEngineStatusNormal;
    }
    CallWithParameters(context, call, line, column, isFunction);
    return false;
}

} // namespace

void KvEngineCallFunctionRecord(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line, uint16_t column,
                                KvTaggedValue &r_value) {
    if (!CallRecord(context, call, line, column, true) && context.isFailed())
        return;
    // A real kept as the result is a plain return's (result mode 0): the
    // function's value as it is.
    double real;
    if (KvEngineResultPeekReal(real)) [[likely]] {
        r_value.slot.bits = 0;
        r_value.slot.doubleValue = real;
        r_value.kind = kKvTaggedValueKindDouble;
        return;
    }
    KvValueRef result = KvEngineResultGet();
    KvValueRef copy = nullptr;
    switch (g_resultMode) {
    case 0:
    case 1:
        if (!KvValueCopy(result != nullptr ? result : kKvEmptyString, copy)) {
            context.status = kKvEngineStatusError;
            return;
        }
        if (g_resultMode == 1)
            context.clearResult();
        break;
    case 2:
        copy = KvRetain(kKvEmptyString);
        g_resultMode = 0;
        break;
    default:
        context.status = kKvEngineStatusError;
        return;
    }
    r_value.slot.bits = 0;
    r_value.slot.valueRef = copy;
    r_value.kind = kKvTaggedValueKindValue;
}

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
    call.referenceCount = KvArgumentCountReferences(call.arguments);
    return 1;
}

void KvHandlerCallStatement::exec(KvExecutionContext &context) {
    if (!CallRecord(context, call, line, column, false) && context.isFailed())
        return;
    switch (g_resultMode) {
    case 1: {
        KvValueRef result = KvEngineResultGet();
        KvAutoValue value;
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
