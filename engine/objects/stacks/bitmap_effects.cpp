/*
 * Stores graphic effects as packed bit fields and converts them to and from script properties, a
 * compact file record and the rectangles needed for drawing. Two tables drive it: one says which
 * keys exist and which effect kinds accept them, the other where each key's bits lie, and field
 * access goes through GetField and SetField. Setting a property resolves the kind, checks the key,
 * converts the value to its stored form and commits an edited copy only if something changed. A
 * mask bit per kind tells whether that effect is present, and a null effects pointer means there
 * are none.
 */
#include "engine/objects/stacks/bitmap_effects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/value_helpers.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// The order matters: it indexes kKeys and is the order in which an array value is applied.
enum Key : uint32_t {
    kKeyColor,
    kKeyOpacity,
    kKeyBlendMode,
    kKeyFilter,
    kKeySize,
    kKeySpread,
    kKeyRange,
    kKeyKnockout,
    kKeyDistance,
    kKeyAngle,
    kKeySource,
    kKeyCount,
};

constexpr uint32_t kShadows = 1u << kKvBitmapEffectDropShadow | 1u << kKvBitmapEffectInnerShadow;
constexpr uint32_t kGlows = 1u << kKvBitmapEffectOuterGlow | 1u << kKvBitmapEffectInnerGlow;
// One bit for each of the five kinds; reading also uses it to drop mask bits it does not know.
constexpr uint32_t kAll = 0x1F;

struct KeyRow {
    const char *name;
    uint32_t kinds; // bit per effect kind
};

// In key order.
const KeyRow kKeys[kKeyCount] = {
    {"color", kAll},
    {"opacity", kAll},
    {"blendmode", kAll},
    {"filter", kShadows | kGlows},
    {"size", kShadows | kGlows},
    {"spread", kShadows | kGlows},
    {"range", kGlows},
    {"knockout", 1u << kKvBitmapEffectDropShadow},
    {"distance", kShadows},
    {"angle", kShadows},
    {"source", 1u << kKvBitmapEffectInnerGlow},
};

// The first row of each table doubles as the answer for a number that has no name.
struct EnumRow {
    const char *name;
    uint32_t value;
};
const EnumRow kBlendModes[] = {{"normal", 0}, {"multiply", 1}, {"colordodge", 6}};
const EnumRow kFilters[] = {{"gaussian", 0}, {"box1pass", 1}, {"box2pass", 2}, {"box3pass", 3}};
const EnumRow kSources[] = {{"edge", 0}, {"center", 1}};

// Memory fields: shift and width in the word they live in.
struct Field {
    uint32_t KvBitmapEffect::*word;
    uint32_t shift;
    uint32_t width;
};

// Gives the place of a key's bits in memory, which differs from the file layout in PackParams.
// Blend mode, filter, size and spread fill bits 0 to 22 of the params word, and the meaning of the
// top nine bits depends on the kind.
Field FieldOf(Key key) {
    switch (key) {
    case kKeyColor:
        return {&KvBitmapEffect::color, 0, 24};
    case kKeyOpacity:
        return {&KvBitmapEffect::color, 24, 8};
    case kKeyBlendMode:
        return {&KvBitmapEffect::params, 0, 4};
    case kKeyFilter:
        return {&KvBitmapEffect::params, 4, 3};
    case kKeySize:
        return {&KvBitmapEffect::params, 7, 8};
    case kKeySpread:
        return {&KvBitmapEffect::params, 15, 8};
    case kKeyRange:
        return {&KvBitmapEffect::params, 23, 8};
    case kKeyAngle:
        // Angle overlaps range and source. That works because shadows use only the angle and glows
        // only the other two, so a key must be known to apply to the kind before its field is
        // used. Nine bits hold up to 511, enough for 359 degrees.
        return {&KvBitmapEffect::params, 23, 9};
    case kKeySource:
        return {&KvBitmapEffect::params, 31, 1};
    case kKeyKnockout:
        return {&KvBitmapEffect::flags, 0, 1};
    case kKeyDistance:
    default:
        return {&KvBitmapEffect::distance, 0, 15};
    }
}

