// The "is" forms: equality, "in", "within", "among" and the type tests.
#include <new>

#include "engine/core/value_helpers.h"
#include "engine/script/exec/date_time.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/existence_ops.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/exec/math_logic.h"
#include "engine/script/functions/operators.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_conversions.h"
#include "engine/script/exec/string_ops.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Parse failures hand one of these to KvOperatorParseFail. The last two tag operands that fail to
// evaluate, and they name the side as the script wrote it: type tests and the clipboard forms keep
// their operand in right, yet still report kErrorLeft.
enum : uint16_t {
    kErrorAmongWord = 203,
    kErrorTypeWord = 204,
    kErrorNoWord = 205,
    kErrorTypeMissing = 206,
    kErrorStrictly = 562,
    kErrorBinaryString = 563,
    kErrorStrictType = 564,
    kErrorLeft = 268,
    kErrorRight = 269,
};

constexpr uint32_t kKeywordTableTypes = 31;

// Factor-table codes of the plural words after "among".
enum : uint32_t {
    // Codes from kChunkLines to kChunkBytes stay as they are in chunkCode and go straight to the
    // chunk test, so they must agree with the factor table.
    kChunkLines = 61,
    kChunkChars = 68,
    kChunkCodeunits = 70,
    kChunkBytes = 71,
    kChunkElements = 72,
    kFunctionKeys = 103,
    // Marks the keys form.
    kAmongKeys = 1000,
    // Marks a plural object word, which is never among anything.
    kAmongObjects = 1001,
};

// Type codes of the "a" and "strictly" forms.
enum : uint32_t {
    // Marks a plain comparison. Equality and "is a" share the forms kKvIsFormEqual and
    // kKvIsFormNotEqual, and only this value in valueType tells them apart. The strict codes live
    // in the same field, so where both share a number the form decides which evaluator reads it.
    kTypeNone = 0xFFFFFFFF,
    kTypeAmong = 1,
    kTypeColor = 2,
    kTypeDate = 3,
    kTypeInteger = 4,
    kTypeBoolean = 5,
    kTypeNumber = 6,
    kTypePoint = 7,
    kTypeRectangle = 8,
    kTypeArray = 9,
    kTypeAscii = 10,
    kStrictNothing = 0,
    kStrictString = 11,
    kStrictBinaryString = 12,
    kStrictReal = 13,
};

// The parser makes no other form or type.
void UnknownForm(KvExecutionContext &context) { context.status = kKvEngineStatusError; }

} // namespace

KvIsOperator::KvIsOperator() : form(kKvIsFormEqual), valueType(kTypeNone), chunkCode(0), negated(false) {
    rank = 7;
}

