// The encoding, conversion, digest and identifier function nodes.
#include <new>

#include "engine/script/exec/array_ops.h"
#include "engine/script/functions/encoding_functions.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/filters.h"
#include "engine/script/exec/math_logic.h"
#include "engine/script/exec/message_digests.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/exec/string_conversions.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/exec/uuids.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// Execution errors of the nodes.
enum : uint16_t {
    // Each evaluation below passes one of these codes, so the reported error tells which argument
    // failed. Array encoding is the exception and uses one code for both of its arguments.
    kErrorBaseConvertTarget = 39,
    kErrorBaseConvertValue = 40,
    kErrorBaseConvertSource = 41,
    kErrorBinaryDecodeStore = 45,
    kErrorUniDecodeLanguage = 608,
    kErrorUniDecodeData = 609,
    kErrorUniEncodeLanguage = 610,
    kErrorUniEncodeValue = 611,
    kErrorArrayEncodeArgument = 669,
    kErrorTextDecodeData = 832,
    kErrorTextDecodeEncoding = 833,
    kErrorTextEncodeText = 835,
    kErrorTextEncodeEncoding = 836,
    kErrorNormalizeTextForm = 838,
    kErrorNormalizeTextText = 839,
    kErrorCodepointPropertyCodepoint = 840,
    kErrorCodepointPropertyName = 841,
    kErrorMessageDigestAlgorithm = 901,
    kErrorMessageDigestData = 902,
};

// A node that was never parsed has no arguments to evaluate.
bool Unparsed(KvExecutionContext &context, const void *argument) {
    // Argument pointers start out null and only parsing fills them. Callers whose arguments are
    // all required pass the last one where they can, so that a single test covers the earlier ones
    // too.
    if (argument != nullptr)
        return false;
    // The status is set directly and not through throwError, so no script error code goes with
    // this failure.
    context.status = kKvEngineStatusError;
    return true;
}

// The result as a value of its own type (data, string ...).
void SetResult(KvTaggedValue &r_value, KvValueRef value) {
    // Callers give up the reference they pass in, usually with Take(), so the tagged value becomes
    // its owner.
    KvTaggedValueSetFromValueRef(r_value, value);
}

// Takes the operation's answer; a failed operation's answer is released.
void SetResultUnlessFailed(KvExecutionContext &context, KvTaggedValue &r_value, KvValueRef value) {
    // The answer goes into a holder before the failure test, so the failing path releases it
    // without further code. On success Take() empties the holder, which keeps the reference from
    // being released twice.
    KvAutoValue result(value);
    if (!context.isFailed())
        SetResult(r_value, result.Take());
}

// Lists the node's own parse error when its argument shape did not parse.
uint32_t Parsed(bool parsed, uint16_t error, KvScriptLexer &lexer) {
    // Turns the bool of the argument parsers into the 1 or 0 that parse() answers.
    if (parsed)
        return 1;
    // The error is recorded at the lexer's current token, so this has to run before anything else
    // moves the lexer.
    g_parseErrors->addAtToken(error, lexer);
    return 0;
}

// A node of one to three plain arguments.
class KvArgumentsFunction : public KvExpressionNode {
public:
    // An argument the script left out is still null here, and deleting null does nothing, so the
    // same destructor serves nodes with one, two or three arguments.
    ~KvArgumentsFunction() override {
        delete m_first;
        delete m_second;
        delete m_third;
    }

protected:
    // These must start as null: Unparsed() reads them to detect a node without a parse, and the
    // optional ones stay null when omitted.
    KvExpressionNode *m_first = nullptr;
    KvExpressionNode *m_second = nullptr;
    KvExpressionNode *m_third = nullptr;
};

// Turns an array into data, with an optional version as second argument. The version goes through
// the nullable evaluation, so no default is chosen here and the operation receives whatever that
// evaluation left.
class KvArrayEncodeFunction : public KvArgumentsFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseOneOrTwoArguments(lexer, afterThe, m_first, m_second), kKvParseErrorArrayEncode, lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_first))
            return;
        KvAutoArray array;
        KvAutoString version;
        // The || stops at the first failure, so the version is not evaluated when the array fails.
        // The holders release what was already obtained on the early return.
        if (!context.evaluateNodeAsArray(m_first, kErrorArrayEncodeArgument, array.OutRef()) ||
            !context.evaluateOptionalNodeAsNullableString(m_second, kErrorArrayEncodeArgument, version.OutRef()))
            return;
        KvDataRef encoded = nullptr;
        KvArraysEvalArrayEncode(context, array, version, encoded);
        SetResultUnlessFailed(context, r_value, KvValueRef(encoded));
    }
};

