/*
 * Parses and evaluates the built-in text functions: the offset family, matchText, matchChunk,
 * replaceText and format. KvTextFunctionCreate turns a function code into a node, whose parse
 * stores the argument expressions and whose eval turns them into strings or data, calls one
 * KvStringsEval operation and stores the result if the context has not failed. Functions with a
 * fixed number of arguments keep separate expression nodes, while match and format keep a linked
 * list, since their tail has any length. Parse errors are recorded at the function's own position.
 * Parse must succeed before eval, which otherwise throws on the missing arguments.
 */
#include "engine/script/functions/text_functions.h"

#include <memory>
#include <new>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/exec/string_format.h"
#include "engine/script/exec/string_offsets.h"
#include "engine/script/exec/string_regex.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

// The names ending in Parse go to g_parseErrors while a script is parsed; the others are thrown on
// the execution context. replaceText uses one code for both its text and its replacement.
enum : uint16_t {
    kErrorFormatParse = 140,
    kErrorFormatValue = 218,
    kErrorMatchParse = 237,
    kErrorOffsetParse = 258,
    kErrorMatchVariable = 299,
    kErrorMatchText = 300,
    kErrorMatchPattern = 301,
    kErrorReplaceTextParse = 342,
    kErrorOffsetSkip = 364,
    kErrorOffsetNeedle = 365,
    kErrorOffsetText = 366,
    kErrorReplaceTextPattern = 501,
    kErrorReplaceTextText = 502,
};

// Function codes of the factor table.
enum : uint32_t {
    // KvTextFunctionCreate compares these with the code it is given, so they must stay equal to
    // the numbers in the factor table.
    kCodeByteOffset = 19,
    kCodeCodepointOffset = 37,
    kCodeCodeunitOffset = 38,
    kCodeFormat = 78,
    kCodeItemOffset = 102,
    kCodeLineOffset = 107,
    kCodeMatchChunk = 118,
    kCodeMatchText = 119,
    kCodeOffset = 152,
    kCodeParagraphOffset = 161,
    kCodeReplaceText = 179,
    kCodeSentenceOffset = 201,
    kCodeTokenOffset = 241,
    kCodeTrueWordOffset = 244,
    kCodeWordOffset = 259,
};

// Takes needle, text and number to skip, and writes the offset through the last parameter. Sharing
// this signature is what lets eval call the operation straight from the table.
typedef void (*OffsetOperation)(KvExecutionContext &, KvStringRef, KvStringRef, uint32_t, uint32_t &);

// Marks the one chunk type that is searched as data instead of as a string.
constexpr uint32_t kChunkBytes = 71;

// Function code, chunk type and operation of each offset keyword.
const struct {
    uint32_t code;
    uint32_t chunkType;
    // Null for the byte row, which KvOffsetFunction::eval handles in a branch of its own and must
    // never call through the table.
    OffsetOperation operation;
} kOffsetFunctions[] = {
    {kCodeOffset, 68, KvStringsEvalOffset},
    {kCodeLineOffset, 61, KvStringsEvalLineOffset},
    {kCodeParagraphOffset, 62, KvStringsEvalParagraphOffset},
    {kCodeSentenceOffset, 63, KvStringsEvalSentenceOffset},
    {kCodeItemOffset, 64, KvStringsEvalItemOffset},
    {kCodeWordOffset, 65, KvStringsEvalWordOffset},
    {kCodeTrueWordOffset, 66, KvStringsEvalTrueWordOffset},
    {kCodeTokenOffset, 67, KvStringsEvalTokenOffset},
    {kCodeCodepointOffset, 69, KvStringsEvalCodepointOffset},
    {kCodeCodeunitOffset, 70, KvStringsEvalCodeunitOffset},
    {kCodeByteOffset, kChunkBytes, nullptr},
};

// Returns 0, the failure result of parse, so callers can return it directly. The error is placed
// at the node's current line and column, which they restore beforehand.
uint32_t ParseFailed(KvExpressionNode &node, uint16_t code) {
    g_parseErrors->add(code, node.line, node.column);
    return 0;
}

uint32_t ArgumentCount(KvArgumentNode *first) {
    uint32_t count = 0;
    for (; first != nullptr; first = first->next)
        count++;
    return count;
}

