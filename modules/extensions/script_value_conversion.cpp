/*
 * Converts values between what scripts hold and what module handlers take. Towards a module,
 * ResolveTarget sorts the wanted typeinfo into a kind and ScriptToModule runs the conversion for
 * it, calling itself for record fields and bridged foreign types. Towards a script, ToScript turns
 * lists, records and foreign values into arrays and plain values, down through nested elements.
 * Both directions replace an owned reference in place. Towards a module there are two ways to
 * fail: false means an error, while true with r_fits false means the value has no form of that
 * type.
 */
#include "modules/extensions/script_value_conversion.h"

#include <vector>

#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/runtime/value_conversion.h"

namespace {

enum class TargetKind { Any, Boolean, Number, String, Data, Array, ProperList, Record, Foreign, Other };

struct Target {
    TargetKind kind;
    // Lets an empty string become null for booleans and numbers.
    bool optional;
    // The type values of this target are made with: the named type where
    // the place names one, else the structural one.
    KvTypeInfoRef type;
    // Read for what a name hides: a record's fields and a foreign type's descriptor.
    KvTypeInfoRef structural;
    // The place's own type without its optional: records are made of it,
    // as a record conforms only to the typeinfo it was made with.
    KvTypeInfoRef declared;
};

struct BuiltinKind {
    // The address of the global, so a row reads the typeinfo the global holds at the time of the
    // lookup.
    KvTypeInfoRef *typeinfo;
    TargetKind kind;
};
const BuiltinKind kBuiltinKinds[] = {
    {&kKvAnyTypeInfo, TargetKind::Any},         {&kKvBooleanTypeInfo, TargetKind::Boolean},
    {&kKvNumberTypeInfo, TargetKind::Number},   {&kKvStringTypeInfo, TargetKind::String},
    {&kKvDataTypeInfo, TargetKind::Data},       {&kKvArrayTypeInfo, TargetKind::Array},
    {&kKvProperListTypeInfo, TargetKind::ProperList},
};

// False means the type could not be resolved. A type that matches no kind is still a success, as
// Other, and convert reports it as not fitting.
bool ResolveTarget(KvTypeInfoRef type, Target &r_target) {
    KvResolvedTypeInfo resolved = {};
    if (!KvTypeInfoResolve(type, resolved))
        return false;
    r_target = {TargetKind::Other, resolved.optional, resolved.named != nullptr ? resolved.named : resolved.type,
                resolved.type, KvTypeInfoIsOptional(type) ? KvOptionalTypeInfoGetBaseTypeInfo(type) : type};
    // Module types mostly name a builtin: a pointer match, before anything
    // is resolved again (calls convert every argument).
    if (resolved.named != nullptr) {
        for (const BuiltinKind &row : kBuiltinKinds) {
            if (*row.typeinfo == resolved.named) {
                r_target.kind = row.kind;
                return true;
            }
        }
    }
    if (KvTypeInfoIsRecord(resolved.type)) {
        r_target.kind = TargetKind::Record;
        return true;
    }
    if (KvTypeInfoIsForeign(resolved.type)) {
        r_target.kind = TargetKind::Foreign;
        return true;
    }
    // Catches types named differently from a builtin that resolve to the same underlying typeinfo.
    for (const BuiltinKind &row : kBuiltinKinds) {
        KvResolvedTypeInfo builtin = {};
        if (KvTypeInfoResolve(*row.typeinfo, builtin) && builtin.type == resolved.type) {
            r_target.kind = row.kind;
            return true;
        }
    }
    // Resolving a builtin above may have left an error, which must not outlive a successful
    // return.
    KvErrorReset();
    return true;
}

// Takes over the replacement's reference. A replacement borrowed from the old value, such as a
// name's string, must be retained by the caller, as the old value is released first.
void Replace(KvValueRef &x_value, KvValueRef replacement) {
    KvValueRelease(x_value);
    x_value = replacement;
}

bool IsOfType(KvValueRef value, uint32_t code) {
    return KvValueGetTypeCode(value) == code;
}

// Gives false in every case, so callers can return it directly.
bool ThrowGeneric(const char *reason) {
    KvAutoString text;
    if (!KvStringCreateWithCString(reason, text.OutRef()))
        return false;
    KvErrorThrowGeneric(text);
    return false;
}

// Converts each element of the array in x_value; the array is copied only
// when an element changes.
template <typename Convert>
bool EachElement(KvValueRef &x_value, Convert convert) {
    KvArrayRef array = static_cast<KvArrayRef>(x_value);
    KvAutoArray copy;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef element;
    while (KvArrayIterate(array, cursor, key, element)) {
        // The converter may swap the reference it is given, so it works on one of its own, not on
        // the array's.
        KvValueRef slot = KvValueRetain(element);
        bool converted = convert(slot);
        // Takes ownership after the conversion, when the slot holds its final value, and releases
        // it on each way out.
        KvAutoValue held(slot);
        if (!converted)
            return false;
        // Same pointer, so nothing changed and no copy is needed.
        if (slot == element)
            continue;
        // The first change copies the whole array, so elements already passed are in it. If just
        // the second of three changes, one copy and one store are made. Iteration stays on the
        // original, which the stores do not touch.
        if (copy.Get() == nullptr && !KvArrayMutableCopy(array, copy.OutRef()))
            return false;
        if (!KvArrayStoreValue(copy, false, key, slot))
            return false;
    }
    if (copy.Get() == nullptr)
        return true;
    KvArrayRef fixed = nullptr;
    if (!KvArrayCopyAndRelease(copy.Take(), fixed))
        return false;
    // The original is released last, after the loop and the copy are done with it.
    Replace(x_value, fixed);
    return true;
}

class ScriptToModule {
public:
    explicit ScriptToModule(KvExecutionContext &context) : m_context(context) {}

