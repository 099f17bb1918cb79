#include "engine/script/functions/operators.h"

#include <cstring>

#include "engine/core/number_text.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/exec/string_ops.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

KvConcatOperator::KvConcatOperator() {
    rank = 9;
    shape = KvNodeShape::Concat;
}

namespace {

// An operand of "&" as native text: a number written into `buffer` by the
// rules its text would follow, or a native string's own characters. False
// when the operand needs the general conversion.
struct ConcatText {
    char buffer[24];
    const char *chars = nullptr;
    uint32_t length = 0;
    // The number a whole number's text reads back as exactly.
    bool whole = false;
    double number = 0;
};

// A string's own characters, where it has native ones.
inline bool GetNativeConcatText(KvStringRef string, ConcatText &r_text) {
    const KvNativeChar *chars = KvStringGetNativeCharPtr(string);
    if (chars == nullptr)
        return false;
    r_text.chars = reinterpret_cast<const char *>(chars);
    r_text.length = KvStringGetLength(string);
    return true;
}

inline bool GetConcatText(KvExecutionContext &context, const KvTaggedValue &value, ConcatText &r_text) {
    double real;
    switch (value.kind) {
    case kKvTaggedValueKindInteger:
        r_text.length = KvIntegerFormat(r_text.buffer, value.slot.integerValue);
        r_text.chars = r_text.buffer;
        r_text.whole = true;
        r_text.number = value.slot.integerValue;
        return true;
    case kKvTaggedValueKindDouble:
        real = value.slot.doubleValue;
        break;
    case kKvTaggedValueKindNumber: {
        KvNumberRef number = static_cast<KvNumberRef>(value.slot.valueRef);
        if (KvNumberIsInteger(number)) {
            int32_t integer = KvNumberFetchAsInteger(number);
            r_text.length = KvIntegerFormat(r_text.buffer, integer);
            r_text.chars = r_text.buffer;
            r_text.whole = true;
            r_text.number = integer;
            return true;
        }
        real = KvNumberFetchAsReal(number);
        break;
    }
    case kKvTaggedValueKindString:
    case kKvTaggedValueKindName: {
        KvStringRef string = value.kind == kKvTaggedValueKindName
                                 ? KvNameGetString(static_cast<KvNameRef>(value.slot.valueRef))
                                 : static_cast<KvStringRef>(value.slot.valueRef);
        return GetNativeConcatText(string, r_text);
    }
    default:
        return false;
    }
    r_text.length = KvRealFormatWhole(r_text.buffer, real, context.numberFormatWidth, context.numberFormatTrailing,
                                      context.numberFormatForce);
    if (r_text.length == 0)
        return false;
    r_text.chars = r_text.buffer;
    r_text.whole = true;
    r_text.number = real;
    return true;
}

// A literal of no text: quoted "" or empty.
bool IsEmptyLiteral(const KvExpressionNode *node) {
    if (node == nullptr || (node->shape != KvNodeShape::NameLiteral && node->shape != KvNodeShape::TextLiteral))
        return false;
    KvValueRef value = static_cast<const KvLiteralNode *>(node)->value;
    return value == kKvEmptyName || value == kKvEmptyString;
}

// A literal operand, whose text is read from the node without evaluating it.
bool IsLiteralOperand(const KvExpressionNode *node) {
    return node != nullptr && (node->shape == KvNodeShape::TextLiteral || node->shape == KvNodeShape::NameLiteral ||
                               node->shape == KvNodeShape::NumberLiteral);
}

bool HasSubscripts(const KvExpressionNode *reference) {
    uint8_t count = static_cast<const KvVariableReferenceNode *>(reference)->subscriptCount;
    return count != 0 && count != kKvSubscriptsNotAllowed;
}

// A literal operand's text: its own spelling, which is what its evaluation
// would give. Read after the other operand is evaluated, which could switch
// a shared string's storage.
bool GetLiteralConcatText(const KvExpressionNode *node, ConcatText &r_text) {
    const KvLiteralNode *literal = static_cast<const KvLiteralNode *>(node);
    KvStringRef string;
    if (literal->kind == kKvTaggedValueKindName)
        string = KvNameGetString(static_cast<KvNameRef>(literal->value));
    else if (literal->kind == kKvTaggedValueKindString)
        string = static_cast<KvStringRef>(literal->value);
    else
        return false;
    return GetNativeConcatText(string, r_text);
}

// One operand's text as a string of its own; a number keeps its number, as
// the number's own text does.
bool MakeConcatText(const ConcatText &text, KvStringRef &r_string) {
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.chars), text.length, r_string))
        return false;
    if (text.whole)
        KvStringSetNumericValue(r_string, text.number);
    return true;
}