// An absent argument is empty.
bool EvalArgument(KvExecutionContext &context, KvArgumentNode *argument, uint16_t code, KvValueRef &r_value) {
    // The argument node exists but holds no expression. The shared empty string is retained so
    // that the caller can release it like any evaluated value.
    if (argument->expression == nullptr) {
        r_value = KvRetain(static_cast<KvValueRef>(kKvEmptyString));
        return true;
    }
    return context.evaluateNodeAsValue(argument->expression, code, r_value);
}

// Evaluates to a value first and then coerces it. Only a failed coercion throws here, because the
// evaluation was already given the same code for its own failure.
bool EvalArgumentAsString(KvExecutionContext &context, KvArgumentNode *argument, uint16_t code,
                          KvStringRef &r_value) {
    KvAutoValue value;
    if (!EvalArgument(context, argument, code, value.OutRef()))
        return false;
    if (context.coerceToString(value, r_value))
        return true;
    context.throwError(code);
    return false;
}

// A parameter list in which a string literal may hold a backslash before any
// character, a quote included; the error goes at the function's own place.
uint32_t ParseEscapedList(KvExpressionNode &node, KvScriptLexer &lexer, uint32_t minimum, uint16_t code,
                          KvArgumentNode *&r_arguments) {
    node.initPosition(lexer);
    // Parsing the list may move the node's position, so it is saved here and put back below,
    // before an error can be recorded.
    uint16_t line = node.line, column = node.column;
    lexer.setAllowEscapes(true);
    bool parsed = node.parseParameterList(lexer, r_arguments);
    // Switched off before the result is looked at, so a failed list cannot leave escapes enabled
    // for the rest of the script.
    lexer.setAllowEscapes(false);
    node.line = line;
    node.column = column;
    // Too few arguments count as a parse failure: match functions ask for 2, so a text without a
    // pattern is rejected here, while format is content with 1.
    if (!parsed || ArgumentCount(r_arguments) < minimum)
        return ParseFailed(node, code);
    return 1;
}

void SetString(KvTaggedValue &r_value, KvStringRef string) {
    KvTaggedValueSetFromValueRef(r_value, string);
}

// Values made for the arguments after the first few, released together.
class ValueArray {
public:
    // The trailing parentheses set every slot to null, so the destructor can run over slots that
    // were never filled. One slot beyond count is allocated and never released; with a count of 0
    // there is still an element to point at. A failed allocation leaves null, which isValid
    // reports.
    explicit ValueArray(uint32_t count) : m_values(new (std::nothrow) KvValueRef[count + 1]()), m_count(count) {}
    ~ValueArray() {
        if (m_values)
            for (uint32_t i = 0; i < m_count; i++)
                KvValueRelease(m_values[i]);
    }
    bool isValid() const { return m_values != nullptr; }
    KvValueRef *get() { return m_values.get(); }
    KvValueRef &operator[](uint32_t i) { return m_values[i]; }

private:
    std::unique_ptr<KvValueRef[]> m_values;
    uint32_t m_count;
};

} // namespace

// --- offsets ---------------------------------------------------------------

KvOffsetFunction::KvOffsetFunction(uint32_t chunkType)
    : m_chunkType(chunkType), m_needle(nullptr), m_text(nullptr), m_skip(nullptr) {}

// Arguments that were never parsed are null, which delete accepts.
KvOffsetFunction::~KvOffsetFunction() {
    delete m_needle;
    delete m_text;
    delete m_skip;
}

uint32_t KvOffsetFunction::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Kept so that an error is reported where the function starts, not where its arguments went
    // wrong.
    uint16_t atLine = line, atColumn = column;
    if (!parseTwoOrThreeArguments(lexer, m_needle, m_text, m_skip)) {
        line = atLine;
        column = atColumn;
        return ParseFailed(*this, kErrorOffsetParse);
    }
    return 1;
}

