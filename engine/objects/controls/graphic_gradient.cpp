// Script forms of graphic gradients: key names, values, and the one-key and
// array setters.
#include "engine/objects/controls/graphic_gradient.h"

#include <algorithm>
#include <cstdlib>

#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "engine/drawing/gradient_fill.h"

namespace {

// The position of each name must equal its KvGradientFillKey value: KeyOf turns the index into a
// key, and the array forms use the key as an index.
const char *const kKeyNames[] = {"type", "ramp", "from", "to", "via", "quality", "mirror", "repeat", "wrap"};
constexpr uint32_t kKeyCount = sizeof kKeyNames / sizeof kKeyNames[0];
// The array form applies its keys in this order.
const KvGradientFillKey kArrayOrder[] = {kKvGradientFillKeyWrap, kKvGradientFillKeyRepeat, kKvGradientFillKeyMirror,
                                         kKvGradientFillKeyQuality, kKvGradientFillKeyVia, kKvGradientFillKeyTo,
                                         kKvGradientFillKeyFrom, kKvGradientFillKeyRamp, kKvGradientFillKeyType};

// Letter case does not matter, so "Ramp" and "ramp" find the same key. On a miss r_key is left
// unset and must not be read.
bool KeyOf(KvNameRef name, KvGradientFillKey &r_key) {
    KvStringRef text = KvNameGetString(name);
    for (uint32_t i = 0; i < kKeyCount; i++)
        if (KvStringIsEqualToCString(text, kKeyNames[i], kKvCompareCaseless)) {
            r_key = KvGradientFillKey(i);
            return true;
        }
    return false;
}

// Gives the tag of the element with this value as a new string that the caller owns. False means
// that the string could not be made, not that the value was unknown.
bool EnumName(const KvPropertyEnumInfo &info, uint32_t value, KvValueRef &r_value) {
    for (uint32_t i = 0; i < info.count; i++)
        if (info.elements[i].value == value) {
            KvStringRef text = nullptr;
            if (!KvStringCreateWithCString(info.elements[i].tag, text))
                return false;
            r_value = text;
            return true;
        }
    // Kinds 1 and 2 come only from files; they read as their number.
    KvStringRef text = nullptr;
    if (!KvStringFormat(text, "%u", unsigned(value)))
        return false;
    r_value = text;
    return true;
}

bool PointText(const KvPoint &point, KvValueRef &r_value) {
    KvStringRef text = nullptr;
    if (!KvStringFormat(text, "%d,%d", int(point.x), int(point.y)))
        return false;
    r_value = text;
    return true;
}

// Retained because callers of the getters own what they receive, the shared true and false values
// included.
bool BooleanValue(bool flag, KvValueRef &r_value) {
    r_value = KvValueRetain(flag ? kKvTrue : kKvFalse);
    return true;
}

// A null value is read as the empty string. The extra retain gives the tagged value a reference of
// its own, so the caller's is left alone.
bool ToEnum(KvExecutionContext &context, const KvPropertyEnumInfo &info, KvValueRef value, uint32_t &r_value) {
    KvAutoTaggedValue tagged;
    KvTaggedValueSetFromValueRef(tagged.Out(), KvValueRetain(value != nullptr ? value : kKvEmptyString));
    return context.coerceToEnum(info, *tagged, r_value);
}

// Makes sure that a false return comes with a failed status, while an error already raised is kept
// as it is.
void FailQuietly(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

} // namespace

bool KvGradientFillGetProperty(KvExecutionContext &, const KvGradientFill *gradient, KvGradientFillKey key,
                               KvValueRef &r_value) {
    // Tested before the key, so without a gradient every key reads as the empty string, numbers
    // and booleans included.
    if (gradient == nullptr) {
        r_value = KvValueRetain(kKvEmptyString);
        return true;
    }
    switch (key) {
    case kKvGradientFillKeyType:
        return EnumName(kKvInterfaceGradientFillKindEnumInfo, gradient->kind, r_value);
    case kKvGradientFillKeyRamp: {
        KvStringRef text = nullptr;
        if (!KvGradientFillFormatRamp(gradient->stops, gradient->stopCount, text))
            return false;
        r_value = text;
        return true;
    }
    case kKvGradientFillKeyFrom:
        return PointText(gradient->from, r_value);
    case kKvGradientFillKeyTo:
        return PointText(gradient->to, r_value);
    case kKvGradientFillKeyVia:
        return PointText(gradient->via, r_value);
    case kKvGradientFillKeyQuality:
        return EnumName(kKvInterfaceGradientFillQualityEnumInfo, gradient->quality, r_value);
    case kKvGradientFillKeyMirror:
        return BooleanValue(gradient->mirror != 0, r_value);
    case kKvGradientFillKeyWrap:
        return BooleanValue(gradient->wrap != 0, r_value);
    case kKvGradientFillKeyRepeat: {
        KvNumberRef number = nullptr;
        if (!KvNumberCreateWithInteger(int32_t(gradient->repeat), number))
            return false;
        r_value = number;
        return true;
    }
    }
    return false;
}

bool KvGradientFillGetKey(KvExecutionContext &context, const KvGradientFill *gradient, KvNameRef name,
                          KvValueRef &r_value) {
    KvGradientFillKey key;
    // The name is resolved before the gradient is looked at, so an unknown key is an error even
    // when there is no gradient.
    if (!KeyOf(name, key)) {
        context.throwError(kKvGradientFillErrorBadKey, KvNameGetString(name));
        return false;
    }
    return KvGradientFillGetProperty(context, gradient, key, r_value);
}

bool KvGradientFillGetArray(KvExecutionContext &context, const KvGradientFill *gradient, KvValueRef &r_value) {
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    // Without a gradient the loop does not run and the array stays empty. If one key fails, the
    // partly filled array is dropped with its holder and r_value is not touched.
    for (uint32_t i = 0; gradient != nullptr && i < kKeyCount; i++) {
        KvAutoValue value;
        KvAutoName name;
        KvAutoString text;
        if (!KvGradientFillGetProperty(context, gradient, KvGradientFillKey(i), value.OutRef()) ||
            !KvStringCreateWithCString(kKeyNames[i], text.OutRef()) || !KvNameCreate(text, name.OutRef()) ||
            !KvArrayStoreValue(array, false, name, value))
            return false;
    }
    r_value = array.Take();
    return true;
}

// Changes an existing gradient in place. For an empty slot it works on a new default gradient and
// stores it in the slot only after the value was accepted, so a bad value does not leave a
// gradient behind.
bool KvGradientFillSetProperty(KvExecutionContext &context, KvGradientFill *&x_slot, KvGradientFillKey key,
                               const KvRectangle &rectangle, KvValueRef value, bool &r_changed) {
    r_changed = false;
    bool made = x_slot == nullptr;
    KvGradientFill *gradient = made ? KvGradientFillCreateDefault(rectangle) : x_slot;
    if (gradient == nullptr) {
        FailQuietly(context);
        return false;
    }
    // A newly made gradient counts as a change even when the value equals the default, since the
    // slot goes from empty to filled.
    bool ok = true, changed = made;
    switch (key) {
    case kKvGradientFillKeyType: {
        uint32_t kind = 0;
        if ((ok = ToEnum(context, kKvInterfaceGradientFillKindEnumInfo, value, kind)) && kind != gradient->kind) {
            gradient->kind = kind;
            changed = true;
        }
        break;
    }
    case kKvGradientFillKeyRamp: {
        KvAutoString text;
        // Leaves before the old stops are freed, so a value that cannot become a string keeps the
        // ramp.
        if (!(ok = context.coerceToString(value, text.OutRef())))
            break;
        KvGradientStop *stops = nullptr;
        uint32_t count = 0;
        bool parsed = KvGradientFillParseRamp(stops, count, text);
        // The stops read replace the ramp even when the text did not parse.
        std::free(gradient->stops);
        // The gradient now owns the parsed stops, which are freed with std::free when the next
        // ramp replaces them.
        gradient->stops = stops;
        gradient->stopCount = count;
        changed = true;
        if (!parsed) {
            context.throwError(kKvGradientFillErrorBadRamp);
            ok = false;
        }
        break;
    }
    case kKvGradientFillKeyFrom:
    case kKvGradientFillKeyTo:
    case kKvGradientFillKeyVia: {
        KvPoint point;
        if (!(ok = context.coerceToPoint(value, point)))
            break;
        // One assignment serves the three point keys. Unlike the enum and number keys, a point is
        // reported as changed without being compared to the old one.
        KvPoint &target = key == kKvGradientFillKeyFrom ? gradient->from
                          : key == kKvGradientFillKeyTo ? gradient->to
                                                        : gradient->via;
        target = point;
        // An explicit point is kept over the one a later resize would
        // derive from the old reference.
        gradient->fromReference.x = kKvGradientFillNoReference;
        changed = true;
        break;
    }
    case kKvGradientFillKeyQuality: {
        uint32_t quality = 0;
        if ((ok = ToEnum(context, kKvInterfaceGradientFillQualityEnumInfo, value, quality)) &&
            quality != gradient->quality) {
            gradient->quality = quality;
            changed = true;
        }
        break;
    }
    case kKvGradientFillKeyMirror:
    case kKvGradientFillKeyWrap: {
        bool flag = false;
        if (!(ok = context.coerceToBool(value, flag)))
            break;
        // Mirror and wrap are held as 0 or 1, so the flag is brought to that form before it is
        // compared.
        uint32_t bit = flag ? 1 : 0;
        if (key == kKvGradientFillKeyMirror && gradient->mirror != bit)
            gradient->mirror = bit, changed = true;
        if (key == kKvGradientFillKeyWrap && gradient->wrap != bit)
            gradient->wrap = bit, changed = true;
        break;
    }
    case kKvGradientFillKeyRepeat: {
        int32_t number = 0;
        if (!(ok = context.coerceToInteger(value, number)))
            break;
        // As an unsigned value: 0 becomes 1 and anything negative 255.
        uint32_t repeat = std::clamp<uint32_t>(uint32_t(number), 1, 255);
        if (repeat != gradient->repeat)
            gradient->repeat = repeat, changed = true;
        break;
    }
    }
    if (!ok) {
        FailQuietly(context);
        // The slot does not refer to this default gradient yet, so it has to be released here or
        // it would leak.
        if (made)
            KvGradientFillRelease(gradient);
        // A ramp that failed to parse still replaced the stops.
        r_changed = !made && key == kKvGradientFillKeyRamp;
        return false;
    }
    x_slot = gradient;
    r_changed = changed;
    return true;
}

bool KvGradientFillSetKey(KvExecutionContext &context, KvGradientFill *&x_slot, KvNameRef name,
                          const KvRectangle &rectangle, KvValueRef value, bool &r_changed) {
    r_changed = false;
    KvGradientFillKey key;
    // Resolved before the slot is used, so an unknown name raises the error without making a
    // gradient.
    if (!KeyOf(name, key)) {
        context.throwError(kKvGradientFillErrorBadKey, KvNameGetString(name));
        return false;
    }
    return KvGradientFillSetProperty(context, x_slot, key, rectangle, value, r_changed);
}

// Merges into the gradient that is there: keys missing from the array keep their values. Failing
// keys do not make the call fail, so a filled array with no usable key still puts the default
// gradient into an empty slot.
bool KvGradientFillSetArray(KvExecutionContext &context, KvGradientFill *&x_slot, const KvRectangle &rectangle,
                            KvValueRef value, bool &r_changed) {
    r_changed = false;
    bool isArray = value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeArray;
    if (!isArray || KvArrayIsEmpty(static_cast<KvArrayRef>(value))) {
        // Removing a gradient counts as a change only if there was one.
        r_changed = x_slot != nullptr;
        KvGradientFillRelease(x_slot);
        x_slot = nullptr;
        return true;
    }
    KvArrayRef array = static_cast<KvArrayRef>(value);
    bool made = x_slot == nullptr;
    // Made once, before the loop. KvGradientFillSetProperty then sees a filled slot for each key,
    // so a failing key cannot release the gradient that the others are still building.
    KvGradientFill *gradient = made ? KvGradientFillCreateDefault(rectangle) : x_slot;
    if (gradient == nullptr) {
        FailQuietly(context);
        return false;
    }
    bool changed = made;
    // Raised around the whole loop and lowered after it. The loop body has no return, so the two
    // stay balanced; an early exit added there would have to lower it too.
    g_errorSuppressCount++;
    for (KvGradientFillKey key : kArrayOrder) {
        KvAutoString text;
        KvAutoName name;
        KvValueRef element;
        // A name that cannot be made, or a key the array lacks, just moves on to the next key.
        if (!KvStringCreateWithCString(kKeyNames[key], text.OutRef()) || !KvNameCreate(text, name.OutRef()))
            continue;
        if (!KvArrayFetchValue(array, false, name, element))
            continue;
        bool keyChanged = false;
        // The result is ignored, but keyChanged still counts: a ramp that does not parse has
        // replaced the stops of the gradient and must be reported.
        KvGradientFillSetProperty(context, gradient, key, rectangle, element, keyChanged);
        changed = changed || keyChanged;
        // Clears the failure of this key, so it neither reaches the next one nor the script that
        // set the array.
        context.status = kKvEngineStatusNormal;
    }
    g_errorSuppressCount--;
    x_slot = gradient;
    r_changed = changed;
    return true;
}