// Shifting a 32-bit value by 32 is undefined, so a full-width field is handled apart.
uint32_t Mask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// A color word of 0xBF112233, for example, gives 0x112233 for the color and 0xBF, or 191, for the
// opacity.
uint32_t GetField(const KvBitmapEffect &effect, Key key, KvBitmapEffectKind) {
    Field field = FieldOf(key);
    return (effect.*field.word >> field.shift) & Mask(field.width);
}

// Neighbouring fields in the word are preserved. Bits beyond the field's width are silently
// dropped, so 256 in an eight-bit field becomes 0; StoredValue limits numbers beforehand. The
// result tells whether the word really changed.
bool SetField(KvBitmapEffect &effect, Key key, KvBitmapEffectKind, uint32_t value) {
    Field field = FieldOf(key);
    uint32_t mask = Mask(field.width) << field.shift;
    uint32_t updated = (effect.*field.word & ~mask) | ((value << field.shift) & mask);
    bool changed = updated != effect.*field.word;
    effect.*field.word = updated;
    return changed;
}

// The starting point when a script sets a key of an absent effect. Everything not set here is
// zero, which means black, normal blending and, for an inner glow, the edge as source.
KvBitmapEffect DefaultEffect(KvBitmapEffectKind kind) {
    KvBitmapEffect effect{0, 0, 0, 0};
    SetField(effect, kKeyOpacity, kind, 191);
    // A color overlay accepts only color, opacity and blend mode, so the remaining defaults do not
    // concern it.
    if (kind == kKvBitmapEffectColorOverlay)
        return effect;
    // The value 3 is box3pass in kFilters.
    SetField(effect, kKeyFilter, kind, 3);
    SetField(effect, kKeySize, kind, 5);
    if ((kShadows & (1u << kind)) != 0) {
        SetField(effect, kKeyDistance, kind, 5);
        SetField(effect, kKeyAngle, kind, 60);
        SetField(effect, kKeyKnockout, kind, 1);
    } else {
        SetField(effect, kKeyRange, kind, 255);
    }
    return effect;
}

// Case is ignored. A string that cannot be created counts as no match, so running out of memory
// here looks like an unknown key.
bool LookupKey(KvNameRef name, Key &r_key) {
    for (uint32_t i = 0; i < kKeyCount; i++) {
        KvAutoString text;
        if (KvStringCreateWithCString(kKeys[i].name, text.OutRef()) &&
            KvStringIsEqualTo(KvNameGetString(name), text, kKvCompareCaseless)) {
            r_key = Key(i);
            return true;
        }
    }
    return false;
}

bool Applies(Key key, KvBitmapEffectKind kind) { return (kKeys[key].kinds & (1u << kind)) != 0; }

// Tells an unknown key from one that exists but does not suit the kind, such as range on a drop
// shadow, and throws a different error for each.
bool CheckKey(KvExecutionContext &context, KvNameRef name, KvBitmapEffectKind kind, Key &r_key) {
    if (!LookupKey(name, r_key)) {
        context.throwError(kKvErrorBitmapEffectBadKey, name);
        return false;
    }
    if (!Applies(r_key, kind)) {
        context.throwError(kKvErrorBitmapEffectKeyNotApplicable, name);
        return false;
    }
    return true;
}

// A file can hold numbers without a name; blend mode 4, for instance, reads as normal while the
// stored number stays as it is.
template <size_t N>
const char *EnumName(const EnumRow (&rows)[N], uint32_t value) {
    for (const EnumRow &row : rows)
        if (row.value == value)
            return row.name;
    return rows[0].name;
}

// On an unknown name r_value is left untouched, so the caller has to supply a value itself.
template <size_t N>
bool EnumValue(const EnumRow (&rows)[N], KvStringRef text, uint32_t &r_value) {
    for (const EnumRow &row : rows) {
        KvAutoString name;
        if (KvStringCreateWithCString(row.name, name.OutRef()) && KvStringIsEqualTo(text, name, kKvCompareCaseless)) {
            r_value = row.value;
            return true;
        }
    }
    return false;
}

bool MakeNumber(uint32_t value, KvValueRef &r_value) {
    KvNumberRef number;
    if (!KvNumberCreateWithInteger(int32_t(value), number))
        return false;
    r_value = number;
    return true;
}

bool MakeText(const char *text, KvValueRef &r_value) {
    KvStringRef string;
    if (!KvStringCreateWithCString(text, string))
        return false;
    r_value = string;
    return true;
}