// Converts a number, held as text, from a source base to a target base. The script order is
// number, source, target, while the operation takes number, source, target and an output string.
class KvBaseConvertFunction : public KvArgumentsFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        // The helper also accepts two arguments, so the third is checked separately. A call with
        // two arguments therefore ends in the parse error of this function.
        return Parsed(parseTwoOrThreeArguments(lexer, m_first, m_second, m_third) && m_third != nullptr,
                      kKvParseErrorBaseConvert, lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        // The third argument is the last to be filled, so finding it means the number and the
        // source base are there as well.
        if (Unparsed(context, m_third))
            return;
        uint32_t target = 0, source = 0;
        KvAutoString number, result;
        // Evaluation runs from the last argument to the first. When both bases are bad the
        // target's error is the one reported, and side effects of the argument expressions happen
        // in that order too.
        if (!context.evaluateNodeAsUnsigned(m_third, kErrorBaseConvertTarget, target) ||
            !context.evaluateNodeAsUnsigned(m_second, kErrorBaseConvertSource, source) ||
            !context.evaluateNodeAsString(m_first, kErrorBaseConvertValue, number.OutRef()))
            return;
        // The operation takes signed bases. Without the clamp a large unsigned value would turn
        // negative in the cast: 4294967295 would arrive as -1, but is passed as 2147483647
        // instead.
        KvMathEvalBaseConvert(context, number, int32_t(source > 0x7fffffff ? 0x7fffffff : source),
                              int32_t(target > 0x7fffffff ? 0x7fffffff : target), result.OutRef());
        if (!context.isFailed())
            SetResult(r_value, result.Take());
    }
};

// Deletes the parameter list with the node.
class KvParameterListFunction : public KvExpressionNode {
public:
    ~KvParameterListFunction() override { KvArgumentListDelete(m_arguments); }

protected:
    // The first argument, the format, as text.
    bool evalFormat(KvExecutionContext &context, uint16_t error, KvAutoString &r_format) {
        // The value is put in a holder straight after the evaluation, so it is released on every
        // way out. The caller's string is a separate reference and outlives it.
        KvValueRef formatValue = nullptr;
        bool evaluated = m_arguments->evalArgument(context, formatValue);
        KvAutoValue heldFormat(formatValue);
        if (evaluated && context.coerceToString(formatValue, r_format.OutRef()))
            return true;
        // A failed evaluation and a value that does not convert to text give the same error,
        // chosen by the calling node.
        context.throwError(error);
        return false;
    }

    // Head of a linked list: the first entry is the format and the others follow through next.
    // evalFormat() dereferences it without a test, so eval() must call Unparsed() first.
    KvArgumentNode *m_arguments = nullptr;
};

// Packs values into data as the format directs. All values are evaluated into a temporary array
// first, then one operation reads the whole array, and then the array and its references are
// released.
class KvBinaryEncodeFunction : public KvParameterListFunction {
public:
    // Only the format is required here. A format without values parses, and eval() then runs with
    // a count of 0.
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseParameterList(lexer, m_arguments) && m_arguments != nullptr, kKvParseErrorBinaryEncode,
                      lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_arguments))
            return;
        KvAutoString format;
        if (!evalFormat(context, kKvScriptErrorBinaryEncodeFormat, format))
            return;
        // Counting starts after the format, so a call with a format and three values gives 3.
        uint32_t count = 0;
        for (KvArgumentNode *argument = m_arguments->next; argument != nullptr; argument = argument->next)
            ++count;
        KvValueRef *values = nullptr;
        // With a format alone nothing is allocated, and values stays null for the operation and
        // the cleanup.
        if (count != 0 && !KvMemoryAllocate(count * sizeof(KvValueRef), reinterpret_cast<void **>(&values))) {
            context.status = kKvEngineStatusError;
            return;
        }
        // Counts the slots that hold a value. If the third of four arguments fails, this is 2, and
        // the cleanup releases slots 0 and 1 and leaves the rest alone.
        uint32_t evaluated = 0;
        bool ok = true;
        for (KvArgumentNode *argument = m_arguments->next; argument != nullptr; argument = argument->next) {
            if (!argument->evalArgument(context, values[evaluated])) {
                // Leaves the loop instead of returning, because the values already evaluated and
                // the array still have to be released below.
                context.throwError(kKvScriptErrorBinaryEncodeArgument);
                ok = false;
                break;
            }
            ++evaluated;
        }
        // Declared outside the block so that the packed data stays held while the argument values
        // are released.
        KvAutoValue result;
        if (ok) {
            KvDataRef data = nullptr;
            KvFiltersEvalBinaryEncode(context, format, values, count, data);
            result.Reset(data);
        }
        // Runs on success and failure alike, since this node owns the evaluated values in both
        // cases.
        for (uint32_t i = 0; i < evaluated; ++i)
            KvValueRelease(values[i]);
        KvMemoryDeallocate(values);
        if (ok && !context.isFailed())
            SetResult(r_value, result.Take());
    }
};