// Reads the words after "is" and settles form, valueType and chunkCode. A return of 1 leaves the
// right operand still to be read. kKvParseOperandRead means the operator's own words took that
// place, and eval then finds the single operand in right.
uint32_t KvIsOperator::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!KvOperatorNextWord(lexer))
        return KvOperatorParseFail(lexer, kErrorNoWord);
    // The quote test comes first so that x is "not" compares with the text not and isn't taken for
    // a negation.
    if (!lexer.isQuotedLiteral() && lexer.tokenIs("not")) {
        negated = true;
        if (!KvOperatorNextWord(lexer))
            return KvOperatorParseFail(lexer, kErrorNoWord);
    }
    // A quoted literal is the right operand, never a word of the operator:
    // x is "a" compares with the text a.
    if (lexer.isQuotedLiteral()) {
        // The literal goes back to the lexer because the caller reads it again as the right
        // operand.
        lexer.ungetToken();
        form = negated ? kKvIsFormNotEqual : kKvIsFormEqual;
        return 1;
    }
    if (lexer.tokenIs("in")) {
        form = negated ? kKvIsFormNotIn : kKvIsFormIn;
        // Containment has rank 8 where the other forms keep the constructor's 7, so it groups
        // differently in a longer expression.
        rank = 8;
        return 1;
    }
    if (lexer.tokenIs("within")) {
        form = negated ? kKvIsFormNotWithin : kKvIsFormWithin;
        return 1;
    }
    if (lexer.tokenIs("strictly")) {
        form = negated ? kKvIsFormNotStrictly : kKvIsFormStrictly;
        if (!KvOperatorNextWord(lexer))
            return KvOperatorParseFail(lexer, kErrorStrictly);
        // This is the one strict word that needs no article. It is also listed in kStrict, so
        // "strictly nothing" and "strictly a nothing" give the same test.
        if (lexer.tokenIs("nothing")) {
            valueType = kStrictNothing;
            return kKvParseOperandRead;
        }
        if (!lexer.tokenIs("a") && !lexer.tokenIs("an"))
            return KvOperatorParseFail(lexer, kErrorStrictly);
        if (!KvOperatorNextWord(lexer))
            return KvOperatorParseFail(lexer, kErrorStrictType);
        static const struct {
            const char *name;
            uint32_t code;
        } kStrict[] = {{"nothing", kStrictNothing}, {"boolean", kTypeBoolean},   {"logical", kTypeBoolean},
                       {"array", kTypeArray},       {"string", kStrictString},   {"integer", kTypeInteger},
                       {"real", kStrictReal}};
        // The only strict type made of two words, so it is matched before the one-word table is
        // searched.
        if (lexer.tokenIs("binary")) {
            if (!KvOperatorNextWord(lexer) || !lexer.tokenIs("string"))
                return KvOperatorParseFail(lexer, kErrorBinaryString);
            valueType = kStrictBinaryString;
            return kKvParseOperandRead;
        }
        for (const auto &strict : kStrict)
            if (lexer.tokenIs(strict.name)) {
                valueType = strict.code;
                return kKvParseOperandRead;
            }
        return KvOperatorParseFail(lexer, kErrorStrictType);
    }
    const KvKeywordRow *row = nullptr;
    // The lookup runs before the article test because "among" is itself a row of the type table.
    // The result is kept for the check further down, which refuses a type word that has no
    // article.
    bool typeWord = lexer.lookupKeyword(kKeywordTableTypes, row) == kKvLexerToken;
    if (typeWord && row->code == kTypeAmong) {
        form = negated ? kKvIsFormNotAmong : kKvIsFormAmong;
        if (!KvOperatorNextWord(lexer))
            return KvOperatorParseFail(lexer, kErrorTypeMissing);
        // "the" is optional: "among the lines of" and "among lines of" reach the same plural word.
        if (lexer.tokenIs("the") && !KvOperatorNextWord(lexer))
            return KvOperatorParseFail(lexer, kErrorTypeMissing);
        const KvKeywordRow *plural = nullptr;
        if (lexer.lookupKeyword(kKvKeywordTableFactors, plural) != kKvLexerToken)
            return KvOperatorParseFail(lexer, kErrorAmongWord);
        if (plural->kind == kKvKeywordKindFunction && plural->code == kFunctionKeys) {
            chunkCode = kAmongKeys;
        } else if (plural->kind == kKvKeywordKindPluralChunk && plural->code != kChunkElements) {
            // A plural chunk code from 61 to 71 is kept, so 68 stays 68, while one outside that
            // range becomes kAmongObjects. Elements, code 72, were already turned away by the
            // condition above and end as a parse error.
            chunkCode = plural->code >= kChunkLines && plural->code <= kChunkBytes ? plural->code : kAmongObjects;
        } else {
            return KvOperatorParseFail(lexer, kErrorAmongWord);
        }
        // "is among the chars of" becomes plain containment, rank included, so a needle of several
        // characters is looked for as a whole. eval then takes the "in" branch and doesn't read
        // chunkCode.
        if (chunkCode == kChunkChars) {
            form = negated ? kKvIsFormNotIn : kKvIsFormIn;
            rank = 8;
        }
        uint32_t type;
        KvLexerResult result = lexer.nextToken(type);
        // "of" may be left out. Any other token already starts the right operand and is put back;
        // if no token was read there is nothing to return.
        if (result == kKvLexerToken && !lexer.tokenIs("of"))
            lexer.ungetToken();
        if (chunkCode == kAmongKeys) {
            result = lexer.nextToken(type);
            if (result != kKvLexerToken || !lexer.tokenIs("the")) {
                if (result == kKvLexerToken)
                    lexer.ungetToken();
                return 1;
            }
            static const char *const kDataWords[] = {"dragdata",    "clipboarddata",     "rawclipboarddata",
                                                     "rawdragdata", "fullclipboarddata", "fulldragdata"};
            // The copy is taken just after "the". If no data word follows, restoring it drops the
            // word read since and makes "the" the latest token again, so the single ungetToken
            // below returns "the". The two steps must stay in this order.
            KvScriptLexer atThe(lexer);
            if (lexer.nextToken(type) == kKvLexerToken)
                for (uint32_t i = 0; i < 6; i++)
                    if (lexer.tokenIs(kDataWords[i])) {
                        // Each word owns two neighbouring forms, plain then negated. For "is not
                        // among the keys of the clipboardData", i is 1 and the form is the base
                        // plus 3. eval turns 3 back into array number 2, negated, so the order of
                        // kDataWords fixes the numbers passed to the pasteboard test.
                        form = kKvIsFormAmongDragData + 2 * i + (negated ? 1 : 0);
                        return kKvParseOperandRead;
                    }
            // Another word: both it and "the" belong to the right operand.
            lexer.restoreState(atThe);
            lexer.ungetToken();
        }
        return 1;
    }
    if (lexer.tokenIs("a") || lexer.tokenIs("an")) {
        form = negated ? kKvIsFormNotEqual : kKvIsFormEqual;
        if (!KvOperatorNextWord(lexer))
            return KvOperatorParseFail(lexer, kErrorTypeMissing);
        // Code 0 is refused too, so a row without a usable type can't reach evalType.
        if (lexer.lookupKeyword(kKeywordTableTypes, row) != kKvLexerToken || row->code == 0)
            return KvOperatorParseFail(lexer, kErrorTypeWord);
        valueType = row->code;
        // "ascii" is a type only together with "string", so the second word is required.
        if (valueType == kTypeAscii && (!KvOperatorNextWord(lexer) || !lexer.tokenIs("string")))
            return KvOperatorParseFail(lexer, kErrorTypeWord);
        return kKvParseOperandRead;
    }
    if (typeWord)
        return KvOperatorParseFail(lexer, kErrorTypeMissing);
    // An ordinary word or symbol starts the right operand, as in x is y, so it goes back to be
    // parsed there.
    lexer.ungetToken();
    form = negated ? kKvIsFormNotEqual : kKvIsFormEqual;
    return 1;
}