bool KeyValue(const KvBitmapEffect &effect, Key key, KvBitmapEffectKind kind, KvValueRef &r_value) {
    uint32_t field = GetField(effect, key, kind);
    switch (key) {
    case kKeyColor: {
        // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 0xFF
        // becomes 0xFFFF and 0x80 becomes 0x8080.
        KvColor color{uint16_t(((field >> 16) & 0xFF) * 257), uint16_t(((field >> 8) & 0xFF) * 257),
                      uint16_t((field & 0xFF) * 257)};
        KvStringRef text;
        if (!KvColorFormatAsString(color, text))
            return false;
        r_value = text;
        return true;
    }
    case kKeyBlendMode:
        return MakeText(EnumName(kBlendModes, field), r_value);
    case kKeyFilter:
        return MakeText(EnumName(kFilters, field), r_value);
    case kKeySource:
        return MakeText(EnumName(kSources, field), r_value);
    case kKeyKnockout:
        // The boolean constants are shared, so a reference is added to give the caller one to
        // release, as with the newly created values.
        r_value = KvValueRetain(field != 0 ? kKvTrue : kKvFalse);
        return true;
    default:
        return MakeNumber(field, r_value);
    }
}

// The stored form of a key's value; false after the conversion's error.
bool StoredValue(KvExecutionContext &context, Key key, const KvBitmapEffect &current, KvBitmapEffectKind kind,
                 KvValueRef value, uint32_t &r_stored) {
    KvTaggedValueSlot slot;
    switch (key) {
    case kKeyColor: {
        if (!context.convertValueToKind(KvValueRetain(value), kKvTaggedValueKindColor, slot))
            return false;
        const KvColor &color = slot.colorValue;
        // Only the high byte of each 16-bit channel is kept. A color read through KeyValue and set
        // again is therefore unchanged: 0xAB widens to 0xABAB and narrows back to 0xAB.
        r_stored = uint32_t(color.red >> 8) << 16 | uint32_t(color.green >> 8) << 8 | uint32_t(color.blue >> 8);
        return true;
    }
    case kKeyBlendMode:
    case kKeyFilter:
    case kKeySource: {
        KvAutoString text;
        if (!context.coerceToString(value, text.OutRef()))
            return false;
        bool known = key == kKeyBlendMode ? EnumValue(kBlendModes, text, r_stored)
                     : key == kKeyFilter  ? EnumValue(kFilters, text, r_stored)
                                          : EnumValue(kSources, text, r_stored);
        // An unknown name leaves the field as it is.
        if (!known)
            r_stored = GetField(current, key, kind);
        return true;
    }
    case kKeyKnockout:
        if (!context.convertValueToKind(KvValueRetain(value), kKvTaggedValueKindBool, slot))
            return false;
        r_stored = slot.boolValue ? 1 : 0;
        return true;
    default:
        break;
    }
    if (!context.convertValueToKind(KvValueRetain(value), kKvTaggedValueKindUnsigned, slot))
        return false;
    uint32_t number = slot.unsignedValue;
    switch (key) {
    case kKeyAngle:
        // Full turns are removed, so 450 is stored as 90.
        r_stored = number % 360;
        break;
    case kKeyDistance:
        // The field has 15 bits, so larger distances stop at its maximum.
        r_stored = number > 32767 ? 32767 : number;
        break;
    default:
        // Opacity, size, spread and range have eight bits each. Without the limit SetField would
        // cut 300 down to 44 instead of storing 255.
        r_stored = number > 255 ? 255 : number;
        break;
    }
    return true;
}

// Effect property ids are consecutive and in the order of the kinds, so the kind is the distance
// from the first id. An id outside the range gives false without a script error.
bool KindOf(uint32_t propertyId, KvBitmapEffectKind &r_kind) {
    if (propertyId < kKvPropertyIdFirstBitmapEffect ||
        propertyId >= kKvPropertyIdFirstBitmapEffect + kKvBitmapEffectKindCount)
        return false;
    r_kind = KvBitmapEffectKind(propertyId - kKvPropertyIdFirstBitmapEffect);
    return true;
}

bool IsShadow(uint32_t kind) { return (kShadows & (1u << kind)) != 0; }