// Unpacks data into containers named by the script. The arguments are the format, the data and
// then any number of destinations; the function's own result is the count of values that were not
// null.
class KvBinaryDecodeFunction : public KvParameterListFunction {
public:
    // Parsing only makes sure that there is a format. A missing data argument is found during
    // evaluation and reported there as an execution error.
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseParameterList(lexer, m_arguments) && m_arguments != nullptr, kKvParseErrorBinaryDecode,
                      lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_arguments))
            return;
        KvAutoString format;
        KvAutoValue data;
        if (!evalFormat(context, kKvScriptErrorBinaryDecodeFormat, format))
            return;
        // The second argument is the data. It can be null here, because parsing accepts a format
        // on its own.
        KvArgumentNode *dataArgument = m_arguments->next;
        KvValueRef dataValue = nullptr;
        KvDataRef bytes = nullptr;
        if (dataArgument == nullptr || !dataArgument->evalArgument(context, dataValue)) {
            context.throwError(kKvScriptErrorBinaryDecodeData);
            return;
        }
        // The evaluated value and the data made from it are two references with a holder each. The
        // coerced one is handed to its holder only after the coercion has succeeded.
        KvAutoValue heldData(dataValue);
        if (!context.coerceToData(dataValue, bytes)) {
            context.throwError(kKvScriptErrorBinaryDecodeData);
            return;
        }
        // From here bytes is a borrowed pointer; it stays valid for the operation below because
        // data lives until the end of eval().
        data.Reset(bytes);

        // Counts the destinations only, which start after the data argument.
        uint32_t count = 0;
        for (KvArgumentNode *argument = dataArgument->next; argument != nullptr; argument = argument->next)
            ++count;
        KvValueRef *values = nullptr;
        // The extra slot keeps the requested size above zero when there are no destinations: a
        // count of 0 asks for one slot, a count of 3 for four. Only the first count slots are
        // used.
        if (!KvMemoryAllocate((count + 1) * sizeof(KvValueRef), reinterpret_cast<void **>(&values))) {
            context.status = kKvEngineStatusError;
            return;
        }
        // The slots must be null before the operation runs, because a null slot later means that
        // there is no value for that destination.
        for (uint32_t i = 0; i < count; ++i)
            values[i] = nullptr;
        uint32_t decoded = 0;
        KvFiltersEvalBinaryDecode(context, format, bytes, values, count, decoded);

        // Values decoded before a failure are stored all the same.
        bool failed = context.isFailed();
        // Null entries are counted separately so that they can be taken off the result: 4 decoded
        // entries with one null among them give 3.
        uint32_t skipped = 0;
        uint32_t position = 0;
        for (KvArgumentNode *argument = dataArgument->next; argument != nullptr && position < decoded;
             argument = argument->next, ++position) {
            // The destination keeps its old content. The loop step still advances both the
            // argument and the position, so later values stay paired with their own destinations.
            if (values[position] == nullptr) {
                ++skipped;
                continue;
            }
            if (!failed && !Store(context, argument, values[position])) {
                failed = true;
                break;
            }
        }
        // The bound is count and not decoded or position, so values left over after a break are
        // released as well.
        for (uint32_t i = 0; i < count; ++i)
            KvValueRelease(values[i]);
        KvMemoryDeallocate(values);
        if (failed)
            return;
        r_value.kind = kKvTaggedValueKindInteger;
        // The comparison keeps the unsigned subtraction from wrapping. When each decoded entry was
        // null, both counts are equal and the result is 0.
        r_value.slot.integerValue = int32_t(decoded > skipped ? decoded - skipped : 0);
    }

