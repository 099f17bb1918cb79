/*
 * Moves values between foreign and ordinary types for a typed place such as a register. A
 * conversion first looks for a match by pointer or alias, then for a direct import through the
 * bridge type, and only then resolves both types and tests conformance. The outcome has three
 * forms: Converted hands over a reference that the caller must release, Refused means the types do
 * not go together and no error is pending, and Failed means the attempt itself went wrong. The
 * remembered variant puts a small memo of direct imports in front of the same steps.
 */
#include "modules/runtime/value_conversion.h"

#include <cstring>

#include "foundation/foreign_internal.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_number.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/value_internal.h"

namespace {

// A type that does not resolve counts as one that does not match. The error is cleared so that
// callers can answer false or Refused without leaving it pending.
bool Resolve(KvTypeInfoRef type, KvResolvedTypeInfo &r_resolved) {
    if (KvTypeInfoResolve(type, r_resolved))
        return true;
    KvErrorReset();
    return false;
}

bool IsForeignValue(KvValueRef value) {
    return KvValueGetTypeCode(value) == kKvValueTypeCodeForeignValue;
}

// Contents to an ordinary value; Refused when the type has no import.
KvScriptConversion ImportWith(const KvForeignTypeDescriptor *descriptor, KvValueRef value, KvValueRef &r_value) {
    if (descriptor == nullptr || descriptor->importValue == nullptr)
        return KvScriptConversion::Refused;
    if (!descriptor->importValue(descriptor, KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(value)),
                                 false, r_value))
        return KvScriptConversion::Failed;
    return KvScriptConversion::Converted;
}

KvScriptConversion Import(KvValueRef value, KvValueRef &r_value) {
    return ImportWith(KvForeignTypeInfoGetDescriptor(KvValueGetTypeInfo(value)), value, r_value);
}

// The pending error is what tells a failure from a refusal, so this must not be entered with an
// older error still pending.
KvScriptConversion Export(KvValueRef value, KvTypeInfoRef type, KvValueRef &r_value) {
    KvForeignValueRef exported = nullptr;
    if (KvForeignValueExport(type, value, exported)) {
        r_value = exported;
        return KvScriptConversion::Converted;
    }
    return KvErrorIsPending() ? KvScriptConversion::Failed : KvScriptConversion::Refused;
}

// The foreign type a value exported to a place gets: its named type when
// the place names one, as the builtin foreign types are named.
KvTypeInfoRef ForeignTypeOf(const KvResolvedTypeInfo &target) {
    return target.named != nullptr ? target.named : target.type;
}

// Both sides are compared in resolved form, so a name or alias that resolves to the same type as
// either builtin boolean is found too.
bool IsBuiltinBool(KvTypeInfoRef type) {
    KvResolvedTypeInfo resolved = {}, boolType = {}, cBoolType = {};
    if (!Resolve(type, resolved) || !Resolve(kKvBoolTypeInfo, boolType) || !Resolve(kKvCBoolTypeInfo, cBoolType))
        return false;
    return resolved.type == boolType.type || resolved.type == cBoolType.type;
}

KvTypeInfoRef Unaliased(KvTypeInfoRef type) {
    while (KvTypeInfoIsAlias(type))
        type = KvAliasTypeInfoGetTarget(type);
    return type;
}

// The descriptor of a foreign value of plain contents going into a place of
// its bridge type, imported without resolving either type; else null.
const KvForeignTypeDescriptor *DirectImportOf(KvValueRef value, KvTypeInfoRef valueType, KvTypeInfoRef type) {
    // The descriptor is used below without a null test, which the check for a foreign value makes
    // possible. A value type that is an alias is left to the resolving path.
    if (!IsForeignValue(value) || KvTypeInfoIsAlias(valueType))
        return nullptr;
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(valueType);
    if (KvScriptIsDirectBridge(descriptor->bridgeType) && Unaliased(type) == descriptor->bridgeType)
        return descriptor;
    return nullptr;
}

// One of the builtin rows of 32-bit signed contents (sint32, sint, csint
// ...), which share their moves and import by the layout code.
bool IsBuiltinSInt32(const KvForeignTypeDescriptor *descriptor) {
    const KvForeignTypeDescriptor *scalar = KvScriptPlainScalarDescriptor();
    // The order of the tests matters: layout[0] is read only after the first one has made sure
    // that there is exactly one layout entry.
    return KvScriptHasPlainContentsLike(descriptor, scalar) && descriptor->equal == scalar->equal &&
           descriptor->layout[0] == kKvForeignLayoutCodeSInt32;
}

} // namespace

