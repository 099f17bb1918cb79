// Making canvas values: the shared creation and interning steps, the native
// constructors and readers, and in/out replacement.
#include <cstring>

#include "engine/media/image_rep.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"

// Builds canvas values in steps shared by the constructors: KvCanvasValueCreate allocates a zeroed
// payload, the constructor fills it and takes the references it holds, and KvCanvasValueIntern
// swaps the result for the one shared object equal to it. The payload must be complete before
// interning, since hash and equality read it then, and must not change afterwards. The readers
// hand back payload contents without adding references. KvCanvasReplaceValue swaps a finished
// value into a caller's variable.
bool KvCanvasValueCreate(KvTypeInfoRef type, size_t payload_size, KvValueRef &r_value) {
    if (!KvValueCreateCustom(type, payload_size, r_value))
        return false;
    memset(KvCustomValueGetPayloadPtr(reinterpret_cast<KvCustomValueRef>(r_value)), 0, payload_size);
    return true;
}

// After success only r_unique may be used: if an equal value existed, it is that older object and
// not the one passed in. On failure r_unique is not written.
bool KvCanvasValueIntern(KvValueRef value, KvCustomValueRef &r_unique) {
    KvValueRef unique = nullptr;
    if (!KvValueInterAndRelease(value, unique))
        return false;
    r_unique = reinterpret_cast<KvCustomValueRef>(unique);
    return true;
}

// The type code is checked before the cast, as only custom values have a typeinfo to ask for. The
// match is exact and ignores bases, so a solid paint is not of the abstract paint type.
bool KvCanvasValueIsOfType(KvValueRef value, KvTypeInfoRef type) {
    return value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeCustom &&
           KvCustomValueGetTypeInfo(reinterpret_cast<KvCustomValueRef>(value)) == type;
}

// Takes over the caller's reference to new_value without retaining it.
void KvCanvasReplaceValue(KvCustomValueRef &x_value, KvCustomValueRef new_value) {
    KvCustomValueRef old = x_value;
    x_value = new_value;
    // Released last, when x_value already holds the new value. If interning gave the same object
    // back, it carries two references here; one is dropped and x_value keeps the other.
    KvValueRelease(old);
}

namespace {

// For payloads without references only: the struct is copied whole and nothing is retained. Its
// size must agree with the byte count in the type's callback table.
template <typename T> bool CreatePlain(KvTypeInfoRef type, const T &payload, KvCustomValueRef &r_value) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(type, sizeof(T), value))
        return false;
    KvCanvasPayload<T>(value) = payload;
    return KvCanvasValueIntern(value, r_value);
}

} // namespace

bool KvCanvasRectangleCreateWithGRectangle(const KvGRectangle &rectangle, KvCanvasRectangleRef &r_rectangle) {
    return CreatePlain(kKvCanvasRectangleTypeInfo, rectangle, r_rectangle);
}

bool KvCanvasPointCreateWithGPoint(const KvGPoint &point, KvCanvasPointRef &r_point) {
    return CreatePlain(kKvCanvasPointTypeInfo, point, r_point);
}

// The components are stored as given, with no clamping. Making (1, 0, 0, 1) twice gives the same
// object both times.
bool KvCanvasColorCreateWithRGBA(float red, float green, float blue, float alpha, KvCanvasColorRef &r_color) {
    return CreatePlain(kKvCanvasColorTypeInfo, KvCanvasColorPayload{red, green, blue, alpha}, r_color);
}

bool KvCanvasTransformCreateWithGAffineTransform(const KvGAffineTransform &transform,
                                                 KvCanvasTransformRef &r_transform) {
    return CreatePlain(kKvCanvasTransformTypeInfo, transform, r_transform);
}

// The payloads below hold references: each is taken only once the value
// exists, so the value's destroy gives back exactly what it holds.
bool KvCanvasImageCreateWithImageRep(KvCachedImageRep *rep, KvCanvasImageRef &r_image) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasImageTypeInfo, sizeof(KvCanvasImagePayload), value))
        return false;
    KvImageRepRetain(rep);
    KvCanvasPayload<KvCanvasImagePayload>(value).rep = rep;
    // If this image is already interned, the new value is dropped and its destroy returns the
    // reference just taken.
    return KvCanvasValueIntern(value, r_image);
}

