// Effect values: the defaults of each kind, the property array, and the
// getters and setters of the properties that apply to a kind.
#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_names.h"
#include "modules/canvas/kv_canvas_effect.h"

namespace {

// Indices of the effect property names.
enum Property : uint32_t {
    // The order must match the property name table: ApplyEntry casts a looked-up index straight to
    // Property, and PropertyName turns a Property back into a table index for the error messages.
    kColor,
    kBlendMode,
    kSize,
    kSpread,
    kDistance,
    kAngle,
    kKnockout,
    kSource,
};

// The values index the effect kind name table and are the case numbers that
// KvCanvasEffectGetBitmapEffects switches on. Applies also needs kInnerShadow to kOuterGlow to
// stay consecutive, as it tests them as a range.
enum : int32_t {
    kColorOverlay,
    kInnerShadow,
    kOuterShadow,
    kInnerGlow,
    kOuterGlow,
};

KvCanvasEffectPayload &EffectOf(KvCanvasEffectRef effect) {
    return KvCanvasPayload<KvCanvasEffectPayload>(effect);
}

// Decides which property belongs to which kind; the defaults, the setters and the property array
// all consult it. A kind outside 0 to 4 still has a colour and a blend mode, but nothing else.
bool Applies(int32_t kind, Property property) {
    switch (property) {
    case kColor:
    case kBlendMode:
        return true;
    case kSize:
    case kSpread:
        return kind >= kInnerShadow && kind <= kOuterGlow;
    case kDistance:
    case kAngle:
        return kind == kInnerShadow || kind == kOuterShadow;
    case kKnockout:
        return kind == kOuterShadow;
    case kSource:
        return kind == kInnerGlow;
    }
    // Reached only when property holds a value that is not one of the enumerators.
    return false;
}

KvStringRef PropertyName(Property property) {
    return KvNameGetString(KvCanvasNameTableGetName(kKvCanvasNameTableEffectProperties, property));
}

// The sign test comes before the cast, which would turn -1 into the table index 4294967295.
KvNameRef KindName(int32_t kind) {
    return kind < 0 ? nullptr : KvCanvasNameTableGetName(kKvCanvasNameTableEffectKinds, uint32_t(kind));
}

// True when the property applies; else the error raised (nothing pending
// for a kind without a name).
bool CheckApplies(int32_t kind, Property property) {
    if (Applies(kind, property))
        return true;
    KvNameRef kind_name = KindName(kind);
    if (kind_name == nullptr)
        return false;
    // The keys "property" and "type" fill %{property} and %{type} in the error's message, and the
    // nullptr ends the list of pairs.
    return KvErrorCreateAndThrow(kKvCanvasEffectPropertyNotAvailableErrorTypeInfo, "property",
                                 PropertyName(property), "type", KvNameGetString(kind_name), nullptr);
}

bool ThrowInvalidValue(Property property, KvValueRef value) {
    return KvErrorCreateAndThrow(kKvCanvasEffectPropertyInvalidValueErrorTypeInfo, "property", PropertyName(property),
                                 "value", value, nullptr);
}

// Fields that a kind lacks stay 0. Kind 2, the outer shadow, gets size 5, distance 5, angle 60 and
// knockout 1 with spread 0, while kind 0 keeps 0 in all of these. The colour is not retained here;
// CreateEffect does that.
KvCanvasEffectPayload Defaults(int32_t kind) {
    KvCanvasEffectPayload fields{kind, kKvGBlendModeSourceOver, KvCanvasGetDefaultColor(), 0, 0, 0, 0, 0, 0};
    if (Applies(kind, kSize))
        fields.size = 5;
    if (Applies(kind, kDistance)) {
        fields.distance = 5;
        fields.angle = 60;
    }
    if (Applies(kind, kKnockout))
        fields.knockout = 1;
    return fields;
}

bool CreateEffect(const KvCanvasEffectPayload &fields, KvCanvasEffectRef &r_effect) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasEffectTypeInfo, sizeof(KvCanvasEffectPayload), value))
        return false;
    KvCanvasEffectPayload &payload = KvCanvasPayload<KvCanvasEffectPayload>(value);
    payload = fields;
    // The struct assignment copies the colour pointer without taking a reference, so the new value
    // must take its own. Callers can therefore pass fields whose colour they only borrow.
    payload.color = KvRetain(fields.color);
    return KvCanvasValueIntern(value, r_effect);
}

// Replaces the effect by one with the property changed, when it applies.
template <typename Change>
void ReplaceChanged(Property property, KvCanvasEffectRef &x_effect, Change change) {
    // A copy, so the change never touches the value x_effect refers to, which others may hold too.
    // The copied colour is borrowed from the old effect, which has to stay alive until
    // CreateEffect has retained it.
    KvCanvasEffectPayload fields = EffectOf(x_effect);
    if (!CheckApplies(fields.kind, property))
        return;
    change(fields);
    KvCanvasEffectRef made = nullptr;
    // The swap happens only once the new value exists; on failure the caller keeps the old effect.
    if (CreateEffect(fields, made))
        KvCanvasReplaceValue(x_effect, made);
}