// dx and dy of a shadow.
void ShadowOffset(const KvBitmapEffect &effect, KvBitmapEffectKind kind, int32_t &r_dx, int32_t &r_dy) {
    // The angle is in degrees, and adding 0.5 before the floor rounds to the nearest whole unit.
    // The default angle 60 and distance 5 give an offset of 3 and 4.
    double angle = GetField(effect, kKeyAngle, kind) * M_PI / 180.0;
    double distance = GetField(effect, kKeyDistance, kind);
    r_dx = int32_t(std::floor(std::cos(angle) * distance + 0.5));
    r_dy = int32_t(std::floor(std::sin(angle) * distance + 0.5));
}

// Moves every edge outwards, so a width of 20 grown by 5 becomes 30 and x drops by 5.
KvRectangle Grow(const KvRectangle &rect, int32_t by) {
    return KvRectangle{int16_t(rect.x - by), int16_t(rect.y - by), uint16_t(rect.width + 2 * by),
                       uint16_t(rect.height + 2 * by)};
}

KvRectangle Offset(const KvRectangle &rect, int32_t dx, int32_t dy) {
    return KvRectangle{int16_t(rect.x + dx), int16_t(rect.y + dy), rect.width, rect.height};
}

KvRectangle Union(const KvRectangle &a, const KvRectangle &b) {
    // An empty rectangle must not contribute its position: an empty one at 0,0 would otherwise
    // stretch the union to the origin.
    if (a.width == 0 || a.height == 0)
        return b;
    if (b.width == 0 || b.height == 0)
        return a;
    int32_t left = a.x < b.x ? a.x : b.x;
    int32_t top = a.y < b.y ? a.y : b.y;
    int32_t right = a.x + a.width > b.x + b.width ? a.x + a.width : b.x + b.width;
    int32_t bottom = a.y + a.height > b.y + b.height ? a.y + a.height : b.y + b.height;
    return KvRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

KvRectangle Intersect(const KvRectangle &a, const KvRectangle &b) {
    int32_t left = a.x > b.x ? a.x : b.x;
    int32_t top = a.y > b.y ? a.y : b.y;
    int32_t right = a.x + a.width < b.x + b.width ? a.x + a.width : b.x + b.width;
    int32_t bottom = a.y + a.height < b.y + b.height ? a.y + a.height : b.y + b.height;
    // Without an overlap the differences could be negative and would wrap to huge unsigned sizes.
    // The zero size returned instead is what Union ignores.
    if (right <= left || bottom <= top)
        return KvRectangle{int16_t(left), int16_t(top), 0, 0};
    return KvRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

// --- the packed record --------------------------------------------------------------

// File order of the effects and their sizes.
const KvBitmapEffectKind kFileOrder[kKvBitmapEffectKindCount] = {
    kKvBitmapEffectDropShadow, kKvBitmapEffectOuterGlow, kKvBitmapEffectInnerShadow, kKvBitmapEffectInnerGlow,
    kKvBitmapEffectColorOverlay};

// Four bytes hold color and opacity. An overlay adds one byte for the blend mode, a glow four
// bytes of parameters, and a shadow two more for distance and knockout. These sizes must match
// what write and read actually transfer.
uint32_t DiskSize(KvBitmapEffectKind kind) {
    if (kind == kKvBitmapEffectColorOverlay)
        return 5;
    return IsShadow(kind) ? 10 : 8;
}

// The file puts the blend mode in the top four bits, then filter, size and spread, and leaves the
// low nine for the angle or for range and source. A default drop shadow packs to 0x060A003C:
// filter 3, size 5, angle 60.
uint32_t PackParams(const KvBitmapEffect &effect, KvBitmapEffectKind kind) {
    uint32_t word = GetField(effect, kKeyBlendMode, kind) << 28 | GetField(effect, kKeyFilter, kind) << 25 |
                    GetField(effect, kKeySize, kind) << 17 | GetField(effect, kKeySpread, kind) << 9;
    if (IsShadow(kind))
        return word | GetField(effect, kKeyAngle, kind);
    return word | GetField(effect, kKeyRange, kind) << 1 | GetField(effect, kKeySource, kind);
}

// The exact inverse of PackParams, so a change to either layout has to be made in both.
void UnpackParams(KvBitmapEffect &effect, KvBitmapEffectKind kind, uint32_t word) {
    SetField(effect, kKeyBlendMode, kind, word >> 28);
    SetField(effect, kKeyFilter, kind, (word >> 25) & 0x7);
    SetField(effect, kKeySize, kind, (word >> 17) & 0xFF);
    SetField(effect, kKeySpread, kind, (word >> 9) & 0xFF);
    if (IsShadow(kind)) {
        SetField(effect, kKeyAngle, kind, word & 0x1FF);
    } else {
        SetField(effect, kKeyRange, kind, (word >> 1) & 0xFF);
        SetField(effect, kKeySource, kind, word & 1);
    }
}

} // namespace

void KvBitmapEffectsDestroy(KvBitmapEffects *effects) { delete effects; }

// Copying null succeeds and gives null, so only the return value tells that apart from running out
// of memory.
bool KvBitmapEffects::copy(KvBitmapEffects *&r_into, const KvBitmapEffects *from) {
    r_into = nullptr;
    if (from == nullptr)
        return true;
    r_into = new (std::nothrow) KvBitmapEffects(*from);
    return r_into != nullptr;
}

// These are the two kinds that draw outside the object's own shape, the same two that growRect
// allows for.
bool KvBitmapEffects::hasOuterEffects() const {
    return (mask & (1u << kKvBitmapEffectDropShadow | 1u << kKvBitmapEffectOuterGlow)) != 0;
}

// Each effect starts from the original rectangle, not from the result so far, so shadow and glow
// do not add up. A default drop shadow turns 0,0 with size 100 by 100 into -2,-1 with size 110 by
// 110.
KvRectangle KvBitmapEffects::growRect(const KvRectangle &rectangle) const {
    KvRectangle result = rectangle;
    if ((mask & (1u << kKvBitmapEffectDropShadow)) != 0) {
        const KvBitmapEffect &shadow = effects[kKvBitmapEffectDropShadow];
        int32_t dx, dy;
        ShadowOffset(shadow, kKvBitmapEffectDropShadow, dx, dy);
        int32_t size = int32_t(GetField(shadow, kKeySize, kKvBitmapEffectDropShadow));
        result = Union(result, Grow(Offset(rectangle, dx, dy), size));
    }
    if ((mask & (1u << kKvBitmapEffectOuterGlow)) != 0) {
        int32_t size = int32_t(GetField(effects[kKvBitmapEffectOuterGlow], kKeySize, kKvBitmapEffectOuterGlow));
        result = Union(result, Grow(rectangle, size));
    }
    return result;
}

// Finds the part of the layer that can influence the dirty area, the reverse of growRect. The loop
// relies on the color overlay having the highest kind number; an overlay needs no pixels beyond
// the dirty area itself.
KvRectangle KvBitmapEffects::computeSourceRect(const KvRectangle &layer, const KvRectangle &dirty) const {
    KvRectangle result = Intersect(dirty, layer);
    for (uint32_t kind = 0; kind < kKvBitmapEffectColorOverlay; kind++) {
        if ((mask & (1u << kind)) == 0)
            continue;
        const KvBitmapEffect &effect = effects[kind];
        int32_t size = int32_t(GetField(effect, kKeySize, KvBitmapEffectKind(kind)));
        if (IsShadow(kind)) {
            int32_t dx, dy;
            ShadowOffset(effect, KvBitmapEffectKind(kind), dx, dy);
            // A shadow pixel comes from the layer at the opposite offset, hence the minus signs.
            // With offset 3,4 and size 5, a dirty area at 50,50 of 10 by 10 needs the layer from
            // 42,41 over 20 by 20.
            result = Union(result, Intersect(layer, Grow(Offset(dirty, -dx, -dy), size)));
        } else {
            result = Union(result, Intersect(layer, Grow(dirty, size)));
        }
    }
    return Intersect(result, layer);
}

uint32_t KvBitmapEffects::measure() const {
    // The length counts the four bytes of the length and mask words too, so a drop shadow with a
    // color overlay measures 4 + 10 + 5 = 19.
    uint32_t length = 4;
    for (KvBitmapEffectKind kind : kFileOrder)
        if ((mask & (1u << kind)) != 0)
            length += DiskSize(kind);
    return length;
}

KvIoStatus KvBitmapEffects::write(KvObjectOutputStream &stream) const {
    KvIoStatus status = stream.writeUInt16(uint16_t(measure()));
    if (status == kKvIoStatusNormal)
        status = stream.writeUInt16(uint16_t(mask));
    for (KvBitmapEffectKind kind : kFileOrder) {
        if (status != kKvIoStatusNormal || (mask & (1u << kind)) == 0)
            continue;
        const KvBitmapEffect &effect = effects[kind];
        // The color word goes out whole, so it carries the opacity in its top byte.
        status = stream.writeUInt32(effect.color);
        if (status != kKvIoStatusNormal)
            break;
        if (kind == kKvBitmapEffectColorOverlay) {
            // The blend mode occupies the upper half of the byte, which read recovers by dividing
            // by 16.
            status = stream.writeUInt8(uint8_t(GetField(effect, kKeyBlendMode, kind) * 16));
            continue;
        }
        status = stream.writeUInt32(PackParams(effect, kind));
        // Distance takes the upper 15 bits and knockout the lowest, so distance 5 with knockout on
        // is written as 11.
        if (status == kKvIoStatusNormal && IsShadow(kind))
            status = stream.writeUInt16(
                uint16_t(GetField(effect, kKeyDistance, kind) * 2 + GetField(effect, kKeyKnockout, kind)));
    }
    return status;
}

// Everything is read into a local record first, so the caller's effects are replaced only after
// complete success and stay as they were on any error.
KvIoStatus KvBitmapEffects::read(KvBitmapEffects *&x_effects, KvObjectInputStream &stream) {
    uint16_t length, mask;
    KvIoStatus status = stream.readUInt16(length);
    if (status == kKvIoStatusNormal)
        status = stream.readUInt16(mask);
    if (status != kKvIoStatusNormal)
        return status;
    // The length includes its own word and the mask, so anything below 4 is malformed and would
    // make the subtraction below wrap.
    if (length < 4)
        return kKvIoStatusError;
    KvBitmapEffects record;
    // Absent effects and fields that are not in the file must read as zero.
    memset(&record, 0, sizeof record);
    record.mask = mask & kAll;
    uint32_t remaining = length - 4u;
    for (KvBitmapEffectKind kind : kFileOrder) {
        if ((record.mask & (1u << kind)) == 0)
            continue;
        // Checked before reading, so a record whose length is too short for its mask fails instead
        // of running into the data behind it.
        if (DiskSize(kind) > remaining)
            return kKvIoStatusError;
        remaining -= DiskSize(kind);
        KvBitmapEffect &effect = record.effects[kind];
        if ((status = stream.readUInt32(effect.color)) != kKvIoStatusNormal)
            return status;
        if (kind == kKvBitmapEffectColorOverlay) {
            uint8_t blend;
            if ((status = stream.readUInt8(blend)) != kKvIoStatusNormal)
                return status;
            SetField(effect, kKeyBlendMode, kind, blend / 16u);
            continue;
        }
        uint32_t params;
        if ((status = stream.readUInt32(params)) != kKvIoStatusNormal)
            return status;
        UnpackParams(effect, kind, params);
        if (IsShadow(kind)) {
            uint16_t word;
            if ((status = stream.readUInt16(word)) != kKvIoStatusNormal)
                return status;
            SetField(effect, kKeyDistance, kind, word >> 1);
            SetField(effect, kKeyKnockout, kind, word & 1u);
        }
    }
    // Bytes left over after the known effects are consumed, so that the stream stands at the end
    // of the record.
    if (remaining > 0 && (status = stream.read(nullptr, remaining)) != kKvIoStatusNormal)
        return status;
    KvBitmapEffects *fresh = new (std::nothrow) KvBitmapEffects(record);
    if (fresh == nullptr)
        return kKvIoStatusError;
    delete x_effects;
    x_effects = fresh;
    return kKvIoStatusNormal;
}

// --- properties -----------------------------------------------------------------

bool KvBitmapEffectsGetProperty(KvExecutionContext &context, const KvBitmapEffects *effects, KvNameRef key,
                                uint32_t propertyId, KvValueRef &r_value) {
    KvBitmapEffectKind kind;
    if (!KindOf(propertyId, kind))
        return false;
    Key which = kKeyColor;
    // The key is checked before presence, so a wrong key is an error even when the effect is
    // absent.
    if (key != nullptr && !KvNameIsEmpty(key) && !CheckKey(context, key, kind, which))
        return false;
    if (effects == nullptr || (effects->mask & (1u << kind)) == 0) {
        r_value = KvValueRetain(kKvEmptyString);
        return true;
    }
    const KvBitmapEffect &effect = effects->effects[kind];
    if (key != nullptr && !KvNameIsEmpty(key))
        return KeyValue(effect, which, kind, r_value);
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    // Only keys that suit the kind enter the array, which also keeps fields that share bits from
    // being reported under the wrong name.
    for (uint32_t i = 0; i < kKeyCount; i++) {
        if (!Applies(Key(i), kind))
            continue;
        KvAutoValue value;
        KvAutoName name;
        KvAutoString text;
        if (!KeyValue(effect, Key(i), kind, value.OutRef()) || !KvStringCreateWithCString(kKeys[i].name, text.OutRef()) ||
            !KvNameCreate(text, name.OutRef()) || !KvArrayStoreValue(array, false, name, value))
            return false;
    }
    r_value = array.Take();
    return true;
}

// With a key, one field is set; without one, a non-empty array sets several fields and anything
// else removes the effect. r_changed reports a real difference and can be false on success.
bool KvBitmapEffectsSetProperty(KvExecutionContext &context, KvBitmapEffects *&x_effects, KvNameRef key,
                                uint32_t propertyId, KvValueRef value, bool &r_changed) {
    r_changed = false;
    KvBitmapEffectKind kind;
    if (!KindOf(propertyId, kind))
        return false;
    bool hasKey = key != nullptr && !KvNameIsEmpty(key);
    bool present = x_effects != nullptr && (x_effects->mask & (1u << kind)) != 0;
    bool isArray = value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeArray &&
                   !KvArrayIsEmpty(static_cast<KvArrayRef>(value));
    if (!hasKey && !isArray) {
        if (present) {
            x_effects->mask &= ~(1u << kind);
            // Once the last effect is gone the whole structure is freed, which restores null as
            // the sign for no effects.
            if (x_effects->mask == 0) {
                delete x_effects;
                x_effects = nullptr;
            }
            r_changed = true;
        }
        return true;
    }
    // Edits go to a copy, so a value that fails to convert halfway through an array leaves the
    // stored effect alone. For an absent effect the copy starts from the defaults, and adding it
    // counts as a change in itself.
    KvBitmapEffect effect = present ? x_effects->effects[kind] : DefaultEffect(kind);
    bool changed = !present;
    if (hasKey) {
        Key which;
        uint32_t stored;
        if (!CheckKey(context, key, kind, which) || !StoredValue(context, which, effect, kind, value, stored))
            return false;
        // SetField has to stand before the || because it does the writing; in the other order it
        // would be skipped as soon as changed is true.
        changed = SetField(effect, which, kind, stored) || changed;
    } else {
        KvArrayRef array = static_cast<KvArrayRef>(value);
        // Walking the known keys rather than the array means that unknown or unsuitable array keys
        // are ignored without an error.
        for (uint32_t i = 0; i < kKeyCount; i++) {
            if (!Applies(Key(i), kind))
                continue;
            KvAutoString text;
            KvAutoName name;
            KvValueRef element;
            if (!KvStringCreateWithCString(kKeys[i].name, text.OutRef()) || !KvNameCreate(text, name.OutRef()))
                return false;
            // A key missing from the array keeps its present or default value.
            if (!KvArrayFetchValue(array, false, name, element))
                continue;
            uint32_t stored;
            if (!StoredValue(context, Key(i), effect, kind, element, stored))
                return false;
            changed = SetField(effect, Key(i), kind, stored) || changed;
        }
    }
    if (!changed)
        return true;
    if (x_effects == nullptr) {
        x_effects = new (std::nothrow) KvBitmapEffects;
        if (x_effects == nullptr)
            return false;
        // The mask must start empty, since only the bit for this kind is added below.
        memset(x_effects, 0, sizeof *x_effects);
    }
    x_effects->mask |= 1u << kind;
    x_effects->effects[kind] = effect;
    r_changed = true;
    return true;
}

// The object takes ownership of the pointer and destroys its previous effects. Passing the current
// pointer again does nothing, as it would otherwise be freed and then kept.
void KvObject::setBitmapEffects(KvBitmapEffects *effects) {
    if (effects == m_bitmapEffects)
        return;
    KvBitmapEffectsDestroy(m_bitmapEffects);
    m_bitmapEffects = effects;
}