bool KvCanvasSolidPaintCreateWithColor(KvCanvasColorRef color, KvCanvasSolidPaintRef &r_paint) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasSolidPaintTypeInfo, sizeof(KvCanvasSolidPaintPayload), value))
        return false;
    KvCanvasPayload<KvCanvasSolidPaintPayload>(value).color = KvRetain(color);
    return KvCanvasValueIntern(value, r_paint);
}

bool KvCanvasPatternCreateWithImage(KvCanvasImageRef image, KvCanvasTransformRef transform,
                                    KvCanvasPatternRef &r_pattern) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasPatternTypeInfo, sizeof(KvCanvasPatternPayload), value))
        return false;
    KvCanvasPatternPayload &payload = KvCanvasPayload<KvCanvasPatternPayload>(value);
    payload.image = KvRetain(image);
    payload.transform = KvRetain(transform);
    return KvCanvasValueIntern(value, r_pattern);
}

bool KvCanvasGradientStopCreate(float offset, KvCanvasColorRef color, KvCanvasGradientStopRef &r_stop) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasGradientStopTypeInfo, sizeof(KvCanvasGradientStopPayload), value))
        return false;
    KvCanvasGradientStopPayload &payload = KvCanvasPayload<KvCanvasGradientStopPayload>(value);
    // The offset is stored as given; its range is not checked here.
    payload.offset = offset;
    payload.color = KvRetain(color);
    return KvCanvasValueIntern(value, r_stop);
}

bool KvCanvasGradientCreate(const KvCanvasGradientPayload &fields, KvCanvasGradientRef &r_gradient) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasGradientTypeInfo, sizeof(KvCanvasGradientPayload), value))
        return false;
    KvCanvasGradientPayload &payload = KvCanvasPayload<KvCanvasGradientPayload>(value);
    // The assignment copies the ramp and transform pointers without counting them, so the next two
    // lines must retain them. The caller keeps its own references.
    payload = fields;
    payload.ramp = KvRetain(fields.ramp);
    payload.transform = KvRetain(fields.transform);
    return KvCanvasValueIntern(value, r_gradient);
}

// Unlike the constructors above, this one has something to clean up before the value exists,
// because the copy is made first. A later change to the caller's path cannot reach the interned
// value.
bool KvCanvasPathCreateWithGPath(KvGPathRef path, KvCanvasPathRef &r_path) {
    KvGPathRef frozen = nullptr;
    KvGPathCopy(path, &frozen);
    if (frozen == nullptr)
        return false;
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasPathTypeInfo, sizeof(KvCanvasPathPayload), value)) {
        // No value owns the copy yet, so it has to be released by hand.
        KvGPathRelease(frozen);
        return false;
    }
    // The copy's only reference moves into the payload, hence no retain.
    KvCanvasPayload<KvCanvasPathPayload>(value).path = frozen;
    return KvCanvasValueIntern(value, r_path);
}

bool KvCanvasFontCreateWithFont(KvFont *font, KvCanvasFontRef &r_font) {
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasFontTypeInfo, sizeof(KvCanvasFontPayload), value))
        return false;
    KvCanvasPayload<KvCanvasFontPayload>(value).font = KvFontRetain(font);
    return KvCanvasValueIntern(value, r_font);
}

// Returns a copy of the payload. The type is not checked, so the caller must know it has a
// rectangle.
KvGRectangle KvCanvasRectangleGetGRectangle(KvCanvasRectangleRef rectangle) {
    return KvCanvasPayload<KvGRectangle>(rectangle);
}

KvGPoint KvCanvasPointGetGPoint(KvCanvasPointRef point) {
    return KvCanvasPayload<KvGPoint>(point);
}

// The pointer is borrowed: retain it to use it beyond the life of the image value.
KvCachedImageRep *KvCanvasImageGetImageRep(KvCanvasImageRef image) {
    return KvCanvasPayload<KvCanvasImagePayload>(image).rep;
}

// This is the path shared by every holder of the value, so it must not be altered or released by
// the caller.
KvGPathRef KvCanvasPathGetGPath(KvCanvasPathRef path) {
    return KvCanvasPayload<KvCanvasPathPayload>(path).path;
}

KvFont *KvCanvasFontGetFont(KvCanvasFontRef font) {
    return KvCanvasPayload<KvCanvasFontPayload>(font).font;
}