// The joined text of two native operands in one string.
bool JoinConcatTexts(const ConcatText &a, const ConcatText &b, KvStringRef &r_joined) {
    uint64_t total = uint64_t(a.length) + b.length;
    if (total >= 0x7FFFFFFFu)
        return false;
    // `n & ""`: the one text as it is, no joining buffer.
    if ((a.length == 0) != (b.length == 0))
        return MakeConcatText(a.length == 0 ? b : a, r_joined);
    char small[128];
    char *chars = small;
    if (total > sizeof small && !KvMemoryNew(size_t(total), reinterpret_cast<void **>(&chars)))
        return false;
    memcpy(chars, a.chars, a.length);
    memcpy(chars + a.length, b.chars, b.length);
    bool made = KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(chars), uint32_t(total), r_joined);
    if (chars != small)
        KvMemoryDelete(chars);
    return made;
}

// The joined text of two native operands in the caller's buffer, as
// JoinConcatTexts would make it (one text alone keeps its number); false
// when it does not fit.
bool TakeJoinedText(const ConcatText &a, const ConcatText &b, KvJoinedText &r_text) {
    uint64_t total = uint64_t(a.length) + b.length;
    if (total > KvJoinedText::kCapacity)
        return false;
    if ((a.length == 0) != (b.length == 0)) {
        const ConcatText &one = a.length == 0 ? b : a;
        r_text.whole = one.whole;
        r_text.number = one.number;
    } else {
        r_text.whole = false;
    }
    if (a.length != 0)
        memcpy(r_text.chars, a.chars, a.length);
    if (b.length != 0)
        memcpy(r_text.chars + a.length, b.chars, b.length);
    r_text.length = uint32_t(total);
    r_text.present = true;
    return true;
}

} // namespace

namespace {

// An operand of "&" as evaluating it gives it; a literal text and a whole
// variable's number are taken as they are, without the evaluation.
bool EvaluateConcatOperand(KvExecutionContext &context, KvExpressionNode *node, uint16_t code,
                           KvTaggedValue &r_value) {
    if (node != nullptr && node->shape == KvNodeShape::VariableReference) {
        const KvTaggedValue *value = KvPlainVariableValue(node);
        if (value != nullptr && (value->kind == kKvTaggedValueKindDouble || value->kind == kKvTaggedValueKindInteger)) {
            r_value = *value;
            return true;
        }
    }
    return context.evaluateNode(node, code, r_value);
}

// The result: a string just made, which the result owns.
inline void SetNewString(KvTaggedValue &r_value, KvStringRef string) {
    r_value.slot.bits = 0;
    r_value.slot.valueRef = string;
    r_value.kind = kKvTaggedValueKindString;
}

} // namespace

void KvConcatOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvJoinedText text;
    evalJoinedText(context, text, r_value);
    if (!text.present || context.isFailed())
        return;
    KvStringRef made;
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.chars), text.length, made)) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (text.whole)
        KvStringSetNumericValue(made, text.number);
    SetNewString(r_value, made);
}

// The joined text of the literal and the variable's whole number, the
// number's digits written straight after the literal's copied text; false
// when the variable holds anything else or its number's text needs the
// general formatting.
bool KvConcatOperator::joinPrefixAndNumber(KvExecutionContext &context, KvJoinedText &r_text) {
    if (m_joinShape == JoinShape::Unknown) {
        ConcatText text;
        bool prefix = IsLiteralOperand(left) && GetLiteralConcatText(left, text) && text.length > 0 &&
                      text.length <= kPrefixCapacity && right != nullptr &&
                      right->shape == KvNodeShape::VariableReference && !HasSubscripts(right);
        if (prefix) {
            memset(m_prefix, 0, sizeof m_prefix);
            memcpy(m_prefix, text.chars, text.length);
            m_prefixLength = uint8_t(text.length);
            m_prefixHash = KvArrayHashKeyChars(reinterpret_cast<const KvNativeChar *>(m_prefix), m_prefixLength);
        }
        m_joinShape = prefix ? JoinShape::PrefixThenVariable : JoinShape::Other;
    }
    if (m_joinShape != JoinShape::PrefixThenVariable)
        return false;
    const KvTaggedValue *value = KvPlainVariableValue(right);
    if (value == nullptr ||
        (value->kind != kKvTaggedValueKindDouble && value->kind != kKvTaggedValueKindInteger))
        return false;
    // The whole prefix buffer at once, a copy of known size; the digits
    // (at most 24 characters) then go after the prefix's own length.
    static_assert(kPrefixCapacity + 24 <= KvJoinedText::kCapacity, "a number's text fits after the prefix");
    memcpy(r_text.chars, m_prefix, kPrefixCapacity);
    char *digits = r_text.chars + m_prefixLength;
    uint32_t length = value->kind == kKvTaggedValueKindInteger
                          ? KvIntegerFormat(digits, value->slot.integerValue)
                          : KvRealFormatWhole(digits, value->slot.doubleValue, context.numberFormatWidth,
                                              context.numberFormatTrailing, context.numberFormatForce);
    if (length == 0)
        return false;
    r_text.length = m_prefixLength + length;
    r_text.whole = false;
    r_text.present = true;
    r_text.hash = KvArrayHashKeyCharsFrom(m_prefixHash, reinterpret_cast<const KvNativeChar *>(digits), length);
    r_text.hashed = true;
    return true;
}