// Evaluates the skip count first, then needle and text, and stops at the first that fails. The
// result is an unsigned number.
void KvOffsetFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (m_needle == nullptr || m_text == nullptr)
        return context.throwError(kErrorOffsetNeedle);
    // Stays 0 when the third argument is left out.
    uint32_t skip = 0;
    if (!context.evaluateOptionalNodeAsUnsigned(m_skip, 0, kErrorOffsetSkip, skip))
        return;
    uint32_t offset = 0;
    // Bytes are compared as data, so neither argument is converted to a string. This branch also
    // keeps the row with the null operation out of the loop below.
    if (m_chunkType == kChunkBytes) {
        KvAutoData needle, data;
        if (!context.evaluateNodeAsData(m_needle, kErrorOffsetNeedle, needle.OutRef()) ||
            !context.evaluateNodeAsData(m_text, kErrorOffsetText, data.OutRef()))
            return;
        KvStringsEvalByteOffset(context, needle, data, skip, offset);
    } else {
        KvAutoString needle, text;
        if (!context.evaluateNodeAsString(m_needle, kErrorOffsetNeedle, needle.OutRef()) ||
            !context.evaluateNodeAsString(m_text, kErrorOffsetText, text.OutRef()))
            return;
        // Chunk types are unique in the table, so one operation at most runs. The constructor's
        // argument comes from the same table, which is why a row is found.
        for (const auto &row : kOffsetFunctions)
            if (row.chunkType == m_chunkType)
                row.operation(context, needle, text, skip, offset);
    }
    if (context.isFailed())
        return;
    r_value.kind = kKvTaggedValueKindUnsigned;
    // Clears the whole slot first, so nothing of an earlier value remains in any part that the
    // unsigned member does not cover.
    r_value.slot.bits = 0;
    r_value.slot.unsignedValue = offset;
}

// --- matchText and matchChunk ------------------------------------------------

KvMatchFunction::KvMatchFunction(bool chunk) : m_chunk(chunk), m_arguments(nullptr) {}

KvMatchFunction::~KvMatchFunction() {
    KvArgumentListDelete(m_arguments);
}

uint32_t KvMatchFunction::parse(KvScriptLexer &lexer) {
    return ParseEscapedList(*this, lexer, 2, kErrorMatchParse, m_arguments);
}

// Matches the text against the pattern and, on success, assigns the captured values to the
// variables listed after the pattern. The result tells whether it matched.
void KvMatchFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvArgumentNode *textArgument = m_arguments;
    KvArgumentNode *patternArgument = textArgument != nullptr ? textArgument->next : nullptr;
    if (patternArgument == nullptr)
        return context.throwError(kErrorMatchText);
    // Data is matched byte for byte, one character per byte.
    KvAutoValue textValue;
    KvAutoString text, pattern;
    if (!EvalArgument(context, textArgument, kErrorMatchText, textValue.OutRef()))
        return;
    // Only the text has this case for data; the pattern is always coerced to a string.
    bool converted = KvValueGetTypeCode(textValue) == kKvValueTypeCodeData
                         ? KvStringCreateFromDataBytes(static_cast<KvDataRef>(textValue.Get()), text.OutRef())
                         : context.coerceToString(textValue, text.OutRef());
    if (!converted) {
        context.throwError(kErrorMatchText);
        return;
    }
    if (!EvalArgumentAsString(context, patternArgument, kErrorMatchPattern, pattern.OutRef()))
        return;
    // Counts the variables to fill. For matchText(t, p, a, b) it is 2, and values[0] goes to a and
    // values[1] to b.
    uint32_t count = ArgumentCount(patternArgument->next);
    ValueArray values(count);
    if (!values.isValid()) {
        context.status = kKvEngineStatusError;
        return;
    }
    bool matched = false;
    if (m_chunk)
        KvStringsEvalMatchChunk(context, text, pattern, count, values.get(), matched);
    else
        KvStringsEvalMatchText(context, text, pattern, count, values.get(), matched);
    if (context.isFailed())
        return;
    // Without a match the variables are not touched and keep what they held.
    if (matched) {
        uint32_t i = 0;
        for (KvArgumentNode *argument = patternArgument->next; argument != nullptr; argument = argument->next, i++) {
            // An argument that is missing or is no variable reference gives null here. This is
            // found out only on a match, and variables earlier in the list have been set by then.
            KvVariableReferenceNode *variable =
                argument->expression != nullptr ? argument->expression->getVariableReference() : nullptr;
            if (variable == nullptr || !variable->set(context, values[i], 0)) {
                context.throwError(kErrorMatchVariable);
                return;
            }
        }
    }
    KvOperatorSetBool(r_value, matched);
}