// When an operand can't be evaluated, the branches return without writing r_value. The left
// operand is evaluated first, and the right one is skipped if it fails.
void KvIsOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    switch (form) {
    case kKvIsFormEqual:
    case kKvIsFormNotEqual: {
        if (valueType != kTypeNone) {
            evalType(context, r_value);
            return;
        }
        // The search runs on the first evaluation and its outcome stays in the node, since the
        // literals it looks at belong to the parsed script. findWordOperand leaves wordSide at
        // something other than Unknown, so later evaluations skip it.
        if (wordSide == WordSide::Unknown)
            findWordOperand();
        if (wordSide != WordSide::None) {
            evalAgainstWord(context, r_value);
            return;
        }
        KvAutoValue first, second;
        if (!context.evaluateNodeAsValue(left, 198, first.OutRef()) ||
            !context.evaluateNodeAsValue(right, 199, second.OutRef()))
            return;
        // Comparing with negated flips the answer for the "not" form: true != true gives false.
        // The other branches use the same step.
        KvOperatorSetBool(r_value, KvArraysIsEqual(context, first, second) != negated);
        return;
    }
    case kKvIsFormIn:
    case kKvIsFormNotIn: {
        KvAutoString needle, text;
        if (!context.evaluateNodeAsString(left, kErrorLeft, needle.OutRef()) ||
            !context.evaluateNodeAsString(right, kErrorRight, text.OutRef()))
            return;
        bool found = false;
        KvStringsEvalContains(context, text, needle, found);
        KvOperatorSetBool(r_value, found != negated);
        return;
    }
    case kKvIsFormWithin:
    case kKvIsFormNotWithin: {
        KvPoint point;
        KvRectangle rectangle;
        if (!context.evaluateNodeAsPoint(left, kErrorLeft, point) ||
            !context.evaluateNodeAsRectangle(right, kErrorRight, rectangle))
            return;
        bool result = false;
        // The negative form has its own test, whose answer is already the final one. Applying
        // negated to it again would turn it back.
        if (negated)
            KvInterfaceEvalIsNotWithin(context, point, rectangle, result);
        else
            KvInterfaceEvalIsWithin(context, point, rectangle, result);
        KvOperatorSetBool(r_value, result);
        return;
    }
    case kKvIsFormAmong:
    case kKvIsFormNotAmong:
        evalAmong(context, r_value);
        return;
    case kKvIsFormStrictly:
    case kKvIsFormNotStrictly:
        evalStrictType(context, r_value);
        return;
    default:
        // Twelve forms, six arrays with two each, lie in a row from kKvIsFormAmongDragData. The
        // halved offset plus one gives 1 to 6, and the low bit gives the negation.
        if (form >= kKvIsFormAmongDragData && form < kKvIsFormAmongDragData + 12) {
            // The forms pair up: an array, then its negation.
            uint32_t which = (form - kKvIsFormAmongDragData) / 2 + 1;
            bool notAmong = ((form - kKvIsFormAmongDragData) & 1) != 0;
            // The array word was the right operand, so the key moved there.
            KvAutoString key;
            if (!context.evaluateNodeAsString(right, kErrorLeft, key.OutRef()))
                return;
            bool among = false;
            KvPasteboardEvalIsAmongKeys(context, which, key, among);
            KvOperatorSetBool(r_value, among != notAmong);
            return;
        }
        UnknownForm(context);
        return;
    }
}