// The builtin scalar types share one move and one finalise, over the bytes.
bool KvScriptHasPlainContents(const KvForeignTypeDescriptor *descriptor) {
    return KvScriptHasPlainContentsLike(descriptor, KvScriptPlainScalarDescriptor());
}

const KvForeignTypeDescriptor *KvScriptPlainScalarDescriptor() {
    return KvForeignTypeInfoGetDescriptor(kKvSInt32TypeInfo);
}

// Sharing the same move and finalize functions is taken as the sign of plain contents. The scalar
// descriptor is a parameter so that a caller who already has it need not fetch it again.
bool KvScriptHasPlainContentsLike(const KvForeignTypeDescriptor *descriptor, const KvForeignTypeDescriptor *scalar) {
    return descriptor->layoutCount == 1 && descriptor->move == scalar->move && descriptor->finalize == scalar->finalize;
}

// The bridge must be a named type that is bound right now to something not foreign. The bound test
// comes before the lookup of the bound type, which needs a binding.
bool KvScriptIsDirectBridge(KvTypeInfoRef bridge) {
    return bridge != kKvNullTypeInfo && KvTypeInfoIsNamed(bridge) && KvNamedTypeInfoIsBound(bridge) &&
           !KvTypeInfoIsForeign(KvNamedTypeInfoGetBoundTypeInfo(bridge));
}

bool KvScriptIsOfPlaceType(KvTypeInfoRef valueType, KvTypeInfoRef placeType) {
    // A place without a type takes any value.
    if (placeType == nullptr || valueType == placeType)
        return true;
    // Module types name the builtin ones through aliases: a value of the
    // named type an alias stands for is of the place's type as well.
    if (!KvTypeInfoIsNamed(valueType))
        return false;
    // Only the place's aliases are followed, never the value's. If the place is alias A of alias B
    // of the number type, a number matches at the second step, while a value of an unrelated named
    // type runs to the end of the chain and gives false.
    while (KvTypeInfoIsAlias(placeType)) {
        placeType = KvAliasTypeInfoGetTarget(placeType);
        if (placeType == valueType)
            return true;
    }
    return false;
}

KvScriptConversion KvScriptConvertValue(KvValueRef value, KvTypeInfoRef type, KvValueRef &r_converted) {
    KvTypeInfoRef valueType = KvValueGetTypeInfo(value);
    // The common case: the value is of the place's own type.
    if (KvScriptIsOfPlaceType(valueType, type)) {
        r_converted = KvValueRetain(value);
        return KvScriptConversion::Converted;
    }
    if (const KvForeignTypeDescriptor *descriptor = DirectImportOf(value, valueType, type))
        return ImportWith(descriptor, value, r_converted);
    // Resolved once, for the conformance test and the conversion alike.
    KvResolvedTypeInfo source = {}, target = {};
    if (!Resolve(valueType, source) || !Resolve(type, target))
        return KvScriptConversion::Refused;
    // Conformance is tested before any import or export, so a mismatch costs no conversion and
    // runs no foreign code.
    if (!KvResolvedTypeInfoConforms(source, target)) {
        KvErrorReset();
        return KvScriptConversion::Refused;
    }
    bool sourceForeign = KvTypeInfoIsForeign(source.type);
    bool targetForeign = KvTypeInfoIsForeign(target.type);
    // Two ordinary types that conform, or two foreign types with one descriptor, need no change of
    // form, so the value itself is retained.
    if ((!sourceForeign && !targetForeign) ||
        (sourceForeign && targetForeign &&
         KvForeignTypeInfoGetDescriptor(source.type) == KvForeignTypeInfoGetDescriptor(target.type))) {
        r_converted = KvValueRetain(value);
        return KvScriptConversion::Converted;
    }
    if (!sourceForeign) {
        // Null stays null for an optional foreign place; exporting it would look for a foreign
        // form of null instead.
        if (value == kKvNull && target.optional) {
            r_converted = KvValueRetain(value);
            return KvScriptConversion::Converted;
        }
        return Export(value, ForeignTypeOf(target), r_converted);
    }
    // Import comes first for every foreign source. For an ordinary place that is the end, while
    // another foreign type is reached by exporting the ordinary value, so sint32 to double goes
    // through a number.
    KvValueRef ordinary = nullptr;
    KvScriptConversion imported = Import(value, ordinary);
    if (imported != KvScriptConversion::Converted || !targetForeign) {
        r_converted = ordinary;
        return imported;
    }
    KvScriptConversion exported = Export(ordinary, ForeignTypeOf(target), r_converted);
    // The value in between is needed only for the export and is released whether or not that
    // succeeded.
    KvValueRelease(ordinary);
    return exported;
}

