// Evaluating expression nodes to the kinds statements need.
#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_array.h"
#include "foundation/kv_value.h"

// The node writes straight into the caller's value: a copy through a local
// reads the slot and kind back as one wide load right after their two
// narrow stores, which stalls on every evaluation.
bool KvExecutionContext::evaluateNode(KvExpressionNode *node, uint16_t code, KvTaggedValue &r_value) {
    // The old contents of r_value are overwritten here and not released, so a caller must not pass
    // in a value that still owns a reference. Clearing comes before the null test so that this
    // early failure also hands back a value of no kind.
    r_value.slot.bits = 0;
    r_value.kind = kKvTaggedValueKindNone;
    // A form that parsed without this operand (an ordinal url, a node that
    // never parsed) fails here rather than in the caller.
    if (node == nullptr) {
        throwError(code);
        return false;
    }
    // Arithmetic whose operands' numbers are at hand (a subscript, a chunk
    // position, an argument) needs neither the virtual call nor the checks.
    double number;
    // The shape test comes first because it is what makes the downcast valid. number is read only
    // when quickReal returns true; otherwise the node goes through the ordinary eval below.
    if (node->shape == KvNodeShape::Arithmetic && static_cast<KvArithmeticOperator *>(node)->quickReal(number)) {
        r_value.slot.doubleValue = number;
        r_value.kind = kKvTaggedValueKindDouble;
        return true;
    }
    // eval has no result to test: a failure shows in the context's status, which is why isFailed
    // is asked straight afterwards.
    node->eval(*this, r_value);
    if (isFailed()) {
        // A node may have stored something before it failed. It is released here, so a caller that
        // gets false has nothing to clean up.
        KvTaggedValueRelease(r_value);
        throwError(code);
        return false;
    }
    return true;
}

// Lets the node produce the wanted kind itself through evalAs, where evaluateNode takes whatever
// kind comes and leaves conversion to the caller. The kind is not handed back, so the caller must
// read the slot member that belongs to the kind it asked for. On failure code is thrown and r_slot
// is left as it was, which may be uninitialised.
bool KvExecutionContext::evaluateAs(KvExpressionNode *node, uint16_t code, KvTaggedValueKind kind,
                                    KvTaggedValueSlot &r_slot) {
    KvTaggedValue value;
    value.slot.bits = 0;
    value.kind = kKvTaggedValueKindNone;
    if (node == nullptr) {
        throwError(code);
        return false;
    }
    node->evalAs(*this, kind, value);
    if (isFailed()) {
        throwError(code);
        return false;
    }
    // The slot is passed on as raw bits, so one function serves references, chars, points, colors
    // and rectangles alike. This relies on bits spanning whichever member the caller reads next.
    r_slot.bits = value.slot.bits;
    return true;
}

// Stamps out the evaluators that yield a reference. The static_cast is unchecked, so the type and
// kind given on each line below must agree: a mismatch would compile and hand out a reference of
// the wrong type. The reference belongs to the caller on success, and r_value is not written on
// failure.
#define KV_EVALUATE_REF(method, type, kind)                                                                  \
    bool KvExecutionContext::method(KvExpressionNode *node, uint16_t code, type &r_value) {                    \
        KvTaggedValueSlot slot;                                                                                \
        if (!evaluateAs(node, code, kind, slot))                                                               \
            return false;                                                                                      \
        r_value = static_cast<type>(slot.valueRef);                                                            \
        return true;                                                                                           \
    }

KV_EVALUATE_REF(evaluateNodeAsValue, KvValueRef, kKvTaggedValueKindValue)
KV_EVALUATE_REF(evaluateNodeAsBooleanValue, KvBooleanRef, kKvTaggedValueKindBooleanValue)
KV_EVALUATE_REF(evaluateNodeAsString, KvStringRef, kKvTaggedValueKindString)
KV_EVALUATE_REF(evaluateNodeAsName, KvNameRef, kKvTaggedValueKindName)
KV_EVALUATE_REF(evaluateNodeAsData, KvDataRef, kKvTaggedValueKindData)
KV_EVALUATE_REF(evaluateNodeAsArray, KvArrayRef, kKvTaggedValueKindArray)
KV_EVALUATE_REF(evaluateNodeAsNumber, KvNumberRef, kKvTaggedValueKindNumber)

#undef KV_EVALUATE_REF

