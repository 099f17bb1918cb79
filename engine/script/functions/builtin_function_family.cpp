// The built-in functions of no argument, one argument, statistics and two
// arguments: one node class per family, each reading its row.
#include <new>

#include "engine/script/functions/builtin_function_nodes.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Reported when a one-argument function stands last on its line, in place of the row's own parse
// error.
constexpr uint16_t kErrorOfMissing = 123;
// Thrown when a parameter, list item or array element doesn't read as a real.
constexpr uint16_t kErrorNotANumber = 220;

// Drops the reference of a kind that holds one, and zeroes the slot whatever the kind, so a second
// release of the same slot does nothing.
void ReleaseSlot(KvTaggedValueKind kind, KvTaggedValueSlot &x_slot) {
    if (KvTaggedValueHoldsValueRef(kind) && x_slot.valueRef != nullptr)
        KvValueRelease(x_slot.valueRef);
    x_slot.bits = 0;
}

// The operation's result into the output when the context is still sound.
void Deliver(KvExecutionContext &context, KvTaggedValueKind kind, KvTaggedValueSlot &x_result,
             KvTaggedValue &r_value) {
    // An operation may have filled its result before failing; that reference is dropped here and
    // the caller's output stays as it was.
    if (context.isFailed()) {
        ReleaseSlot(kind, x_result);
        return;
    }
    // The old output goes first, since the lines below overwrite its slot and kind.
    KvTaggedValueRelease(r_value);
    // This kind goes through the setter with its reference; other kinds move slot and kind across
    // unchanged.
    if (kind == kKvTaggedValueKindValue) {
        KvTaggedValueSetFromValueRef(r_value, x_result.valueRef);
        return;
    }
    r_value.slot = x_result;
    r_value.kind = kind;
}

// A row whose operation needs a subsystem this engine lacks.
void FailNotBuilt(KvExecutionContext &context, const KvExpressionNode &node) {
    // The error belongs to the node's own position, which evaluating an argument may have replaced
    // in the context.
    context.line = node.line;
    context.column = node.column;
    context.throwError(kKvScriptErrorNodeNotImplemented);
}

// Evaluates the argument into a slot of the kind; false with the error listed.
bool EvaluateArgument(KvExecutionContext &context, KvExpressionNode *node, KvTaggedValueKind kind, uint16_t error,
                      KvTaggedValueSlot &r_slot) {
    r_slot.bits = 0;
    // A node that never parsed has no argument to read.
    if (node == nullptr) {
        context.throwError(error);
        return false;
    }
    return context.evaluateNodeAsNumericKind(node, error, kind, r_slot);
}

// Peeks one token ahead: the lexer's state is copied, the token read, and the state put back, so
// the caller parses from the same place.
bool AtLineEnd(KvScriptLexer &lexer) {
    KvScriptLexer saved(lexer);
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    lexer.restoreState(saved);
    return result == kKvLexerEndOfLine || result == kKvLexerEndOfScript;
}

} // namespace

// --- no argument -----------------------------------------------------------

KvArgumentlessFunctionNode::~KvArgumentlessFunctionNode() {
    delete m_argument;
}

uint32_t KvArgumentlessFunctionNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Stays false for a form the switch doesn't list, which then ends in the row's parse error.
    bool parsed = false;
    switch (m_row.form) {
    case kKvArgumentlessFormPlain:
        // After "the" nothing more is read, so "the clickH" is complete; without it
        // parseNoArguments must succeed, as in "clickH()".
        parsed = afterThe || parseNoArguments(lexer, false);
        break;
    case kKvArgumentlessFormBareWord:
        parsed = !afterThe;
        break;
    case kKvArgumentlessFormOptionalArgument:
        parsed = afterThe || parseOneArgument(lexer, false, m_argument);
        break;
    }
    if (!parsed) {
        g_parseErrors->addAtToken(m_row.parseError, lexer);
        return 0;
    }
    return 1;
}

void KvArgumentlessFunctionNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (!m_row.operation.isBuilt()) {
        FailNotBuilt(context, *this);
        return;
    }
    context.line = line;
    context.column = column;
    KvTaggedValueSlot result;
    result.bits = 0;
    // The argument pointer is null even when the optional form parsed an argument, which is never
    // evaluated.
    m_row.operation.call(context, nullptr, result);
    Deliver(context, m_row.result, result, r_value);
}

// --- one argument ----------------------------------------------------------

KvOneArgumentFunctionNode::~KvOneArgumentFunctionNode() {
    delete m_argument;
}

uint32_t KvOneArgumentFunctionNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Checked before parsing the argument, so a bare "abs" at the end of a line gives 123 and not
    // 3, the parse error of its row.
    if (AtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kErrorOfMissing, lexer);
        return 0;
    }
    if (!parseExactlyOneArgument(lexer, afterThe, m_argument)) {
        g_parseErrors->addAtToken(m_row.parseError, lexer);
        return 0;
    }
    return 1;
}

void KvOneArgumentFunctionNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    context.line = line;
    context.column = column;
    KvTaggedValueSlot argument;
    if (!EvaluateArgument(context, m_argument, m_row.argument, m_row.evalError, argument))
        return;
    // Tested after the argument is evaluated, so a bad argument reports its own error even when
    // the operation isn't built. The evaluated slot must be released on this path too.
    if (!m_row.operation.isBuilt()) {
        ReleaseSlot(m_row.argument, argument);
        FailNotBuilt(context, *this);
        return;
    }
    // Set again because a nested call, as in abs(sqrt(X)), moves the context to its own position
    // while the argument is evaluated.
    context.line = line;
    context.column = column;
    KvTaggedValueSlot result;
    result.bits = 0;
    m_row.operation.call(context, &argument, result);
    // The node owns the argument slot, and the operation has finished with it. The result is a
    // separate slot that Deliver settles.
    ReleaseSlot(m_row.argument, argument);
    Deliver(context, m_row.result, result, r_value);
}

// --- statistics ------------------------------------------------------------

KvStatsFunctionNode::~KvStatsFunctionNode() {
    KvArgumentListDelete(m_parameters);
}

uint32_t KvStatsFunctionNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Saved so that the node and its parse error keep the function's position, whatever happens to
    // the members while the list is parsed.
    uint16_t ownLine = line, ownColumn = column;
    // An empty list has nothing to reduce.
    if (!parseParameterList(lexer, m_parameters) || m_parameters == nullptr) {
        g_parseErrors->add(m_row.parseError, ownLine, ownColumn);
        return 0;
    }
    line = ownLine;
    column = ownColumn;
    return 1;
}