// --- replaceText -------------------------------------------------------------

KvReplaceTextFunction::KvReplaceTextFunction() : m_text(nullptr), m_pattern(nullptr), m_replacement(nullptr) {}

KvReplaceTextFunction::~KvReplaceTextFunction() {
    delete m_text;
    delete m_pattern;
    delete m_replacement;
}

uint32_t KvReplaceTextFunction::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint16_t atLine = line, atColumn = column;
    if (!parseThreeArguments(lexer, m_text, m_pattern, m_replacement)) {
        line = atLine;
        column = atColumn;
        return ParseFailed(*this, kErrorReplaceTextParse);
    }
    return 1;
}

// Evaluates text, pattern and replacement in that order; a failure in one keeps the later ones
// from being evaluated.
void KvReplaceTextFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (m_text == nullptr || m_pattern == nullptr || m_replacement == nullptr)
        return context.throwError(kErrorReplaceTextText);
    KvAutoString text, pattern, replacement, result;
    if (!context.evaluateNodeAsString(m_text, kErrorReplaceTextText, text.OutRef()) ||
        !context.evaluateNodeAsString(m_pattern, kErrorReplaceTextPattern, pattern.OutRef()) ||
        !context.evaluateNodeAsString(m_replacement, kErrorReplaceTextText, replacement.OutRef()))
        return;
    KvStringsEvalReplaceText(context, text, pattern, replacement, result.OutRef());
    // Take() gives up the reference that r_value then owns. After a failure, result keeps it.
    if (!context.isFailed())
        SetString(r_value, result.Take());
}

// --- format --------------------------------------------------------------------

KvFormatFunction::KvFormatFunction() : m_arguments(nullptr) {}

KvFormatFunction::~KvFormatFunction() {
    KvArgumentListDelete(m_arguments);
}

uint32_t KvFormatFunction::parse(KvScriptLexer &lexer) {
    return ParseEscapedList(*this, lexer, 1, kErrorFormatParse, m_arguments);
}

// Converts the first argument to the format string, then evaluates the rest from left to right as
// plain values, leaving their conversion to KvStringsEvalFormat.
void KvFormatFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (m_arguments == nullptr)
        return context.throwError(kErrorFormatValue);
    KvAutoString format, result;
    if (!EvalArgumentAsString(context, m_arguments, kErrorFormatValue, format.OutRef()))
        return;
    uint32_t count = ArgumentCount(m_arguments->next);
    ValueArray values(count);
    if (!values.isValid()) {
        context.status = kKvEngineStatusError;
        return;
    }
    uint32_t i = 0;
    for (KvArgumentNode *argument = m_arguments->next; argument != nullptr; argument = argument->next, i++) {
        // Writes straight into the array slot, so values made before a failure are released when
        // the array goes out of scope. An empty argument supplies the empty string and keeps its
        // position.
        if (!EvalArgument(context, argument, kErrorFormatValue, values[i]))
            return;
    }
    // Takes the array before the count, the reverse of the match operations.
    KvStringsEvalFormat(context, format, values.get(), count, result.OutRef());
    if (!context.isFailed())
        SetString(r_value, result.Take());
}

// --- the family ------------------------------------------------------------------

KvExpressionNode *KvTextFunctionCreate(uint32_t code) {
    // Offset codes are looked up first and all share one class, told apart by chunk type. The
    // remaining codes are handled by the switch.
    for (const auto &row : kOffsetFunctions)
        if (row.code == code)
            return new (std::nothrow) KvOffsetFunction(row.chunkType);
    switch (code) {
    case kCodeMatchText:
        return new (std::nothrow) KvMatchFunction(false);
    case kCodeMatchChunk:
        return new (std::nothrow) KvMatchFunction(true);
    case kCodeReplaceText:
        return new (std::nothrow) KvReplaceTextFunction();
    case kCodeFormat:
        return new (std::nothrow) KvFormatFunction();
    default:
        // A failed allocation above also gives null, so the caller cannot tell an unknown code
        // from a lack of memory.
        return nullptr;
    }
}