bool KvExecutionContext::evaluateNodeAsMutableString(KvExpressionNode *node, uint16_t code, KvStringRef &r_value) {
    // Evaluates to an ordinary string first, then swaps it for a mutable copy, so that the caller
    // can edit the result without touching a string that others may share.
    KvStringRef string;
    if (!evaluateNodeAsString(node, code, string))
        return false;
    // The copying call takes over the reference held in string, which is why no release follows on
    // the success path.
    if (!KvStringMutableCopyAndRelease(string, r_value)) {
        throwError(code);
        return false;
    }
    return true;
}

// Evaluates to whatever kind the node gives and then coerces to the number kind asked for. A
// literal skips evaluation: for a literal 3 the value becomes the double 3.0, and a request for
// the unsigned kind leaves 3 in r_slot.unsignedValue. The integer, unsigned and double evaluators
// below all rest on this.
bool KvExecutionContext::evaluateNodeAsNumericKind(KvExpressionNode *node, uint16_t code, KvTaggedValueKind kind,
                                                   KvTaggedValueSlot &r_slot) {
    KvTaggedValue value;
    double literal;
    // The null test guards the literal lookup. A null node then drops to evaluateNode, which
    // throws code for it, so no separate branch is needed.
    if (node != nullptr && KvExpressionNodeGetLiteralNumber(node, literal)) {
        value.slot.bits = 0;
        value.slot.doubleValue = literal;
        value.kind = kKvTaggedValueKindDouble;
    } else if (!evaluateNode(node, code, value)) {
        return false;
    }
    // The coercion consumes the value, including a reference it may hold, so nothing is released
    // here whichever way it ends.
    if (!coerceTaggedValue(value.kind, value.slot, kind, r_slot)) {
        throwError(code);
        return false;
    }
    return true;
}

// As evaluateNodeAsNumericKind, but an empty value is refused with code before coercion gets to
// decide what number emptiness stands for. Use it where a missing number must be an error.
bool KvExecutionContext::evaluateNodeAsNonEmptyNumericKind(KvExpressionNode *node, uint16_t code,
                                                           KvTaggedValueKind kind, KvTaggedValueSlot &r_slot) {
    KvTaggedValue value;
    if (!evaluateNode(node, code, value))
        return false;
    // The kind is tested first because valueRef is meaningful only for kinds that hold a
    // reference. A value that is already a bare number passes straight through, so 0 is not taken
    // for empty.
    if (KvTaggedValueHoldsValueRef(value.kind) && KvValueIsEmpty(value.slot.valueRef)) {
        // This path never reaches the coercion that would consume the value, so the reference has
        // to be released by hand.
        KvTaggedValueRelease(value);
        throwError(code);
        return false;
    }
    if (!coerceTaggedValue(value.kind, value.slot, kind, r_slot)) {
        throwError(code);
        return false;
    }
    return true;
}

// The kind requested and the slot member read must stay paired, here and in the integer and double
// forms: the slot is a union, and reading another member would reinterpret the bits. r_value
// changes only on success, so a caller's earlier setting survives a failure.
bool KvExecutionContext::evaluateNodeAsUnsigned(KvExpressionNode *node, uint16_t code, uint32_t &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateNodeAsNumericKind(node, code, kKvTaggedValueKindUnsigned, slot))
        return false;
    r_value = slot.unsignedValue;
    return true;
}

bool KvExecutionContext::evaluateNodeAsInteger(KvExpressionNode *node, uint16_t code, int32_t &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateNodeAsNumericKind(node, code, kKvTaggedValueKindInteger, slot))
        return false;
    r_value = slot.integerValue;
    return true;
}

bool KvExecutionContext::evaluateNodeAsDouble(KvExpressionNode *node, uint16_t code, double &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateNodeAsNumericKind(node, code, kKvTaggedValueKindDouble, slot))
        return false;
    r_value = slot.doubleValue;
    return true;
}

// Differs from evaluateNodeAsUnsigned only for an empty value, which fails with code here instead
// of being passed to the coercion.
bool KvExecutionContext::evaluateNodeAsNonEmptyUnsigned(KvExpressionNode *node, uint16_t code, uint32_t &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateNodeAsNonEmptyNumericKind(node, code, kKvTaggedValueKindUnsigned, slot))
        return false;
    r_value = slot.unsignedValue;
    return true;
}

bool KvExecutionContext::evaluateNodeAsNonEmptyInteger(KvExpressionNode *node, uint16_t code, int32_t &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateNodeAsNonEmptyNumericKind(node, code, kKvTaggedValueKindInteger, slot))
        return false;
    r_value = slot.integerValue;
    return true;
}