namespace {

// The text of a literal that is not empty and that neither octal reading
// takes for a number, else null.
KvStringRef WordOf(KvExpressionNode *node) {
    // A node that is not a literal gives null, because its value can change between evaluations.
    // The text is returned without taking a reference here; it belongs to the literal's value.
    KvLiteralNode *literal = dynamic_cast<KvLiteralNode *>(node);
    if (literal == nullptr || literal->value == nullptr)
        return nullptr;
    uint32_t type = KvValueGetTypeCode(literal->value);
    KvStringRef text = type == kKvValueTypeCodeString ? static_cast<KvStringRef>(literal->value)
                       : type == kKvValueTypeCodeName ? KvNameGetString(static_cast<KvNameRef>(literal->value))
                                                      : nullptr;
    double number;
    // A literal such as "12" must take the general path, where it can equal a number written
    // differently. Both settings of the last argument are tried, so a text that only one reading
    // accepts as a number is also ruled out.
    if (text == nullptr || KvStringIsEmpty(text) || KvStringGetNumericValue(text, number) ||
        KvTypeConvertStringToReal(text, number, false) || KvTypeConvertStringToReal(text, number, true))
        return nullptr;
    return text;
}

} // namespace

// The right side is tried first. If both sides are words, the left one is simply evaluated as the
// other operand.
void KvIsOperator::findWordOperand() {
    if ((wordText = WordOf(right)) != nullptr)
        wordSide = WordSide::Right;
    else if ((wordText = WordOf(left)) != nullptr)
        wordSide = WordSide::Left;
    else
        wordSide = WordSide::None;
}