// The field of a property that applies, else the error raised.
template <typename T> void GetField(KvCanvasEffectRef effect, Property property, T KvCanvasEffectPayload::*field,
                                    T &r_value) {
    // When the property does not apply, r_value is left as the caller set it.
    const KvCanvasEffectPayload &fields = EffectOf(effect);
    if (CheckApplies(fields.kind, property))
        r_value = fields.*field;
}

// r_string is left alone when the table gives no name; otherwise the caller receives a reference
// of its own.
void GetName(KvCanvasNameTable table, uint32_t index, KvStringRef &r_string) {
    if (KvNameRef name = KvCanvasNameTableGetName(table, index))
        r_string = KvRetain(KvNameGetString(name));
}

// A string naming an entry of the table.
bool LookupString(KvCanvasNameTable table, KvValueRef value, uint32_t &r_index) {
    // The type test must come before the cast, since an array entry may hold a value of another
    // type.
    return KvValueGetTypeCode(value) == kKvValueTypeCodeString &&
           KvCanvasNameTableLookup(table, static_cast<KvStringRef>(value), r_index);
}

// Meant for the four float properties only: default stands for the angle, so any other property
// passed here would also yield the angle field.
float *FloatField(KvCanvasEffectPayload &fields, Property property) {
    switch (property) {
    case kSize:
        return &fields.size;
    case kSpread:
        return &fields.spread;
    case kDistance:
        return &fields.distance;
    default:
        return &fields.angle;
    }
}

// One entry of a property array applied to the fields.
bool ApplyEntry(KvNameRef key, KvValueRef value, KvCanvasEffectPayload &x_fields) {
    uint32_t found;
    if (!KvCanvasNameTableLookup(kKvCanvasNameTableEffectProperties, KvNameGetString(key), found))
        return KvErrorCreateAndThrow(kKvCanvasEffectInvalidPropertyErrorTypeInfo, "property", KvNameGetString(key),
                                     nullptr);
    Property property = Property(found);
    uint32_t index = 0;
    // Checking and storing are two separate switches, so a field is written only after both the
    // value and the kind have been accepted. The index found in the first switch is carried to the
    // second.
    bool valid;
    switch (property) {
    case kColor:
        valid = KvCanvasValueIsOfType(value, kKvCanvasColorTypeInfo);
        break;
    case kBlendMode:
        valid = LookupString(kKvCanvasNameTableBlendModes, value, index);
        break;
    case kKnockout:
        valid = KvValueGetTypeCode(value) == kKvValueTypeCodeBoolean;
        break;
    case kSource:
        valid = LookupString(kKvCanvasNameTableEffectSources, value, index);
        break;
    default:
        valid = KvValueGetTypeCode(value) == kKvValueTypeCodeNumber;
        break;
    }
    // The value is judged before the kind: for a colour overlay, a size given as a string raises
    // the invalid value error, while a size given as a number raises the not available error.
    if (!valid)
        return ThrowInvalidValue(property, value);
    if (!CheckApplies(x_fields.kind, property))
        return false;
    switch (property) {
    case kColor:
        x_fields.color = static_cast<KvCanvasColorRef>(value);
        break;
    case kBlendMode:
        x_fields.blend_mode = int32_t(index);
        break;
    case kKnockout:
        // The value is known to be a boolean by now, so comparing it with the true value settles
        // it.
        x_fields.knockout = value == kKvTrue;
        break;
    case kSource:
        x_fields.source = int32_t(index);
        break;
    // Size, spread, distance and angle end up here, stored as given without a range check.
    default:
        *FloatField(x_fields, property) = float(KvNumberFetchAsReal(static_cast<KvNumberRef>(value)));
        break;
    }
    return true;
}

} // namespace

// The kind passes through unchanged and is not compared with the known ones.
KV_API void KvCanvasEffectEvaluateType(int32_t kind, int32_t &r_kind) {
    r_kind = kind;
}

KV_API void KvCanvasEffectMake(int32_t kind, KvCanvasEffectRef &r_effect) {
    CreateEffect(Defaults(kind), r_effect);
}

KV_API void KvCanvasEffectMakeWithPropertyArray(int32_t kind, KvArrayRef properties, KvCanvasEffectRef &r_effect) {
    // A colour an entry names stays the array's until the effect is made.
    KvCanvasEffectPayload fields = Defaults(kind);
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    // Entries overwrite the defaults, which remain for properties the array does not name. The
    // first entry that fails ends the loop, and r_effect is then left untouched.
    while (KvArrayIterate(properties, cursor, key, value))
        if (!ApplyEntry(key, value, fields))
            return;
    CreateEffect(fields, r_effect);
}

KV_API void KvCanvasEffectGetTypeAsString(KvCanvasEffectRef effect, KvStringRef &r_kind) {
    if (KvNameRef name = KindName(EffectOf(effect).kind))
        r_kind = KvRetain(KvNameGetString(name));
}

// Colour applies to every kind, so no check is needed. The caller gets its own reference.
KV_API void KvCanvasEffectGetColor(KvCanvasEffectRef effect, KvCanvasColorRef &r_color) {
    r_color = KvRetain(EffectOf(effect).color);
}