// The return value says only whether the memo knew the pair; whether the conversion worked is in
// r_conversion. The value must already be known to be foreign, as the cast below does not check
// it.
bool KvScriptConvertFromMemo(KvValueRef value, KvTypeInfoRef type, const KvScriptImportMemo &memo,
                             KvScriptConversion &r_conversion, KvValueRef &r_converted) {
    KvTypeInfoRef valueType = static_cast<__KvForeignValue *>(value)->typeinfo;
    for (const KvScriptImportMemo::Pair &pair : memo.pairs) {
        if (valueType != pair.valueType || type != pair.placeType)
            continue;
        // For 32-bit signed contents the number is built straight from the bytes, without the
        // descriptor's import function. Other pairs still save the search for the descriptor.
        if (!pair.isSInt32) {
            r_conversion = ImportWith(pair.descriptor, value, r_converted);
            return true;
        }
        int32_t integer = 0;
        memcpy(&integer, static_cast<__KvForeignValue *>(value)->contents, sizeof integer);
        KvNumberRef number = nullptr;
        r_conversion = KvNumberCreateWithInteger(integer, number) ? KvScriptConversion::Converted
                                                                  : KvScriptConversion::Failed;
        r_converted = number;
        return true;
    }
    return false;
}

KvScriptConversion KvScriptConvertValueRemembered(KvValueRef value, KvTypeInfoRef type, KvScriptImportMemo &x_memo,
                                                  KvValueRef &r_converted) {
    // The memo holds only imports from foreign types, so other values skip it.
    if (KvValueTypeCodeOf(value) != kKvValueTypeCodeForeignValue)
        return KvScriptConvertValue(value, type, r_converted);
    KvScriptConversion remembered = KvScriptConversion::Refused;
    if (KvScriptConvertFromMemo(value, type, x_memo, remembered, r_converted))
        return remembered;
    KvTypeInfoRef valueType = static_cast<__KvForeignValue *>(value)->typeinfo;
    // A value that already fits its place is merely retained later on, so it takes up no memo
    // entry.
    if (!KvScriptIsOfPlaceType(valueType, type))
        if (const KvForeignTypeDescriptor *descriptor = DirectImportOf(value, valueType, type)) {
            // There are two entries, and older names the one to overwrite. Starting from 0, the
            // first pair goes to entry 0, the second to entry 1 and the third replaces entry 0. A
            // hit does not change older, so the replacement follows the order of insertion and not
            // of use.
            x_memo.pairs[x_memo.older] = {valueType, type, descriptor, IsBuiltinSInt32(descriptor)};
            x_memo.older ^= 1;
            return ImportWith(descriptor, value, r_converted);
        }
    return KvScriptConvertValue(value, type, r_converted);
}

// On true the caller owns a reference in r_value, whether it is the imported value or the
// original.
bool KvScriptImportIfForeign(KvValueRef value, KvValueRef &r_value) {
    if (!IsForeignValue(value)) {
        r_value = KvValueRetain(value);
        return true;
    }
    switch (Import(value, r_value)) {
    case KvScriptConversion::Converted:
        return true;
    // A foreign type without an import is no error here: the value is passed on in its foreign
    // form.
    case KvScriptConversion::Refused:
        r_value = KvValueRetain(value);
        return true;
    default:
        return false;
    }
}

// False has two meanings, which r_isBoolean separates: a boolean that is false, or a value that is
// no boolean at all.
bool KvScriptTestBoolean(KvValueRef value, bool &r_isBoolean) {
    r_isBoolean = true;
    if (value == kKvTrue)
        return true;
    if (KvValueGetTypeCode(value) == kKvValueTypeCodeBoolean)
        return false;
    if (IsForeignValue(value)) {
        KvTypeInfoRef type = KvValueGetTypeInfo(value);
        // The two pointer comparisons come first so that the usual types are recognised without
        // resolving anything.
        if (type == kKvCBoolTypeInfo || type == kKvBoolTypeInfo || IsBuiltinBool(type))
            return *static_cast<const uint8_t *>(KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(value))) != 0;
    }
    r_isBoolean = false;
    return false;
}

// Stricter than the conformance used for converting: optionality, underlying type and name must
// all agree. An optional number therefore does not match a plain number, although aliases that
// resolve alike do.
bool KvScriptTypeMatchesExactly(KvTypeInfoRef valueType, KvTypeInfoRef parameterType) {
    if (valueType == parameterType)
        return true;
    KvResolvedTypeInfo source = {}, target = {};
    if (!Resolve(valueType, source) || !Resolve(parameterType, target))
        return false;
    return source.optional == target.optional && source.type == target.type && source.named == target.named;
}