// Asks the node for a bool, and a node that cannot give one is an error. evaluateNodeIsTrue is the
// lenient counterpart, where a text other than "true" simply counts as false.
bool KvExecutionContext::evaluateNodeAsBool(KvExpressionNode *node, uint16_t code, bool &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateAs(node, code, kKvTaggedValueKindBool, slot))
        return false;
    r_value = slot.boolValue;
    return true;
}

// Answers whether the value is true without insisting that it is a bool. The texts "true" and
// "TRUE" give true, while "yes" or the number 5 give false with no error. It fails only when
// evaluation fails or the value cannot become a string.
bool KvExecutionContext::evaluateNodeIsTrue(KvExpressionNode *node, uint16_t code, bool &r_value) {
    // A comparison answers a bool: no text to make and read back.
    KvTaggedValue value;
    if (!evaluateNode(node, code, value))
        return false;
    if (value.kind == kKvTaggedValueKindBool) {
        r_value = value.slot.boolValue;
        return true;
    }
    // Anything other than a bool is compared by its text. The original value is consumed by the
    // coercion, leaving the converted string as the one reference to look after.
    KvTaggedValueSlot converted;
    converted.bits = 0;
    if (!coerceTaggedValue(value.kind, value.slot, kKvTaggedValueKindString, converted)) {
        throwError(code);
        return false;
    }
    KvStringRef string = static_cast<KvStringRef>(converted.valueRef);
    r_value = KvStringIsEqualToCString(string, "true", kKvCompareCaseless);
    // The comparison only reads the string, so the reference gained from the coercion is given
    // back here.
    KvValueRelease(string);
    return true;
}

bool KvExecutionContext::evaluateNodeAsChar(KvExpressionNode *node, uint16_t code, KvNativeChar &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateAs(node, code, kKvTaggedValueKindChar, slot))
        return false;
    r_value = slot.charValue;
    return true;
}

// The point, color and rectangle forms copy a plain structure out of the slot, so the caller has
// nothing to release afterwards.
bool KvExecutionContext::evaluateNodeAsPoint(KvExpressionNode *node, uint16_t code, KvPoint &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateAs(node, code, kKvTaggedValueKindPoint, slot))
        return false;
    r_value = slot.pointValue;
    return true;
}

bool KvExecutionContext::evaluateNodeAsColor(KvExpressionNode *node, uint16_t code, KvColor &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateAs(node, code, kKvTaggedValueKindColor, slot))
        return false;
    r_value = slot.colorValue;
    return true;
}

bool KvExecutionContext::evaluateNodeAsRectangle(KvExpressionNode *node, uint16_t code, KvRectangle &r_value) {
    KvTaggedValueSlot slot;
    if (!evaluateAs(node, code, kKvTaggedValueKindRectangle, slot))
        return false;
    r_value = slot.rectangleValue;
    return true;
}

// Cannot fail: a null node and a failed evaluation both give the empty array, and the error code
// parameter is unnamed because it is never thrown. Callers therefore cannot tell a bad operand
// from an empty one.
bool KvExecutionContext::evaluateNodeAsArrayOrEmpty(KvExpressionNode *node, uint16_t, KvArrayRef &r_value) {
    KvTaggedValue value = KvTaggedValueNone();
    if (node == nullptr) {
        // The shared empty array is retained so that the caller can release the result in the same
        // way whichever path produced it.
        r_value = KvRetain(kKvEmptyArray);
        return true;
    }
    node->evalAs(*this, kKvTaggedValueKindArray, value);
    if (isFailed()) {
        // Puts the status back to normal, since otherwise the failure just swallowed would still
        // be seen by the next isFailed test and stop the statement.
        status = kKvEngineStatusNormal;
        r_value = KvRetain(kKvEmptyArray);
        return true;
    }
    r_value = static_cast<KvArrayRef>(value.slot.valueRef);
    return true;
}

// --- optional operands -----------------------------------------------------

#define KV_EVALUATE_OPTIONAL_REF(method, required, type)                                                     \
    bool KvExecutionContext::method(KvExpressionNode *node, type fallback, uint16_t code, type &r_value) {    \
        if (node == nullptr) {                                                                                 \
            r_value = fallback != nullptr ? static_cast<type>(KvValueRetain(fallback)) : nullptr;              \
            return true;                                                                                       \
        }                                                                                                      \
        return required(node, code, r_value);                                                                  \
    }