// Picks one of three readings: a single array gives its elements, any other single value is read
// as comma-separated text, and several parameters give one number each. Values are collected in a
// local buffer that passes to the caller only on success.
bool KvStatsFunctionNode::evalNumberList(KvExecutionContext &context, double *&r_values, uint32_t &r_count) {
    // The count is known before reading: one buffer of that size.
    struct Buffer {
        // Frees the numbers on each early return; after a handover the pointer is null and this
        // does nothing.
        ~Buffer() { delete[] values; }
        bool make(KvExecutionContext &context, uint32_t size) {
            // Size 0 succeeds with a null pointer, so an empty array yields no values and no
            // error. A failed allocation sets the error status instead of throwing.
            values = size != 0 ? new (std::nothrow) double[size] : nullptr;
            if (size != 0 && values == nullptr)
                context.status = kKvEngineStatusError;
            return size == 0 || values != nullptr;
        }
        double *values = nullptr;
        uint32_t count = 0;
    } buffer;
    auto fail = [&]() {
        context.throwError(kErrorNotANumber);
        return false;
    };
    auto evaluate = [&](KvArgumentNode *parameter, KvValueRef &r_value) {
        // A parameter without an expression counts as the empty string, retained because the
        // caller's holder releases it.
        if (parameter->expression == nullptr) {
            r_value = KvValueRetain(kKvEmptyString);
            return true;
        }
        return context.evaluateNodeAsValue(parameter->expression, kErrorNotANumber, r_value);
    };
    // Only a lone parameter may be an array or a list; with two or more, each must itself convert
    // to a real.
    if (m_parameters != nullptr && m_parameters->next == nullptr) {
        KvAutoValue value;
        if (!evaluate(m_parameters, value.OutRef()))
            return false;
        if (KvValueGetTypeCode(value) == kKvValueTypeCodeArray) {
            KvArrayRef array = static_cast<KvArrayRef>(value.Get());
            if (!buffer.make(context, KvArrayGetCount(array)))
                return false;
            uintptr_t cursor = 0;
            KvNameRef key;
            KvValueRef element;
            // The count test keeps the writes inside the buffer. Keys are ignored, so the numbers
            // follow the iteration order.
            while (buffer.count < KvArrayGetCount(array) && KvArrayIterate(array, cursor, key, element))
                if (!context.coerceToReal(element, buffer.values[buffer.count++]))
                    return fail();
        } else {
            KvAutoString text;
            if (!context.coerceToString(value, text.OutRef()))
                return fail();
            // Items are read in place: a character outside the native set
            // reads as "?", which no number holds either.
            uint32_t length = 0;
            const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(text, length);
            if (chars == nullptr) {
                context.status = kKvEngineStatusError;
                return false;
            }
            const KvNativeChar *end = chars + length;
            // One item more than there are commas: "1,2,3" has two commas and needs three places.
            // Empty items count as well, so "1,,2" also needs three.
            uint32_t items = 1;
            for (const KvNativeChar *c = chars; c != end; c++)
                items += *c == ',' ? 1 : 0;
            if (!buffer.make(context, items))
                return false;
            // Each turn reads from item up to the next comma or the end. For "10,20" it passes the
            // lengths 2 and 2, then stops because the second scan reached the end. A trailing
            // comma leads to one last item of length 0.
            for (const KvNativeChar *item = chars;; item++) {
                const KvNativeChar *comma = item;
                while (comma != end && *comma != ',')
                    comma++;
                if (!context.coerceCharsToReal(item, uint32_t(comma - item), buffer.values[buffer.count++]))
                    return fail();
                if (comma == end)
                    break;
                // Lands on the comma; the loop's own increment then steps past it to the next
                // item.
                item = comma;
            }
        }
    } else {
        uint32_t parameters = 0;
        for (KvArgumentNode *parameter = m_parameters; parameter != nullptr; parameter = parameter->next)
            parameters++;
        if (!buffer.make(context, parameters))
            return false;
        for (KvArgumentNode *parameter = m_parameters; parameter != nullptr; parameter = parameter->next) {
            KvAutoValue value;
            if (!evaluate(parameter, value.OutRef()) ||
                !context.coerceToReal(value, buffer.values[buffer.count++]))
                return fail();
        }
    }
    r_values = buffer.values;
    r_count = buffer.count;
    // Hands the buffer over: without this the destructor would free the numbers the caller has
    // just received.
    buffer.values = nullptr;
    return true;
}

void KvStatsFunctionNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    context.line = line;
    context.column = column;
    double *values = nullptr;
    uint32_t count = 0;
    if (!evalNumberList(context, values, count)) {
        // Adds the function's own error after the cause. If sum meets an item that is no number,
        // 220 is thrown first and then 584, at the position of sum.
        context.line = line;
        context.column = column;
        context.throwError(m_row.evalError);
        return;
    }
    if (m_row.operation == nullptr) {
        // Ownership of the list came with the successful read, so this exit has to free it too.
        delete[] values;
        FailNotBuilt(context, *this);
        return;
    }
    context.line = line;
    context.column = column;
    double result = 0;
    m_row.operation(context, values, count, result);
    delete[] values;
    KvTaggedValueSlot slot;
    slot.bits = 0;
    slot.doubleValue = result;
    Deliver(context, kKvTaggedValueKindDouble, slot, r_value);
}