    bool convert(KvTypeInfoRef type, KvValueRef &x_value, bool &r_fits) {
        Target target;
        if (!ResolveTarget(type, target))
            return false;
        // Assumed to fit from here on; the conversions below can only clear it. Nested calls set
        // it afresh, so their callers check it after each one.
        r_fits = true;
        switch (target.kind) {
        case TargetKind::Any:
            return namesToStrings(x_value);
        case TargetKind::Boolean:
            return toBoolean(target, x_value, r_fits);
        case TargetKind::Number:
            return toNumber(target, x_value, r_fits);
        case TargetKind::String:
            return toString(x_value, r_fits);
        case TargetKind::Data:
            return toData(x_value, r_fits);
        case TargetKind::Array:
            return toArray(x_value, r_fits);
        case TargetKind::ProperList:
            return toProperList(x_value, r_fits);
        case TargetKind::Record:
            return toRecord(target, x_value, r_fits);
        case TargetKind::Foreign:
            return toForeign(target, x_value, r_fits);
        case TargetKind::Other:
            break;
        }
        r_fits = false;
        return true;
    }

private:
    // The string form, or none (r_fits false) for kinds without one.
    bool stringForm(KvValueRef value, KvStringRef &r_string, bool &r_fits) {
        switch (KvValueGetTypeCode(value)) {
        case kKvValueTypeCodeNull:
        case kKvValueTypeCodeBoolean:
        case kKvValueTypeCodeNumber:
        case kKvValueTypeCodeName:
        case kKvValueTypeCodeString:
        case kKvValueTypeCodeData:
        case kKvValueTypeCodeArray:
            // A failed coercion that left no error is reported as out of memory, so that false
            // comes with a pending error.
            if (m_context.coerceToString(value, r_string))
                return true;
            return KvErrorIsPending() ? false : KvErrorThrowOutOfMemory();
        default:
            // Lists, records and foreign values, among others, end here without an error.
            r_fits = false;
            return true;
        }
    }

    bool namesToStrings(KvValueRef &x_value) {
        // Module code gets strings where the script holds names, also inside nested arrays; other
        // values pass unchanged.
        if (IsOfType(x_value, kKvValueTypeCodeName)) {
            Replace(x_value, KvValueRetain(KvNameGetString(static_cast<KvNameRef>(x_value))));
            return true;
        }
        if (!IsOfType(x_value, kKvValueTypeCodeArray))
            return true;
        return EachElement(x_value, [this](KvValueRef &x_element) { return namesToStrings(x_element); });
    }

    bool toBoolean(const Target &target, KvValueRef &x_value, bool &r_fits) {
        if (IsOfType(x_value, kKvValueTypeCodeBoolean))
            return true;
        KvAutoString text;
        // Covers both outcomes: a pending error gives false, a value without a string form gives
        // true with r_fits already cleared.
        if (!stringForm(x_value, text.OutRef(), r_fits) || !r_fits)
            return !KvErrorIsPending();
        // Without the optional, an empty string matches neither word below and does not fit.
        if (KvStringIsEmpty(text) && target.optional) {
            Replace(x_value, KvValueRetain(kKvNull));
            return true;
        }
        // "TRUE" becomes true, while "yes" or the number 1 does not fit.
        if (KvStringIsEqualToCString(text, "true", kKvCompareCaseless))
            Replace(x_value, KvValueRetain(kKvTrue));
        else if (KvStringIsEqualToCString(text, "false", kKvCompareCaseless))
            Replace(x_value, KvValueRetain(kKvFalse));
        else
            r_fits = false;
        return true;
    }