private:
    // Writes one value to the container that the argument expression denotes. An argument without
    // an expression, an expression that is no container and a refused write all end in the same
    // error. The caller keeps its reference to the value and releases it later.
    static bool Store(KvExecutionContext &context, KvArgumentNode *argument, KvValueRef value) {
        KvVariableTarget target;
        if (argument->expression == nullptr || !argument->expression->evalContainer(context, target) ||
            !target.setValue(context, value)) {
            context.throwError(kErrorBinaryDecodeStore);
            return false;
        }
        return true;
    }
};

// Turns text into data in a named encoding.
class KvTextEncodeFunction : public KvArgumentsFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseOneOrTwoArguments(lexer, afterThe, m_first, m_second), kKvParseErrorTextEncode, lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_first))
            return;
        KvAutoString text, encoding;
        // An omitted encoding is replaced by "native", so the operation gets a name in either
        // case. The text is evaluated first and its error wins when both are bad.
        if (!context.evaluateNodeAsString(m_first, kErrorTextEncodeText, text.OutRef()) ||
            !context.evaluateOptionalNodeAsString(m_second, KvSTR("native"), kErrorTextEncodeEncoding,
                                                  encoding.OutRef()))
            return;
        KvDataRef data = nullptr;
        KvStringsEvalTextEncode(context, text, encoding, data);
        SetResultUnlessFailed(context, r_value, data);
    }
};

// The reverse of text encoding: the first argument is read as data and the answer is a string. The
// encoding again defaults to "native".
class KvTextDecodeFunction : public KvArgumentsFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseOneOrTwoArguments(lexer, afterThe, m_first, m_second), kKvParseErrorTextDecode, lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_first))
            return;
        KvAutoValue data;
        KvAutoString encoding;
        KvDataRef bytes = nullptr;
        if (!context.evaluateNodeAsData(m_first, kErrorTextDecodeData, bytes))
            return;
        // Has to come before the encoding is evaluated; otherwise a failure there would return
        // without releasing the bytes.
        data.Reset(bytes);
        if (!context.evaluateOptionalNodeAsString(m_second, KvSTR("native"), kErrorTextDecodeEncoding,
                                                  encoding.OutRef()))
            return;
        KvStringRef text = nullptr;
        KvStringsEvalTextDecode(context, bytes, encoding, text);
        SetResultUnlessFailed(context, r_value, text);
    }
};

// A function of two text arguments whose operation answers one value.
template <typename Result, uint16_t parseError, uint16_t firstError, uint16_t secondError,
          void (*Operation)(KvExecutionContext &, KvStringRef, KvStringRef, Result &)>
class KvTwoTextFunction : public KvArgumentsFunction {
public:
    // Both arguments are mandatory. The error codes and the operation are template arguments, so
    // each alias below is a type of its own that Make() can create without constructor arguments.
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseTwoArguments(lexer, m_first, m_second), parseError, lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_first))
            return;
        KvAutoString first, second;
        if (!context.evaluateNodeAsString(m_first, firstError, first.OutRef()) ||
            !context.evaluateNodeAsString(m_second, secondError, second.OutRef()))
            return;
        // Result is a reference type, a string for normalization and a general value for code
        // point properties. Starting at null keeps an operation that sets no answer from leaving
        // an undefined pointer to the holder.
        Result answer = nullptr;
        Operation(context, first, second, answer);
        SetResultUnlessFailed(context, r_value, answer);
    }
};

using KvNormalizeTextFunction = KvTwoTextFunction<KvStringRef, kKvParseErrorNormalizeText, kErrorNormalizeTextText,
                                                  kErrorNormalizeTextForm, KvStringsEvalNormalizeText>;
using KvCodepointPropertyFunction =
    KvTwoTextFunction<KvValueRef, kKvParseErrorCodepointProperty, kErrorCodepointPropertyCodepoint,
                      kErrorCodepointPropertyName, KvStringsEvalCodePointProperty>;

