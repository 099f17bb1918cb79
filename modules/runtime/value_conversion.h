// How a value moves into a typed place (a register, a parameter, a module
// variable, a return): the conformance check and the crossing between
// foreign and ordinary values; and the value tests the instructions make.
#pragma once

#include "foundation/value_internal.h"
#include "modules/runtime/module_record.h"

struct KvForeignTypeDescriptor;

enum class KvScriptConversion {
    Converted, // r_converted holds the value to store, retained
    Refused,   // the value does not fit the type; no error pending
    Failed,    // an error is pending
};

// A value of this type goes into a place of that type as it is: the place
// is untyped, or of the value's own named type (through aliases too).
bool KvScriptIsOfPlaceType(KvTypeInfoRef valueType, KvTypeInfoRef placeType);

// A named type bound to an ordinary (not foreign) type: a foreign value
// bridged to it conforms to a place of exactly that type, and a value of it
// to a place of the foreign type.
bool KvScriptIsDirectBridge(KvTypeInfoRef bridge);

// Contents that move and finalise as plain bytes, as the builtin scalar
// types' do: a foreign value of such a type no one else holds may be
// refilled in place.
bool KvScriptHasPlainContents(const KvForeignTypeDescriptor *descriptor);
// The same test against a builtin scalar type's descriptor fetched once.
const KvForeignTypeDescriptor *KvScriptPlainScalarDescriptor();
bool KvScriptHasPlainContentsLike(const KvForeignTypeDescriptor *descriptor, const KvForeignTypeDescriptor *scalar);

// What a register or return type takes as it is, without a conversion.
enum : uint8_t {
    kKvScriptTakesNumbers = 1,
    kKvScriptTakesBooleans = 2,
};

// The kKvScriptTakes... flag of the value's kind: a number or boolean goes
// as it is into a place whose flags hold it.
inline uint8_t KvScriptTakesOf(KvValueRef value) {
    uint32_t code = KvValueTypeCodeOf(value);
    return code == kKvValueTypeCodeNumber ? kKvScriptTakesNumbers
                                          : code == kKvValueTypeCodeBoolean ? kKvScriptTakesBooleans : 0;
}

// A null type is an untyped place, which takes the value as it is.
KvScriptConversion KvScriptConvertValue(KvValueRef value, KvTypeInfoRef type, KvValueRef &r_converted);

// The last pairs of a foreign value's type and a place's type that
// KvScriptConvertValue found to import straight through the foreign type's
// bridge, so that the same pair converts again without asking about either
// type: a call's argument and its return are two such pairs.
struct KvScriptImportMemo {
    struct Pair {
        KvTypeInfoRef valueType;
        KvTypeInfoRef placeType;
        const KvForeignTypeDescriptor *descriptor;
        bool isSInt32; // the builtin 32-bit integer's contents, made a number here
    } pairs[2];
    uint32_t older; // the pair a new one replaces
};
// The memo knows a foreign value of that type to import into a place of
// that type as the number of its 32-bit signed contents.
inline bool KvScriptMemoMakesInteger(const KvScriptImportMemo &memo, KvTypeInfoRef valueType,
                                     KvTypeInfoRef placeType) {
    for (const KvScriptImportMemo::Pair &pair : memo.pairs)
        if (pair.valueType == valueType && pair.placeType == placeType)
            return pair.isSInt32;
    return false;
}
// The memo's answer for a foreign value alone: false, with nothing done,
// when it does not remember the pair.
bool KvScriptConvertFromMemo(KvValueRef value, KvTypeInfoRef type, const KvScriptImportMemo &memo,
                             KvScriptConversion &r_conversion, KvValueRef &r_converted);
// KvScriptConvertValue, answering from the memo and keeping it up to date;
// the memo's types must outlive it.
KvScriptConversion KvScriptConvertValueRemembered(KvValueRef value, KvTypeInfoRef type, KvScriptImportMemo &x_memo,
                                                  KvValueRef &r_converted);

// A foreign value whose type can import becomes its ordinary value; any
// other value comes back retained.
bool KvScriptImportIfForeign(KvValueRef value, KvValueRef &r_value);

// The value as a boolean: true and false, and the stored byte of the
// builtin foreign bool types; false in r_isBoolean for anything else.
bool KvScriptTestBoolean(KvValueRef value, bool &r_isBoolean);

// A value of this type given for this parameter matches it exactly: the
// two resolve to the same type, not one that merely conforms.
bool KvScriptTypeMatchesExactly(KvTypeInfoRef valueType, KvTypeInfoRef parameterType);