// What the general equality answers when one side is a word: a word is no
// number, no array and not empty, so only a text that is neither empty nor a
// proper array can equal it, compared as text.
void KvIsOperator::evalAgainstWord(KvExecutionContext &context, KvTaggedValue &r_value) {
    bool wordRight = wordSide == WordSide::Right;
    // These are the codes the general comparison uses for the same sides, so an error reads alike
    // on both paths.
    uint16_t code = wordRight ? 198 : 199;
    KvTaggedValue evaluated;
    if (!context.evaluateNode(wordRight ? left : right, code, evaluated))
        return;
    KvCompareOption option = KvCompareOption(context.stringOptions);
    if (evaluated.kind == kKvTaggedValueKindString) {
        // A text (a chunk's) is compared as it is.
        KvAutoString text(static_cast<KvStringRef>(evaluated.slot.valueRef));
        // The same string object is equal without a look at its characters, and wordText is not
        // empty, so this can't match two empty texts. The operands keep their script order in the
        // comparison.
        bool equal = text.Get() == wordText ||
                     (!KvStringIsEmpty(text) && (wordRight ? KvStringIsEqualTo(text, wordText, option)
                                                           : KvStringIsEqualTo(wordText, text, option)));
        KvOperatorSetBool(r_value, equal != negated);
        return;
    }
    KvTaggedValueSlot converted;
    converted.bits = 0;
    // Kinds other than a string are first turned into a value. A failed conversion is reported
    // here, whereas a failure in evaluateNode above just returns.
    if (!context.coerceTaggedValue(evaluated.kind, evaluated.slot, kKvTaggedValueKindValue, converted)) {
        context.throwError(code);
        return;
    }
    KvAutoValue other(converted.valueRef);
    bool equal = false;
    if (other.Get() == wordText) {
        equal = true;
    } else if (other.Get() != nullptr && !KvValueIsEmpty(other) &&
               !(KvValueIsArray(other) && !KvArrayIsEmpty(static_cast<KvArrayRef>(other.Get())))) {
        KvAutoString text;
        // A value that can't become text counts as unequal, so "is not" answers true for it.
        equal = context.coerceToString(other, text.OutRef()) &&
                (wordRight ? KvStringIsEqualTo(text, wordText, option) : KvStringIsEqualTo(wordText, text, option));
    }
    KvOperatorSetBool(r_value, equal != negated);
}

// chunkCode decides how the operands are read: a name and an array for keys, data for bytes,
// strings for the other chunks.
void KvIsOperator::evalAmong(KvExecutionContext &context, KvTaggedValue &r_value) {
    bool found = false;
    if (chunkCode == kAmongKeys) {
        KvAutoName key;
        if (!context.evaluateNodeAsName(left, kErrorLeft, key.OutRef()))
            return;
        KvAutoArray array;
        // The result isn't tested, unlike the key's above: the key test runs whatever the right
        // operand gave.
        context.evaluateNodeAsArrayOrEmpty(right, kErrorRight, array.OutRef());
        KvArraysEvalIsAmongTheKeysOf(context, key, array, found);
    } else if (chunkCode == kChunkBytes) {
        KvAutoData needle, data;
        if (!context.evaluateNodeAsData(left, kErrorLeft, needle.OutRef()) ||
            !context.evaluateNodeAsData(right, kErrorRight, data.OutRef()))
            return;
        KvStringsEvalIsAmongTheBytesOf(context, needle, data, found);
    } else if (chunkCode == kAmongObjects) {
        // Neither operand is evaluated, so they can't raise an error or have an effect. "is among"
        // gives false and "is not among" gives true.
        found = false;
    } else {
        KvAutoString needle, text;
        if (!context.evaluateNodeAsString(left, kErrorLeft, needle.OutRef()) ||
            !context.evaluateNodeAsString(right, kErrorRight, text.OutRef()))
            return;
        KvStringsEvalIsAmongTheChunksOf(context, chunkCode, needle, text, found);
        // The chunk test reports failure through the context and not by a return value, so this
        // check keeps a failed test from writing r_value.
        if (context.isFailed())
            return;
    }
    KvOperatorSetBool(r_value, found != negated);
}