// --- two arguments ---------------------------------------------------------

KvTwoArgumentFunctionNode::~KvTwoArgumentFunctionNode() {
    delete m_first;
    delete m_second;
}

uint32_t KvTwoArgumentFunctionNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint16_t ownLine = line, ownColumn = column;
    // The row's shape picks the parser. Only the one-or-two parser is told about "the", and it may
    // leave m_second null, which eval takes as a missing argument.
    bool parsed = m_row.shape == kKvTwoArgumentShapeTwo ? parseTwoArguments(lexer, m_first, m_second)
                                                       : parseOneOrTwoArguments(lexer, afterThe, m_first, m_second);
    line = ownLine;
    column = ownColumn;
    if (parsed)
        return 1;
    // The row chooses the place: the saved function position, or the token where parsing stopped.
    if (m_row.parseErrorPlace == kKvParseErrorAtFunction)
        g_parseErrors->add(m_row.parseError, ownLine, ownColumn);
    else
        g_parseErrors->addAtToken(m_row.parseError, lexer);
    return 0;
}

void KvTwoArgumentFunctionNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    context.line = line;
    context.column = column;
    KvTaggedValueSlot arguments[2];
    // Gives the second slot a defined value for calls with one argument, where nothing else writes
    // it. The first is zeroed by EvaluateArgument.
    arguments[1].bits = 0;
    if (!EvaluateArgument(context, m_first, m_row.first, m_row.firstError, arguments[0]))
        return;
    if (m_second != nullptr && !EvaluateArgument(context, m_second, m_row.second, m_row.secondError, arguments[1])) {
        // The first argument is already evaluated when the second fails, so its reference must be
        // dropped here.
        ReleaseSlot(m_row.first, arguments[0]);
        return;
    }
    // Round, code 181, runs KvMathEvalRoundToPrecision with two arguments and KvMathEvalRound with
    // one. A null entry in the chosen column leads to the not-implemented error below.
    const KvBuiltInOperation &operation = m_second != nullptr ? m_row.operation : m_row.withoutSecond;
    KvTaggedValueSlot result;
    result.bits = 0;
    if (operation.isBuilt()) {
        context.line = line;
        context.column = column;
        operation.call(context, arguments, result);
    } else {
        FailNotBuilt(context, *this);
    }
    // Both paths above meet here, so the arguments are released whether or not an operation ran.
    ReleaseSlot(m_row.first, arguments[0]);
    if (m_second != nullptr)
        ReleaseSlot(m_row.second, arguments[1]);
    Deliver(context, m_row.result, result, r_value);
}

// --- the family ------------------------------------------------------------

KvExpressionNode *KvBuiltInFunctionCreate(uint32_t code) {
    // The table that holds the code decides the node class, and the first match wins. Code 216
    // misses two tables and becomes a statistics node. The node refers to its row rather than
    // copying it, so rows must outlive nodes.
    if (const KvArgumentlessFunctionRow *row = KvBuiltInFunctionFind(kKvArgumentlessFunctions, code))
        return new (std::nothrow) KvArgumentlessFunctionNode(*row);
    if (const KvOneArgumentFunctionRow *row = KvBuiltInFunctionFind(kKvOneArgumentFunctions, code))
        return new (std::nothrow) KvOneArgumentFunctionNode(*row);
    if (const KvStatsFunctionRow *row = KvBuiltInFunctionFind(kKvStatsFunctions, code))
        return new (std::nothrow) KvStatsFunctionNode(*row);
    if (const KvTwoArgumentFunctionRow *row = KvBuiltInFunctionFind(kKvTwoArgumentFunctions, code))
        return new (std::nothrow) KvTwoArgumentFunctionNode(*row);
    // Null means that no table has the code; a failed allocation above gives null as well, so
    // callers can't tell the two apart.
    return nullptr;
}