    bool toNumber(const Target &target, KvValueRef &x_value, bool &r_fits) {
        if (IsOfType(x_value, kKvValueTypeCodeNumber))
            return true;
        KvAutoString text;
        if (!stringForm(x_value, text.OutRef(), r_fits) || !r_fits)
            return !KvErrorIsPending();
        if (KvStringIsEmpty(text) && target.optional) {
            Replace(x_value, KvValueRetain(kKvNull));
            return true;
        }
        double real = 0;
        // Whether a leading zero can mean octal follows the calling context's setting.
        if (!KvTypeConvertStringToReal(text, real, m_context.convertsOctals())) {
            r_fits = false;
            return true;
        }
        KvNumberRef number = nullptr;
        if (!KvNumberCreateWithReal(real, number))
            return false;
        Replace(x_value, number);
        return true;
    }

    // Takes no target: an empty string stays one even where the type is optional.
    bool toString(KvValueRef &x_value, bool &r_fits) {
        if (IsOfType(x_value, kKvValueTypeCodeString))
            return true;
        KvStringRef text = nullptr;
        if (!stringForm(x_value, text, r_fits))
            return false;
        // The new string's reference passes to the value, so no holder releases it here.
        if (r_fits)
            Replace(x_value, text);
        return true;
    }

    bool toData(KvValueRef &x_value, bool &r_fits) {
        if (IsOfType(x_value, kKvValueTypeCodeData))
            return true;
        KvAutoString text;
        if (!stringForm(x_value, text.OutRef(), r_fits) || !r_fits)
            return !KvErrorIsPending();
        KvDataRef data = nullptr;
        if (!m_context.coerceToData(text, data))
            return KvErrorIsPending() ? false : KvErrorThrowOutOfMemory();
        // The value is replaced once the data exists; a failure above leaves it as it was.
        Replace(x_value, data);
        return true;
    }

    bool toArray(KvValueRef &x_value, bool &r_fits) {
        if (IsOfType(x_value, kKvValueTypeCodeArray))
            return namesToStrings(x_value);
        // The text itself is not used: having a string form is the test. The string "abc"
        // therefore becomes the empty array, while a record does not fit.
        KvAutoString text;
        if (!stringForm(x_value, text.OutRef(), r_fits) || !r_fits)
            return !KvErrorIsPending();
        Replace(x_value, KvValueRetain(kKvEmptyArray));
        return true;
    }

    bool toProperList(KvValueRef &x_value, bool &r_fits) {
        if (IsOfType(x_value, kKvValueTypeCodeProperList))
            return true;
        // Anything but a list goes through the array rules first, so a plain string ends as the
        // empty list.
        if (!toArray(x_value, r_fits) || !r_fits)
            return !KvErrorIsPending();
        KvArrayRef array = static_cast<KvArrayRef>(x_value);
        if (KvArrayIsEmpty(array)) {
            Replace(x_value, KvValueRetain(kKvEmptyProperList));
            return true;
        }
        KvProperListRef list = nullptr;
        if (!KvArrayConvertToProperList(array, list))
            return false;
        // Success without a list means the array has no list form, which is a misfit rather than
        // an error.
        if (list == nullptr) {
            r_fits = false;
            return true;
        }
        Replace(x_value, list);
        return true;
    }

    bool toRecord(const Target &target, KvValueRef &x_value, bool &r_fits) {
        if (IsOfType(x_value, kKvValueTypeCodeRecord) && KvTypeInfoConforms(KvValueGetTypeInfo(x_value), target.declared))
            return true;
        // Clears whatever the conformance check may have left, since the tests below read a
        // pending error as their own failure.
        KvErrorReset();
        if (!toArray(x_value, r_fits) || !r_fits)
            return !KvErrorIsPending();
        KvArrayRef array = static_cast<KvArrayRef>(x_value);
        uint32_t count = KvRecordTypeInfoGetFieldCount(target.structural);
        // Equal counts together with every field found rule out extra keys. For fields x and y, an
        // array with x, y and z fails here, and one with x and z fails at the lookup of y.
        if (KvArrayGetCount(array) != count) {
            r_fits = false;
            return true;
        }
        // The first vector owns the converted fields and releases them on each return; the second
        // is the plain view KvRecordCreate takes.
        std::vector<KvAutoValue> fields(count);
        std::vector<KvValueRef> values(count);
        for (uint32_t i = 0; i < count; i++) {
            KvValueRef element = nullptr;
            if (!KvArrayFetchValue(array, false, KvRecordTypeInfoGetFieldName(target.structural, i), element)) {
                r_fits = false;
                return true;
            }
            KvValueRef slot = KvValueRetain(element);
            bool converted = convert(KvRecordTypeInfoGetFieldType(target.structural, i), slot, r_fits);
            // Handed over before the check, so a field that failed or did not fit is released too.
            fields[i].Reset(slot);
            if (!converted || !r_fits)
                return converted;
            values[i] = slot;
        }
        KvRecordRef record = nullptr;
        // Made with the declared type: a record made with the structural one would not conform to
        // the named type.
        if (!KvRecordCreate(target.declared, values.data(), count, record))
            return false;
        Replace(x_value, record);
        return true;
    }