KV_API void KvCanvasEffectSetColor(KvCanvasColorRef color, KvCanvasEffectRef &x_effect) {
    ReplaceChanged(kColor, x_effect, [&](KvCanvasEffectPayload &fields) { fields.color = color; });
}

KV_API void KvCanvasEffectGetBlendModeAsString(KvCanvasEffectRef effect, KvStringRef &r_mode) {
    int32_t mode = EffectOf(effect).blend_mode;
    // A negative mode cannot be a table index, so r_mode is then left as it was.
    if (mode >= 0)
        GetName(kKvCanvasNameTableBlendModes, uint32_t(mode), r_mode);
}

KV_API void KvCanvasEffectSetBlendModeAsString(KvStringRef mode, KvCanvasEffectRef &x_effect) {
    uint32_t index;
    // An unknown name is reported with the string itself as the rejected value, and the effect
    // stays as it was.
    if (!KvCanvasNameTableLookup(kKvCanvasNameTableBlendModes, mode, index)) {
        ThrowInvalidValue(kBlendMode, mode);
        return;
    }
    ReplaceChanged(kBlendMode, x_effect, [&](KvCanvasEffectPayload &fields) { fields.blend_mode = int32_t(index); });
}

// For a colour overlay this raises the not available error and leaves r_size alone. The getters of
// spread, distance and angle work the same way with their own sets of kinds.
KV_API void KvCanvasEffectGetSize(KvCanvasEffectRef effect, float &r_size) {
    GetField(effect, kSize, &KvCanvasEffectPayload::size, r_size);
}

KV_API void KvCanvasEffectSetSize(float size, KvCanvasEffectRef &x_effect) {
    ReplaceChanged(kSize, x_effect, [&](KvCanvasEffectPayload &fields) { fields.size = size; });
}

KV_API void KvCanvasEffectGetSpread(KvCanvasEffectRef effect, float &r_spread) {
    GetField(effect, kSpread, &KvCanvasEffectPayload::spread, r_spread);
}

// The spread is stored as given: 1.5 reads back as 1.5 and is limited to 1 only when the effects
// record is made.
KV_API void KvCanvasEffectSetSpread(float spread, KvCanvasEffectRef &x_effect) {
    ReplaceChanged(kSpread, x_effect, [&](KvCanvasEffectPayload &fields) { fields.spread = spread; });
}

KV_API void KvCanvasEffectGetDistance(KvCanvasEffectRef effect, float &r_distance) {
    GetField(effect, kDistance, &KvCanvasEffectPayload::distance, r_distance);
}

KV_API void KvCanvasEffectSetDistance(float distance, KvCanvasEffectRef &x_effect) {
    ReplaceChanged(kDistance, x_effect, [&](KvCanvasEffectPayload &fields) { fields.distance = distance; });
}

// The angle is in degrees, as ShadowOffset multiplies it by pi / 180.
KV_API void KvCanvasEffectGetAngle(KvCanvasEffectRef effect, float &r_angle) {
    GetField(effect, kAngle, &KvCanvasEffectPayload::angle, r_angle);
}

KV_API void KvCanvasEffectSetAngle(float angle, KvCanvasEffectRef &x_effect) {
    ReplaceChanged(kAngle, x_effect, [&](KvCanvasEffectPayload &fields) { fields.angle = angle; });
}

KV_API void KvCanvasEffectGetKnockOut(KvCanvasEffectRef effect, bool &r_knockout) {
    const KvCanvasEffectPayload &fields = EffectOf(effect);
    if (CheckApplies(fields.kind, kKnockout))
        r_knockout = fields.knockout != 0;
}

KV_API void KvCanvasEffectSetKnockOut(bool knockout, KvCanvasEffectRef &x_effect) {
    ReplaceChanged(kKnockout, x_effect, [&](KvCanvasEffectPayload &fields) { fields.knockout = knockout; });
}

KV_API void KvCanvasEffectGetSourceAsString(KvCanvasEffectRef effect, KvStringRef &r_source) {
    const KvCanvasEffectPayload &fields = EffectOf(effect);
    // The kind is checked first, so a kind without a source raises its error; a negative source is
    // passed over without one.
    if (CheckApplies(fields.kind, kSource) && fields.source >= 0)
        GetName(kKvCanvasNameTableEffectSources, uint32_t(fields.source), r_source);
}

KV_API void KvCanvasEffectSetSourceAsString(KvStringRef source, KvCanvasEffectRef &x_effect) {
    uint32_t index;
    // Checked before the name, so a kind without a source gives the not available error even if
    // the name is unknown too. This is the reverse of the order in ApplyEntry. ReplaceChanged
    // repeats the check, which then passes.
    if (!CheckApplies(EffectOf(x_effect).kind, kSource))
        return;
    if (!KvCanvasNameTableLookup(kKvCanvasNameTableEffectSources, source, index)) {
        ThrowInvalidValue(kSource, source);
        return;
    }
    ReplaceChanged(kSource, x_effect, [&](KvCanvasEffectPayload &fields) { fields.source = int32_t(index); });
}