// A null node means the operand was left out, and the fallback is then retained so that the caller
// owns the result in both cases; a null fallback is passed on as null. The fallback covers absence
// only: an operand that is present but fails to evaluate still throws code and returns false.
KV_EVALUATE_OPTIONAL_REF(evaluateOptionalNodeAsValue, evaluateNodeAsValue, KvValueRef)
KV_EVALUATE_OPTIONAL_REF(evaluateOptionalNodeAsBooleanValue, evaluateNodeAsBooleanValue, KvBooleanRef)
KV_EVALUATE_OPTIONAL_REF(evaluateOptionalNodeAsString, evaluateNodeAsString, KvStringRef)
KV_EVALUATE_OPTIONAL_REF(evaluateOptionalNodeAsName, evaluateNodeAsName, KvNameRef)
KV_EVALUATE_OPTIONAL_REF(evaluateOptionalNodeAsData, evaluateNodeAsData, KvDataRef)
KV_EVALUATE_OPTIONAL_REF(evaluateOptionalNodeAsArray, evaluateNodeAsArray, KvArrayRef)
KV_EVALUATE_OPTIONAL_REF(evaluateOptionalNodeAsNumber, evaluateNodeAsNumber, KvNumberRef)

#undef KV_EVALUATE_OPTIONAL_REF

#define KV_EVALUATE_OPTIONAL_SCALAR(method, required, type)                                                  \
    bool KvExecutionContext::method(KvExpressionNode *node, type fallback, uint16_t code, type &r_value) {    \
        if (node == nullptr) {                                                                                 \
            r_value = fallback;                                                                                \
            return true;                                                                                       \
        }                                                                                                      \
        return required(node, code, r_value);                                                                  \
    }

KV_EVALUATE_OPTIONAL_SCALAR(evaluateOptionalNodeAsUnsigned, evaluateNodeAsUnsigned, uint32_t)
KV_EVALUATE_OPTIONAL_SCALAR(evaluateOptionalNodeAsInteger, evaluateNodeAsInteger, int32_t)
KV_EVALUATE_OPTIONAL_SCALAR(evaluateOptionalNodeAsBool, evaluateNodeAsBool, bool)
KV_EVALUATE_OPTIONAL_SCALAR(evaluateOptionalNodeAsDouble, evaluateNodeAsDouble, double)
KV_EVALUATE_OPTIONAL_SCALAR(evaluateOptionalNodeAsChar, evaluateNodeAsChar, KvNativeChar)

#undef KV_EVALUATE_OPTIONAL_SCALAR

#define KV_EVALUATE_NULLABLE(method, required, type)                                                         \
    bool KvExecutionContext::method(KvExpressionNode *node, uint16_t code, type &r_value) {                    \
        if (node == nullptr) {                                                                                 \
            r_value = nullptr;                                                                                 \
            return true;                                                                                       \
        }                                                                                                      \
        return required(node, code, r_value);                                                                  \
    }

KV_EVALUATE_NULLABLE(evaluateOptionalNodeAsNullableString, evaluateNodeAsString, KvStringRef)
KV_EVALUATE_NULLABLE(evaluateOptionalNodeAsNullableName, evaluateNodeAsName, KvNameRef)
KV_EVALUATE_NULLABLE(evaluateOptionalNodeAsNullableData, evaluateNodeAsData, KvDataRef)
KV_EVALUATE_NULLABLE(evaluateOptionalNodeAsNullableArray, evaluateNodeAsArray, KvArrayRef)

#undef KV_EVALUATE_NULLABLE

bool KvExecutionContext::evaluateOptionalNodeAsPoint(KvExpressionNode *node, uint16_t code, KvPoint *&x_value) {
    // An absent operand succeeds and leaves both the pointer and the point it refers to untouched,
    // so the caller's preset acts as the default. A null x_value also succeeds, and the node is
    // then not evaluated at all. The color and rectangle forms follow the same rule.
    return node == nullptr || x_value == nullptr || evaluateNodeAsPoint(node, code, *x_value);
}

bool KvExecutionContext::evaluateOptionalNodeAsColor(KvExpressionNode *node, uint16_t code, KvColor *&x_value) {
    return node == nullptr || x_value == nullptr || evaluateNodeAsColor(node, code, *x_value);
}

bool KvExecutionContext::evaluateOptionalNodeAsRectangle(KvExpressionNode *node, uint16_t code,
                                                         KvRectangle *&x_value) {
    return node == nullptr || x_value == nullptr || evaluateNodeAsRectangle(node, code, *x_value);
}