void KvConcatOperator::evalJoinedTextGenerally(KvExecutionContext &context, KvJoinedText &r_text,
                                               KvTaggedValue &r_value) {
    // `n & ""` and `"" & n` of a whole variable, the usual way to make a
    // number's text: the variable's text alone, read where it is.
    KvExpressionNode *alone = IsEmptyLiteral(right) ? left : IsEmptyLiteral(left) ? right : nullptr;
    if (alone != nullptr) {
        const KvTaggedValue *value = KvPlainVariableValue(alone);
        ConcatText text;
        if (value != nullptr && GetConcatText(context, *value, text)) {
            if (TakeJoinedText(text, ConcatText(), r_text))
                return;
            KvStringRef made;
            if (!MakeConcatText(text, made)) {
                context.status = kKvEngineStatusError;
                return;
            }
            SetNewString(r_value, made);
            return;
        }
    }
    // Literal operands give their texts from the node; the others are
    // evaluated in turn, left first.
    KvAutoTaggedValue firstTagged, secondTagged;
    bool firstLiteral = IsLiteralOperand(left);
    if (!firstLiteral && !EvaluateConcatOperand(context, left, 118, *firstTagged))
        return;
    bool secondLiteral = IsLiteralOperand(right);
    if (!secondLiteral && !EvaluateConcatOperand(context, right, 119, *secondTagged))
        return;
    // Numbers and native strings join without the values and texts the
    // general path would make for them (`"k" & i`, `n & ""`).
    ConcatText firstText, secondText;
    if ((firstLiteral ? GetLiteralConcatText(left, firstText) : GetConcatText(context, *firstTagged, firstText)) &&
        (secondLiteral ? GetLiteralConcatText(right, secondText)
                       : GetConcatText(context, *secondTagged, secondText))) {
        if (TakeJoinedText(firstText, secondText, r_text))
            return;
        KvStringRef joined;
        if (!JoinConcatTexts(firstText, secondText, joined)) {
            context.status = kKvEngineStatusError;
            return;
        }
        SetNewString(r_value, joined);
        return;
    }
    // A literal's evaluation has no effects: taken now for the general path.
    if ((firstLiteral && !context.evaluateNode(left, 118, *firstTagged)) ||
        (secondLiteral && !context.evaluateNode(right, 119, *secondTagged)))
        return;
    KvAutoValue first, second;
    if (!context.makeValueFromTaggedValue(firstTagged->kind, firstTagged->slot, first.OutRef())) {
        context.throwError(118);
        return;
    }
    firstTagged.Take();
    if (!context.makeValueFromTaggedValue(secondTagged->kind, secondTagged->slot, second.OutRef())) {
        context.throwError(119);
        return;
    }
    secondTagged.Take();
    if (KvValueGetTypeCode(first) == kKvValueTypeCodeData && KvValueGetTypeCode(second) == kKvValueTypeCodeData) {
        KvDataRef joined = nullptr;
        KvStringsEvalConcatenateBytes(context, static_cast<KvDataRef>(first.Get()),
                                      static_cast<KvDataRef>(second.Get()), joined);
        if (!context.isFailed())
            KvTaggedValueSetFromValueRef(r_value, joined);
        return;
    }
    KvAutoString a, b;
    if (!context.coerceToString(first, a.OutRef())) {
        context.throwError(118);
        return;
    }
    if (!context.coerceToString(second, b.OutRef())) {
        context.throwError(119);
        return;
    }
    KvStringRef joined = nullptr;
    KvStringsEvalConcatenate(context, a, b, joined);
    if (!context.isFailed())
        KvTaggedValueSetFromValueRef(r_value, joined);
}

KvConcatSpaceOperator::KvConcatSpaceOperator() {
    rank = 9;
}

void KvConcatSpaceOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString first, second;
    if (!context.evaluateNodeAsString(left, 116, first.OutRef()) ||
        !context.evaluateNodeAsString(right, 117, second.OutRef()))
        return;
    KvStringRef joined = nullptr;
    KvStringsEvalConcatenateWithSpace(context, first, second, joined);
    if (!context.isFailed())
        KvTaggedValueSetFromValueRef(r_value, joined);
}