    bool toForeign(const Target &target, KvValueRef &x_value, bool &r_fits) {
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(target.structural);
        // Already a value of this foreign type, so no bridge is needed.
        if (IsOfType(x_value, kKvValueTypeCodeForeignValue) &&
            KvForeignTypeInfoGetDescriptor(KvValueGetTypeInfo(x_value)) == descriptor)
            return true;
        // Without a bridge type there is no route from a script value.
        if (descriptor == nullptr || descriptor->bridgeType == nullptr || descriptor->bridgeType == kKvNullTypeInfo) {
            r_fits = false;
            return true;
        }
        // Goes by way of the bridge: with a number bridge, the string "5" becomes the number 5,
        // which is then exported. The value stays in bridge form if the export does not succeed.
        if (!convert(descriptor->bridgeType, x_value, r_fits) || !r_fits)
            return !KvErrorIsPending();
        KvForeignValueRef exported = nullptr;
        if (!KvForeignValueExport(target.type, x_value, exported)) {
            r_fits = false;
            return !KvErrorIsPending();
        }
        Replace(x_value, exported);
        return true;
    }

    KvExecutionContext &m_context;
};

// Module values to script values.
bool ToScript(KvExecutionContext &context, KvValueRef &x_value);

bool ElementsToScript(KvExecutionContext &context, KvValueRef &x_value) {
    return EachElement(x_value, [&context](KvValueRef &x_element) { return ToScript(context, x_element); });
}

// Names stay names in this direction. A failure partway can leave the value half converted, but
// the caller still owns it.
bool ToScript(KvExecutionContext &context, KvValueRef &x_value) {
    switch (KvValueGetTypeCode(x_value)) {
    case kKvValueTypeCodeNull:
    case kKvValueTypeCodeBoolean:
    case kKvValueTypeCodeNumber:
    case kKvValueTypeCodeName:
    case kKvValueTypeCodeString:
    case kKvValueTypeCodeData:
        return true;
    case kKvValueTypeCodeArray:
        return ElementsToScript(context, x_value);
    case kKvValueTypeCodeProperList: {
        KvArrayRef array = nullptr;
        if (!KvProperListConvertToArray(static_cast<KvProperListRef>(x_value), array))
            return false;
        Replace(x_value, array);
        // The array's elements may themselves be lists, records or foreign values.
        return ElementsToScript(context, x_value);
    }
    case kKvValueTypeCodeRecord: {
        KvArrayRef array = nullptr;
        if (!KvRecordEncodeAsArray(static_cast<KvRecordRef>(x_value), array))
            return false;
        Replace(x_value, array);
        return ElementsToScript(context, x_value);
    }
    case kKvValueTypeCodeForeignValue: {
        KvValueRef imported = nullptr;
        if (!KvScriptImportIfForeign(x_value, imported))
            return false;
        Replace(x_value, imported);
        // The import can hand back a value that is still foreign; without this test the call below
        // could repeat without end.
        if (KvValueGetTypeCode(x_value) == kKvValueTypeCodeForeignValue)
            return ThrowGeneric("unrepresentable value");
        // An imported value may be a list or record that needs converting in turn.
        return ToScript(context, x_value);
    }
    default:
        return ThrowGeneric("unrepresentable value");
    }
}

} // namespace

bool KvExecutionContext::convertToTypeInfo(KvTypeInfoRef type, KvValueRef &x_value, bool &r_fits) {
    // Cleared first, so a type that cannot be resolved reports no fit as well as failure.
    r_fits = false;
    return ScriptToModule(*this).convert(type, x_value, r_fits);
}

bool KvExtensionConvertFromScriptType(KvExecutionContext &context, KvTypeInfoRef type, KvValueRef &x_value) {
    bool fits = false;
    if (!context.convertToTypeInfo(type, x_value, fits))
        return false;
    // Turns a misfit into a thrown error, for callers that have just one way to fail.
    return fits || ThrowGeneric("cannot convert value");
}

bool KvExtensionConvertToScriptType(KvExecutionContext &context, KvValueRef &x_value) {
    return ToScript(context, x_value);
}