// Decodes data, with a result type that depends on the second argument: with a language the answer
// is data, without one it is a string.
class KvUniDecodeFunction : public KvArgumentsFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseOneOrTwoArguments(lexer, afterThe, m_first, m_second), kKvParseErrorUniCode, lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_first))
            return;
        KvAuto<KvNameRef> language;
        KvDataRef bytes = nullptr;
        // The language is evaluated before the data although it comes second in the script, so its
        // error is reported first. The data is then the last step that can fail before the holder
        // below takes the bytes.
        if (!context.evaluateOptionalNodeAsNullableName(m_second, kErrorUniDecodeLanguage, language.OutRef()) ||
            !context.evaluateNodeAsData(m_first, kErrorUniDecodeData, bytes))
            return;
        KvAutoValue data(bytes);
        // One holder of the general value type serves both branches, which produce different
        // reference types.
        KvAutoValue result;
        if (language.Get() != nullptr) {
            KvDataRef converted = nullptr;
            KvFiltersEvalUniDecodeToEncoding(context, bytes, language, converted);
            result.Reset(converted);
        } else {
            KvStringRef decoded = nullptr;
            KvFiltersEvalUniDecode(context, bytes, decoded);
            result.Reset(decoded);
        }
        if (!context.isFailed())
            SetResult(r_value, result.Take());
    }
};

// The counterpart of decoding. With a language the first argument is read as data, without one as
// text; the answer is data in both cases.
class KvUniEncodeFunction : public KvArgumentsFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        return Parsed(parseOneOrTwoArguments(lexer, afterThe, m_first, m_second), kKvParseErrorUniCode, lexer);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (Unparsed(context, m_first))
            return;
        KvAuto<KvNameRef> language;
        // This evaluation must come first, because the presence of a language decides whether the
        // first argument is evaluated as data or as text.
        if (!context.evaluateOptionalNodeAsNullableName(m_second, kErrorUniEncodeLanguage, language.OutRef()))
            return;
        KvDataRef encoded = nullptr;
        if (language.Get() != nullptr) {
            KvDataRef bytes = nullptr;
            if (!context.evaluateNodeAsData(m_first, kErrorUniEncodeValue, bytes))
                return;
            // Keeps the bytes only for this branch; the encoded answer is a reference of its own
            // and is used after the block ends.
            KvAutoValue data(bytes);
            KvFiltersEvalUniEncodeToEncoding(context, bytes, language, encoded);
        } else {
            KvAutoString text;
            if (!context.evaluateNodeAsString(m_first, kErrorUniEncodeValue, text.OutRef()))
                return;
            KvFiltersEvalUniEncode(context, text, encoded);
        }
        SetResultUnlessFailed(context, r_value, encoded);
    }
};

// The generic list: the counts are the node's own business.
class KvListFunction : public KvExpressionNode {
public:
    ~KvListFunction() override { KvDeleteNodeArray(m_arguments, m_count); }

protected:
    // Parses the list and then asks allowed() whether the number of arguments suits the function.
    // A malformed list and a wrong count give the same parse error.
    uint32_t parseCounted(KvScriptLexer &lexer, uint16_t error, bool (*allowed)(uint32_t count)) {
        if (!parseArgumentList(lexer, m_arguments, m_count))
            return Parsed(false, error, lexer);
        if (allowed(m_count))
            return 1;
        // The nodes of a list with an unsuitable count are deleted at once, before the error is
        // listed.
        KvDeleteNodeArray(m_arguments, m_count);
        // Leaves the destructor with no nodes to delete a second time.
        m_count = 0;
        return Parsed(false, error, lexer);
    }

    // The null entries let eval() recognize a node without a parse by looking at a single slot.
    KvExpressionNode *m_arguments[kKvMaximumArgumentCount] = {};
    uint32_t m_count = 0;
};

// Computes a digest from the data in the first argument with the algorithm named in the second.
class KvMessageDigestFunction : public KvListFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        return parseCounted(lexer, kKvParseErrorMessageDigest, [](uint32_t count) { return count == 2; });
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        // The second slot is tested because exactly two arguments are allowed, so it is the last
        // one filled.
        if (Unparsed(context, m_arguments[1]))
            return;
        KvAuto<KvNameRef> algorithm;
        KvDataRef bytes = nullptr;
        // The algorithm is evaluated before the data, so an error in the name is reported without
        // evaluating the data.
        if (!context.evaluateNodeAsName(m_arguments[1], kErrorMessageDigestAlgorithm, algorithm.OutRef()) ||
            !context.evaluateNodeAsData(m_arguments[0], kErrorMessageDigestData, bytes))
            return;
        KvAutoValue data(bytes);
        KvDataRef digest = nullptr;
        KvSecurityEvalMessageDigest(context, bytes, algorithm, digest);
        SetResultUnlessFailed(context, r_value, digest);
    }
};