// Unlike evaluateOptionalNodeAsColor, this reports the lack of a color by setting the caller's
// pointer to null, and it never throws. The pointer must refer to real storage on entry for a
// color to be returned, and must be tested for null afterwards.
bool KvExecutionContext::evaluateOptionalNodeAsColorOrNone(KvExpressionNode *node, uint16_t, KvColor *&x_value) {
    if (node == nullptr || x_value == nullptr) {
        x_value = nullptr;
        return true;
    }
    KvTaggedValue value = KvTaggedValueNone();
    node->evalAs(*this, kKvTaggedValueKindColor, value);
    if (isFailed()) {
        // A value that is not a color is treated as no color, so the failure is cleared from the
        // status before reporting success.
        status = kKvEngineStatusNormal;
        x_value = nullptr;
        return true;
    }
    *x_value = value.slot.colorValue;
    return true;
}

// --- option arrays ---------------------------------------------------------

namespace {

// Folds a null array into the missing-key case, so the fetchers below need no check of their own.
// They treat the element as still belonging to the array: none of them releases it.
bool FetchElement(KvArrayRef array, bool caseSensitive, KvNameRef key, KvValueRef &r_value) {
    return array != nullptr && KvArrayFetchValue(array, caseSensitive, key, r_value);
}

} // namespace

// Returns false both for a missing key and for an element that does not convert, and throws no
// error code itself, so the caller must decide what a false result means. The short-circuit
// matters: element is uninitialised unless the fetch succeeded. The other required fetchers work
// the same way.
bool KvExecutionContext::fetchArrayElementAsBoolean(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                    KvBooleanRef &r_value) {
    KvValueRef element;
    return FetchElement(array, caseSensitive, key, element) && coerceToBoolean(element, r_value);
}

bool KvExecutionContext::fetchArrayElementAsString(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                   KvStringRef &r_value) {
    KvValueRef element;
    return FetchElement(array, caseSensitive, key, element) && coerceToString(element, r_value);
}

bool KvExecutionContext::fetchArrayElementAsNumber(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                   KvNumberRef &r_value) {
    KvValueRef element;
    return FetchElement(array, caseSensitive, key, element) && coerceToNumber(element, r_value);
}

bool KvExecutionContext::fetchArrayElementAsInteger(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                    int32_t &r_value) {
    KvValueRef element;
    return FetchElement(array, caseSensitive, key, element) && coerceToInteger(element, r_value);
}

bool KvExecutionContext::fetchArrayElementAsUnsigned(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                     uint32_t &r_value) {
    KvValueRef element;
    return FetchElement(array, caseSensitive, key, element) && coerceToUnsigned(element, r_value);
}

bool KvExecutionContext::fetchArrayElementAsDouble(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                   double &r_value) {
    KvValueRef element;
    return FetchElement(array, caseSensitive, key, element) && coerceToReal(element, r_value);
}

bool KvExecutionContext::fetchArrayElementAsArray(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                  KvArrayRef &r_value) {
    KvValueRef element;
    return FetchElement(array, caseSensitive, key, element) && coerceToArray(element, false, r_value);
}

bool KvExecutionContext::fetchArrayElementAsEnum(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                 const KvPropertyEnumInfo &info, uint32_t &r_value) {
    KvValueRef element;
    if (!FetchElement(array, caseSensitive, key, element))
        return false;
    // coerceToEnum takes a tagged value, so the element is wrapped in one. The wrapper adds no
    // reference of its own and is therefore not released.
    KvTaggedValue value;
    value.slot.bits = 0;
    value.slot.valueRef = element;
    value.kind = kKvTaggedValueKindValue;
    return coerceToEnum(info, value, r_value);
}

// Only a missing key, or a null array, yields the default. An element that is present but cannot
// be converted still returns false, so a mistyped option is not mistaken for an omitted one. The
// string and array forms below behave alike.
bool KvExecutionContext::fetchOptionalArrayElementAsBoolean(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                            KvBooleanRef &r_value) {
    KvValueRef element;
    if (!FetchElement(array, caseSensitive, key, element)) {
        // The shared constant is retained to match the converted case, where the caller also
        // receives a reference to release.
        r_value = KvRetain(kKvFalse);
        return true;
    }
    return coerceToBoolean(element, r_value);
}

bool KvExecutionContext::fetchOptionalArrayElementAsString(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                           KvStringRef &r_value) {
    KvValueRef element;
    if (!FetchElement(array, caseSensitive, key, element)) {
        r_value = KvRetain(kKvEmptyString);
        return true;
    }
    return coerceToString(element, r_value);
}

bool KvExecutionContext::fetchOptionalArrayElementAsArray(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                                          KvArrayRef &r_value) {
    KvValueRef element;
    if (!FetchElement(array, caseSensitive, key, element)) {
        r_value = KvRetain(kKvEmptyArray);
        return true;
    }
    return coerceToArray(element, false, r_value);
}