// Tests whether the value can be read as the type, whatever way it is held, which is the looser
// counterpart of evalStrictType.
void KvIsOperator::evalType(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoValue value;
    if (!context.evaluateNodeAsValue(right, kErrorLeft, value.OutRef()))
        return;
    bool result = false;
    switch (valueType) {
    case kTypeInteger:
        KvMathEvalIsAnInteger(context, value, result);
        break;
    case kTypeNumber:
        KvMathEvalIsANumber(context, value, result);
        break;
    case kTypeBoolean:
        KvLogicEvalIsABoolean(context, value, result);
        break;
    case kTypeArray:
        KvArraysEvalIsAnArray(context, value, result);
        break;
    case kTypeColor:
        KvInterfaceEvalIsColor(context, value, result);
        break;
    case kTypePoint:
        KvInterfaceEvalIsPoint(context, value, result);
        break;
    case kTypeRectangle:
        KvInterfaceEvalIsRectangle(context, value, result);
        break;
    case kTypeAscii:
        KvStringsEvalIsAscii(context, value, result);
        break;
    // The parser refuses only code 0 after an article, so the "among" row gets this far. No value
    // is of that type.
    case kTypeAmong:
        result = false;
        break;
    case kTypeDate:
        KvDateTimeEvalIsADate(context, value, result);
        break;
    default:
        UnknownForm(context);
        return;
    }
    KvOperatorSetBool(r_value, result != negated);
}

// Judges the value by how it is held and converts nothing: the text "5" is strictly a string, not
// strictly an integer. That is why it calls evaluateNode and not evaluateNodeAsValue.
void KvIsOperator::evalStrictType(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoTaggedValue value;
    if (!context.evaluateNode(right, kErrorLeft, *value))
        return;
    // Kinds that hold no value reference, such as a native integer, leave held null and get the
    // null type code. They are then recognised by value->kind alone.
    KvValueRef held = KvTaggedValueHoldsValueRef(value->kind) ? value->slot.valueRef : nullptr;
    uint32_t type = held != nullptr ? KvValueGetTypeCode(held) : kKvValueTypeCodeNull;
    bool result = false;
    switch (valueType) {
    case kStrictNothing:
        // The held test matters: a native integer 5 also has the null type code here and would
        // otherwise pass as nothing.
        result = value->kind == kKvTaggedValueKindNone || (held != nullptr && type == kKvValueTypeCodeNull);
        break;
    case kTypeBoolean:
        result = value->kind == kKvTaggedValueKindBool || type == kKvValueTypeCodeBoolean;
        break;
    case kTypeInteger:
        // A native integer of either sign kind counts, and so does a number value stored as an
        // integer. The cast is reached only when the type is a number, so held is not null there.
        result = value->kind == kKvTaggedValueKindInteger || value->kind == kKvTaggedValueKindUnsigned ||
                 (type == kKvValueTypeCodeNumber && KvNumberIsInteger(static_cast<KvNumberRef>(held)));
        break;
    case kStrictReal:
        // Storage decides, not the amount: 5 held as a double is strictly a real and not strictly
        // an integer.
        result = value->kind == kKvTaggedValueKindDouble || value->kind == kKvTaggedValueKindFloat ||
                 (type == kKvValueTypeCodeNumber && KvNumberIsReal(static_cast<KvNumberRef>(held)));
        break;
    case kStrictString:
        // A name counts as a string, since scripts see both as text. Data does not; it has its own
        // case below.
        result = held != nullptr && (type == kKvValueTypeCodeString || type == kKvValueTypeCodeName);
        break;
    case kStrictBinaryString:
        result = held != nullptr && type == kKvValueTypeCodeData;
        break;
    case kTypeArray:
        result = held != nullptr && type == kKvValueTypeCodeArray;
        break;
    default:
        break;
    }
    KvOperatorSetBool(r_value, result != negated);
}