// Makes a random UUID, or one derived from a namespace and a name by MD5 or SHA-1. The number of
// arguments is checked twice: parsing rejects impossible counts, and evaluation matches the count
// to the kind.
class KvUuidFunction : public KvListFunction {
public:
    uint32_t parse(KvScriptLexer &lexer) override {
        // Two arguments fit no kind and are refused here. Whether one or three is right depends on
        // the kind, which is an expression and known only at evaluation.
        return parseCounted(lexer, kKvParseErrorUuid, [](uint32_t count) { return count <= 1 || count == 3; });
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvStringRef uuid = nullptr;
        // A call without arguments means a random UUID, the same as the kind "random".
        if (m_count == 0) {
            KvEngineEvalRandomUuid(context, uuid);
        } else {
            if (Unparsed(context, m_arguments[0]))
                return;
            KvAutoString kind;
            if (!context.evaluateNodeAsString(m_arguments[0], kKvScriptErrorUuidKind, kind.OutRef()))
                return;
            // The comparisons ignore case, so "MD5" and "md5" select the same kind.
            bool random = KvStringIsEqualToCString(kind, "random", kKvCompareCaseless);
            bool md5 = KvStringIsEqualToCString(kind, "md5", kKvCompareCaseless);
            bool sha1 = KvStringIsEqualToCString(kind, "sha1", kKvCompareCaseless);
            if (!random && !md5 && !sha1) {
                context.throwError(kKvScriptErrorUuidUnknownKind);
                return;
            }
            // The count is 1 or 3 here. "random" with 3 compares true with false and fails, "md5"
            // with 1 compares false with true and fails, and "md5" with 3 passes. Past this test
            // the second and third arguments exist for the kinds that read them.
            if (random != (m_count == 1)) {
                context.throwError(kKvScriptErrorUuidArguments);
                return;
            }
            if (random) {
                KvEngineEvalRandomUuid(context, uuid);
            } else {
                // The namespace and the name are released at the end of this block; the UUID is a
                // separate string that lives on.
                KvAutoString space, name;
                if (!context.evaluateNodeAsString(m_arguments[1], kKvScriptErrorUuidNamespace, space.OutRef()) ||
                    !context.evaluateNodeAsString(m_arguments[2], kKvScriptErrorUuidName, name.OutRef()))
                    return;
                (md5 ? KvEngineEvalMd5Uuid : KvEngineEvalSha1Uuid)(context, space, name, uuid);
            }
        }
        SetResultUnlessFailed(context, r_value, uuid);
    }
};

// Gives each node type a creator of one common signature for the table. The nothrow form answers
// null when memory runs out.
template <typename T>
KvExpressionNode *Make() {
    return new (std::nothrow) T();
}

// Pairs each function code with its creator. A code without a row makes the lookup answer null, so
// a new function needs its code, its node and a row here.
const struct {
    uint32_t code;
    KvExpressionNode *(*make)();
} kFunctions[] = {
    {kKvFunctionCodeBaseConvert, Make<KvBaseConvertFunction>},
    {kKvFunctionCodeBinaryDecode, Make<KvBinaryDecodeFunction>},
    {kKvFunctionCodeBinaryEncode, Make<KvBinaryEncodeFunction>},
    {kKvFunctionCodeTextDecode, Make<KvTextDecodeFunction>},
    {kKvFunctionCodeTextEncode, Make<KvTextEncodeFunction>},
    {kKvFunctionCodeUniDecode, Make<KvUniDecodeFunction>},
    {kKvFunctionCodeUniEncode, Make<KvUniEncodeFunction>},
    {kKvFunctionCodeArrayEncode, Make<KvArrayEncodeFunction>},
    {kKvFunctionCodeMessageDigest, Make<KvMessageDigestFunction>},
    {kKvFunctionCodeUuid, Make<KvUuidFunction>},
    {kKvFunctionCodeNormalizeText, Make<KvNormalizeTextFunction>},
    {kKvFunctionCodeCodepointProperty, Make<KvCodepointPropertyFunction>},
};

} // namespace

// Answers a new node that the caller owns and has to parse before evaluating. The rows are
// searched in turn, so their order has no effect while the codes are distinct.
KvExpressionNode *KvEncodingFunctionCreate(uint32_t code) {
    for (const auto &row : kFunctions)
        if (row.code == code)
            return row.make();
    // Null stands for an unknown code, but a failed allocation in make() gives null as well.
    return nullptr;
}
